// Matching the pieces' runs: a share of the hash space on a thread, its
// table holding each distinct run once, owned by the first piece it occurs
// in. The pieces' records of the share are read piece by piece, in order,
// a batch at a time: their slots are fetched, then the records the slots
// point to, then each run is looked up in turn, so that the cache misses of
// a batch overlap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "chain/build/pieces.h"
#include "chain/build/word_hash.h"
#include "chain/numbers.h"
#include "chain/probe.h"

namespace zorvend::build {
namespace {

// A record's owner: its piece and place.
constexpr int kPieceShift = 40;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPieceShift) - 1;
// A share's runs of up to 7 bytes stand for themselves instead of their
// owner: their bytes (short_run_key), their length in bits 56 to 58 and
// this bit. Matching a run like them reads no other piece's record.
constexpr std::uint64_t kWhole = std::uint64_t{1} << 63;
constexpr std::size_t kWholeBytes = 7;
// A slot: the owner's index plus one in its low bits, the hash's top bits above.
constexpr int kTagShift = 40;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kTagShift) - 1;

std::uint64_t whole(std::string_view run) {
  return kWhole | std::uint64_t{run.size()} << 56 | short_run_key(run.data(), run.size());
}

// One of a piece's records of the share, as it is looked up.
struct Run {
  std::uint32_t l;  // its entry in the piece
  std::uint64_t place, hash;
  std::string_view run;
};

// A share's table and the pieces whose runs it matches.
template <class Seen>
class Matcher {
 public:
  Matcher(Pieces& pieces, Share<Seen>& share) : pieces_(pieces), share_(share) {}

  // Matches piece `p`'s records of share `r`.
  void match_piece(std::size_t p, std::size_t r) {
    PieceRuns& piece = *pieces_[p];
    // The share's records lie far apart in the piece's: a chunk of them
    // is fetched before any is read.
    constexpr std::size_t kChunk = 64;
    std::uint64_t chunk[kChunk];
    const std::uint8_t* q = piece.places[r].data();
    const std::uint8_t* const end = q + piece.places[r].size();
    std::uint64_t place = 0;
    while (q != end) {
      std::size_t m = 0;
      for (; m < kChunk && q != end; ++m) {
        place += detail::take_wide_number(q);
        chunk[m] = place;
        piece.intern->prefetch_record(place);
      }
      for (std::size_t c = 0; c < m; ++c) {
        const auto [l, run] = piece.intern->record(chunk[c]);
        const std::uint64_t hash = hash_word(run, keys_);
        __builtin_prefetch(&share_.slots[hash & (share_.slots.size() - 1)]);
        batch_[n_++] = {l, chunk[c], hash, run};
        if (n_ == kBatch) flush(p);
      }
    }
    flush(p);
    piece.places[r].clear();
  }

  bool wrapped() const { return wrapped_; }

 private:
  static constexpr std::size_t kBatch = 16;

  std::pair<std::uint32_t, std::string_view> run_of(std::uint64_t owner) const {
    return pieces_[owner >> kPieceShift]->intern->record(owner & kPlaceMask);
  }

  // The hash of the run an owner stands for.
  std::uint64_t hash_of(std::uint64_t owner) const {
    if ((owner & kWhole) == 0) return hash_word(run_of(owner).second, keys_);
    char bytes[kWholeBytes];
    const auto n = static_cast<std::size_t>(owner >> 56 & 7);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(owner >> (8 * i));
    return hash_word({bytes, n}, keys_);
  }

  // The slots, fetched as the runs were hashed, then the owners they point
  // to, then the owners' records: each step's reads are in the cache by the
  // time the next one needs them. Then the batch's runs looked up.
  void flush(std::size_t p) {
    const std::size_t mask = share_.slots.size() - 1;
    std::uint64_t owner_at[kBatch];
    for (std::size_t k = 0; k < n_; ++k) {
      const std::uint64_t slot = share_.slots[batch_[k].hash & mask];
      owner_at[k] = 0;
      if (slot != 0 && slot >> kTagShift == batch_[k].hash >> kTagShift) {
        owner_at[k] = slot & kIndexMask;
        __builtin_prefetch(&share_.owners[owner_at[k] - 1]);
        __builtin_prefetch(&share_.seen[owner_at[k] - 1], 1);
      }
    }
    for (std::size_t k = 0; k < n_; ++k) {
      if (owner_at[k] == 0) continue;
      const std::uint64_t owner = share_.owners[owner_at[k] - 1];
      if ((owner & kWhole) != 0) continue;
      pieces_[owner >> kPieceShift]->intern->prefetch_record(owner & kPlaceMask);
    }
    for (std::size_t k = 0; k < n_; ++k) look_up(p, batch_[k]);
    n_ = 0;
  }

  void look_up(std::size_t p, const Run& x) {
    PieceRuns& piece = *pieces_[p];
    Share<Seen>& share = share_;
    const std::uint64_t tag = x.hash >> kTagShift;
    const std::uint64_t key = x.run.size() <= kWholeBytes ? whole(x.run) : 0;
    const auto is_run = [&](std::uint64_t owner) {  // whether `owner` stands for x's run
      if (key != 0 || (owner & kWhole) != 0) return owner == key;
      const std::string_view known = run_of(owner).second;
      return known.size() == x.run.size() && same(known.data(), x.run.data(), x.run.size());
    };
    const std::uint32_t count = piece.intern->count(x.place);
    wrapped_ = wrapped_ || count == 0;  // every record is looked up once
    const std::size_t i =
        detail::probe(share.slots.data(), share.slots.size() - 1, x.hash, [&](std::uint64_t slot) {
          return slot >> kTagShift == tag && is_run(share.owners[(slot & kIndexMask) - 1]);
        });
    if (const std::uint64_t slot = share.slots[i]; slot != 0) {
      const std::uint64_t index = (slot & kIndexMask) - 1;
      piece.intern->set_count(x.place, share.seen[index]);  // exact unless some sum wraps
      const std::uint64_t sum = std::uint64_t{share.seen[index]} + count;
      share.seen[index] = static_cast<Seen>(sum);
      wrapped_ = wrapped_ || share.seen[index] != sum;
      piece.number[x.l] = static_cast<std::uint32_t>(index);
      return;
    }
    const std::uint64_t index = share.distinct;
    if (index >= detail::kMaxIndex) throw std::length_error("gen: too many distinct words");
    share.owners[index] = key != 0 ? key : std::uint64_t{p} << kPieceShift | x.place;
    share.seen[index] = static_cast<Seen>(count);
    wrapped_ = wrapped_ || share.seen[index] != count;
    ++share.distinct;
    share.slots[i] = (index + 1) | tag << kTagShift;
    piece.number[x.l] = static_cast<std::uint32_t>(index);
    piece.intern->set_count(x.place, 0);
    piece.first_here[x.l] = 1;
    ++share.fresh[p];
    share.fresh_bytes[p] += x.run.size();
    if (share.distinct * 4 > share.slots.size() * 3) grow();
  }

  // Doubles the table, placing every distinct run again by its hash.
  void grow() {
    Table<std::uint64_t> bigger(share_.slots.size() * 2, true);
    bigger.touch();
    for (std::uint64_t j = 0; j < share_.distinct; ++j) {
      const std::uint64_t hash = hash_of(share_.owners[j]);
      const std::size_t i = detail::free_slot(bigger.data(), bigger.size() - 1, hash);
      bigger[i] = (j + 1) | (hash >> kTagShift) << kTagShift;
    }
    share_.slots = std::move(bigger);
  }

  Pieces& pieces_;
  Share<Seen>& share_;
  const HashKeys& keys_ = hash_keys();
  Run batch_[kBatch];
  std::size_t n_ = 0;
  bool wrapped_ = false;
};

}  // namespace

template <class Seen>
void match_share(std::size_t r, Pieces& pieces, Share<Seen>& share) {
  share.fresh.assign(pieces.size(), 0);
  share.fresh_bytes.assign(pieces.size(), 0);
  // Room for about as many runs as the piece with the most of this share
  // and half those of the others: the table seldom grows.
  std::size_t most = 0, all = 0;
  for (const auto& piece : pieces) {
    most = std::max<std::size_t>(most, piece->in_share[r]);
    all += piece->in_share[r];
  }
  std::size_t size = 16;
  while (size * 3 < (most + all) / 2 * 4) size *= 2;
  share.owners = Table<std::uint64_t>::room(all);
  share.seen = Table<Seen>::room(all);
  share.slots = Table<std::uint64_t>(size, true);
  share.slots.touch();
  Matcher<Seen> matcher(pieces, share);
  for (std::size_t p = 0; p < pieces.size(); ++p) matcher.match_piece(p, r);
  share.slots = Table<std::uint64_t>();
  share.entry = Table<std::uint32_t>(share.distinct, true);
  share.wrapped = matcher.wrapped();
}

template void match_share<std::uint8_t>(std::size_t, Pieces&, Share<std::uint8_t>&);
template void match_share<std::uint32_t>(std::size_t, Pieces&, Share<std::uint32_t>&);

}  // namespace zorvend::build
