#include "chain/copies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/build/build.h"
#include "chain/copies/filter.h"
#include "chain/errors.h"
#include "chain/numbers.h"
#include "chain/probe.h"
#include "chain/random.h"
#include "chain/sys/memory.h"
#include "chain/threads.h"
#include "chain/words.h"

namespace zorvend {
namespace {

using filter::keep_distinct;
using filter::Layout;
using filter::layout_for;
using filter::seed_schedule;
using filter::Tables;
using filter::try_build;

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
// A run's key has its low byte 0, which the table of recent keys marks free places by.
constexpr std::uint64_t kKeyBits = ~std::uint64_t{0xFF};
constexpr std::size_t kMaxN = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr std::uint64_t kMaxKeys = 3'000'000'000;

constexpr char kMagic[8] = {'Z', 'V', 'C', 'O', 'P', 'I', 'E', 'S'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kShardBytes = 5;
// A shard for about this many bytes of text, and at most 2^12 shards.
constexpr std::uint64_t kShardText = std::uint64_t{1} << 18;
constexpr std::uint32_t kMaxShardBits = 12;
// Texts are cut into pieces for threads only where each piece has this many
// bytes at least, and runs this long or shorter: a piece reaches a run's
// length into the next.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceRun = 4096;

std::uint64_t power(std::uint64_t base, std::uint64_t exponent) {
  std::uint64_t result = 1;
  for (; exponent > 0; exponent >>= 1, base *= base) {
    if (exponent & 1) result *= base;
  }
  return result;
}

std::uint32_t checked_n(std::size_t n) {
  if (n > kMaxN) throw std::invalid_argument("copy index: runs of more than 2^32 - 1 words");
  return static_cast<std::uint32_t>(n);
}

// The shard bits for a text of `bytes` bytes: shards of about 2^18 text
// bytes, some 2^15 to 2^16 runs of words of common lengths.
std::uint32_t shard_bits_for(std::uint64_t bytes) {
  if (bytes <= kShardText) return 0;
  return std::min<std::uint32_t>(
      kMaxShardBits, static_cast<std::uint32_t>(std::bit_width((bytes - 1) / kShardText)));
}

// A key's shard and its value there, for `bits` shard bits.
inline std::size_t shard_of(std::uint64_t key, std::uint32_t bits) {
  return bits == 0 ? 0 : static_cast<std::size_t>(key >> (64 - bits));
}
inline std::uint32_t value_of(std::uint64_t key, std::uint32_t bits) {
  return static_cast<std::uint32_t>((key << bits) >> 32);
}

// The keys of the runs of n + 1 words, rolled over one piece's words in
// order. A run seen lately is not handed on again: a text of one word or a
// few repeated costs next to nothing.
class Roller {
 public:
  Roller(std::uint32_t n, std::uint64_t lead) : n_(n), lead_(lead) {
    recent_.fill(1);  // no key: a key's low byte is 0
  }

  // Takes the piece's next word; calls `take(key)` for the run it ends.
  template <class Take>
  void add(std::string_view word, const Take& take) {
    const std::uint64_t hash = detail::word_hash(word);
    // The ring grows as words come, so a long n costs nothing on a short text.
    if (ring_.size() <= n_) {
      fold_ = fold_ * kMultiplier + hash;
      ring_.push_back(hash);
      if (ring_.size() <= n_) return;
    } else {
      fold_ = (fold_ - lead_ * ring_[at_]) * kMultiplier + hash;
      ring_[at_] = hash;
      if (++at_ == ring_.size()) at_ = 0;
    }
    const std::uint64_t key = detail::mix(fold_) & kKeyBits;
    std::uint64_t& recent = recent_[(key >> 8) % recent_.size()];
    if (recent == key) return;
    recent = key;
    take(key);
  }

 private:
  std::uint32_t n_;
  std::uint64_t lead_;
  // The hashes of the last n + 1 words, in a ring, and their folded key.
  std::vector<std::uint64_t> ring_;
  std::size_t at_ = 0;
  std::uint64_t fold_ = 0;
  // The keys handed on lately, by their low bits above the free byte.
  std::array<std::uint64_t, 64> recent_;
};

// One piece's keys as the values of their shards, in chunks of 63 from
// blocks of its own, so that no list grows by copying. Each chunk's last
// place links it to the next chunk of its list: the lists hold no tables of
// their own, which would be left scattered about the heap once freed.
class Spread {
 public:
  explicit Spread(std::uint32_t bits) : bits_(bits), lists_(std::size_t{1} << bits) {}

  void add(std::uint64_t key) {
    List& list = lists_[shard_of(key, bits_)];
    if (list.fill == kValues) {
      const std::uint32_t chunk = new_chunk();
      if (list.last == 0) {
        list.first = chunk;
      } else {
        at(list.last)[kValues] = chunk;
      }
      list.last = chunk;
      list.fill = 0;
    }
    at(list.last)[list.fill++] = value_of(key, bits_);
    ++list.size;
  }

  // Appends the values of shard `s` to `out`.
  void append_to(std::size_t s, std::vector<std::uint32_t>& out) const {
    const List& list = lists_[s];
    for (std::uint32_t chunk = list.first; chunk != 0;) {
      const std::uint32_t* values = at(chunk);
      out.insert(out.end(), values, values + (chunk == list.last ? list.fill : kValues));
      chunk = chunk == list.last ? 0 : values[kValues];
    }
  }

  // The number of values of shard `s`.
  std::size_t size(std::size_t s) const { return lists_[s].size; }

 private:
  static constexpr std::uint32_t kChunk = 64;
  static constexpr std::uint32_t kValues = kChunk - 1;  // the last place links on
  // Blocks are mapped for the purpose, on small pages that become resident
  // only where written, and few: a mapping is a call to the system that
  // holds up the other threads' page faults, and these are the first large
  // tables of a build.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 22;
  static constexpr std::size_t kBlock = kBlockBytes / sizeof(std::uint32_t);
  static constexpr std::size_t kChunksPerBlock = kBlock / kChunk;
  struct Unmap {
    void operator()(std::uint32_t* p) const { detail::unmap(p, kBlockBytes); }
  };
  // A list's chunks by their numbers from 1 (0: none), the last one `fill` full.
  struct List {
    std::uint32_t first = 0, last = 0;
    std::uint32_t fill = kValues;
    std::uint64_t size = 0;
  };

  std::uint32_t* at(std::uint32_t chunk) const {
    const std::size_t c = chunk - 1;
    return blocks_[c / kChunksPerBlock].get() + c % kChunksPerBlock * kChunk;
  }

  std::uint32_t new_chunk() {
    if (chunks_ == std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("copy index: too many runs");
    }
    if (chunks_ % kChunksPerBlock == 0) {
      std::unique_ptr<std::uint32_t[], Unmap> block(
          static_cast<std::uint32_t*>(detail::map_zeroed(kBlockBytes, false)));
      if (block == nullptr) throw std::bad_alloc();
      blocks_.push_back(std::move(block));
    }
    return ++chunks_;
  }

  std::uint32_t bits_;
  std::vector<List> lists_;
  std::vector<std::unique_ptr<std::uint32_t[], Unmap>> blocks_;
  std::uint32_t chunks_ = 0;  // the chunks taken
};

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
             << (8 * i);
  }
  return value;
}

}  // namespace

namespace detail {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCD;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53;
  return x ^ (x >> 33);
}

std::uint64_t word_hash(std::string_view word) { return XXH3_64bits(word.data(), word.size()); }

std::uint64_t run_key(const Words& words) {
  std::uint64_t fold = 0;
  for (const std::string_view word : words) fold = fold * kMultiplier + word_hash(word);
  return mix(fold) & kKeyBits;
}

}  // namespace detail

// Builds an index from pieces of a text of `bytes` bytes on up to `threads`
// of `crew`'s threads: `each_word_of(p, take)` calls `take(word)` for the
// words of piece `p` in order.
struct CopyIndexMaker {
  template <class EachWord>
  static CopyIndex make(std::size_t n_words, std::uint64_t bytes, std::size_t pieces,
                        std::size_t threads, detail::Crew& crew, const EachWord& each_word_of) {
    CopyIndex index;
    index.n_ = checked_n(n_words);
    index.lead_ = power(kMultiplier, index.n_);
    const std::uint32_t bits = index.shard_bits_ = shard_bits_for(bytes);
    const std::size_t shards = std::size_t{1} << bits;
    index.shards_.assign(shards, {});

    // The keys of each piece, spread among the shards.
    std::vector<Spread> spread;
    spread.reserve(pieces);
    for (std::size_t p = 0; p < pieces; ++p) spread.emplace_back(bits);
    crew.share(
        pieces,
        [&](std::size_t p) {
          Roller roller(index.n_, index.lead_);
          each_word_of(p, [&](std::string_view word) {
            roller.add(word, [&](std::uint64_t key) { spread[p].add(key); });
          });
        },
        threads);
    // Then each shard's keys gathered, their distinct values kept, and the
    // shard's filter built.
    std::vector<Tables> work(std::max<std::size_t>(1, std::min(threads, shards)));
    std::size_t most = 0;  // the most values of a shard, repeats and all
    for (std::size_t s = 0; s < shards; ++s) {
      std::size_t held = 0;
      for (const Spread& piece : spread) held += piece.size(s);
      most = std::max(most, held);
    }
    std::vector<std::vector<std::uint8_t>> built(shards);
    const auto seeds = seed_schedule();
    const auto build_shard = [&](std::size_t s, std::size_t worker) {
      Tables& w = work[worker];
      w.reserve(most);
      w.values.clear();
      for (const Spread& piece : spread) piece.append_to(s, w.values);
      const std::size_t size = keep_distinct(w.values.data(), w.values.size(), w.table);
      if (size > kMaxKeys) throw std::length_error("copy index: too many runs");
      CopyIndex::Shard& shard = index.shards_[s];
      shard.keys = static_cast<std::uint32_t>(size);
      if (size == 0) return;
      const Layout layout = layout_for(size);
      shard.segment_length = layout.segment_length;
      shard.segment_count = layout.segment_count;
      built[s].resize(layout.slots());
      for (std::size_t place = 0; place < seeds.size(); ++place) {
        if (try_build(w.values.data(), size, seeds[place], layout, w, built[s].data())) {
          shard.seed_place = static_cast<std::uint8_t>(place);
          shard.seed = seeds[place];
          return;
        }
      }
      throw std::length_error("copy index: no seed builds the filter");
    };
    crew.share(shards, build_shard, work.size());
    std::vector<Spread>().swap(spread);
    std::vector<Tables>().swap(work);
    std::uint64_t slots = 0;
    for (std::size_t s = 0; s < shards; ++s) {
      index.keys_ += index.shards_[s].keys;
      slots += built[s].size();
    }
    if (index.keys_ > kMaxKeys) throw std::length_error("copy index: too many runs");
    index.fingerprints_.reserve(slots);
    for (std::size_t s = 0; s < shards; ++s) {
      index.shards_[s].offset = index.fingerprints_.size();
      index.fingerprints_.insert(index.fingerprints_.end(), built[s].begin(), built[s].end());
      std::vector<std::uint8_t>().swap(built[s]);
    }
    return index;
  }
};

CopyIndex::CopyIndex(const Words& words, std::size_t n) {
  std::uint64_t bytes = words.empty() ? 0 : words.size() - 1;  // the spaces between
  for (const std::string_view word : words) bytes += word.size();
  detail::Crew alone(1);
  *this = CopyIndexMaker::make(n, bytes, 1, 1, alone, [&](std::size_t, const auto& take) {
    for (const std::string_view word : words) take(word);
  });
}

CopyIndex copy_index(std::string_view text, WordRule rule, std::size_t n, std::size_t threads) {
  if (threads == 0) threads = default_threads();
  detail::Crew crew(threads);
  return detail::copy_index_on(text, rule, n, threads, crew);
}

CopyIndex detail::copy_index_on(std::string_view text, WordRule rule, std::size_t n,
                                std::size_t threads, Crew& crew) {
  // A few pieces a thread, so that a thread the system holds up delays little.
  const std::size_t pieces =
      n >= kPieceRun ? 1
                     : std::max<std::size_t>(1, std::min(4 * threads, text.size() / kPieceBytes));
  const std::vector<std::string_view> views =
      detail::cut_pieces(text, std::size_t{checked_n(n)} + 1, pieces, rule);
  return CopyIndexMaker::make(
      n, text.size(), views.size(), threads, crew,
      [&](std::size_t p, const auto& take) { detail::each_word(views[p], rule, take); });
}

CopyIndex::Look CopyIndex::look(std::uint64_t key) const {
  const Shard& shard = shards_[shard_of(key, shard_bits_)];
  if (shard.keys == 0) return {};
  const filter::Slots p = filter::slots_of(
      std::uint64_t{value_of(key, shard_bits_)} << 32, shard.seed, shard.segment_length,
      std::uint64_t{shard.segment_length} * shard.segment_count);
  return {fingerprints_.data() + shard.offset, {p.slot[0], p.slot[1], p.slot[2]}, p.fingerprint};
}

bool CopyIndex::copies(const Words& phrase) const {
  const std::size_t run = std::size_t{n_} + 1;
  if (keys_ == 0 || phrase.size() < run) return false;
  // Each word is hashed once. The runs' keys are made a batch at a time and
  // all their bytes fetched before the first is read, so that the misses of
  // the probes overlap.
  std::array<std::uint64_t, 64> few;
  std::vector<std::uint64_t> many;
  std::uint64_t* hash = few.data();
  if (phrase.size() > few.size()) {
    many.resize(phrase.size());
    hash = many.data();
  }
  for (std::size_t i = 0; i < phrase.size(); ++i) hash[i] = detail::word_hash(phrase[i]);
  std::uint64_t fold = 0;
  for (std::size_t i = 0; i < run; ++i) fold = fold * kMultiplier + hash[i];

  constexpr std::size_t kBatch = 16;
  std::array<Look, kBatch> looks;
  const std::size_t runs = phrase.size() - run + 1;
  for (std::size_t first = 0; first < runs; first += kBatch) {
    const std::size_t count = std::min(kBatch, runs - first);
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = first + j;  // the run of words i to i + n
      if (i > 0) fold = (fold - lead_ * hash[i - 1]) * kMultiplier + hash[i + run - 1];
      looks[j] = look(detail::mix(fold) & kKeyBits);
      if (looks[j].table == nullptr) continue;
      for (const std::uint64_t slot : looks[j].slot) __builtin_prefetch(looks[j].table + slot);
    }
    for (std::size_t j = 0; j < count; ++j) {
      const Look& l = looks[j];
      if (l.table != nullptr &&
          (l.table[l.slot[0]] ^ l.table[l.slot[1]] ^ l.table[l.slot[2]]) == l.fingerprint) {
        return true;
      }
    }
  }
  return false;
}

std::string CopyIndex::bytes() const {
  std::string out(kMagic, sizeof kMagic);
  out.reserve(kHeaderBytes + kShardBytes * shards_.size() + fingerprints_.size() + 8);
  put(out, kVersion, 4);
  put(out, n_, 4);
  put(out, shard_bits_, 4);
  for (const Shard& shard : shards_) {
    put(out, shard.keys, 4);
    put(out, shard.seed_place, 1);
  }
  out.append(reinterpret_cast<const char*>(fingerprints_.data()), fingerprints_.size());
  put(out, XXH64(out.data(), out.size(), 0), 8);
  return out;
}

CopyIndex CopyIndex::from_bytes(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes + 8) throw BadChainFile("copy index: cut short");
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    throw BadChainFile("not a copy index");
  }
  const auto version = get(bytes, 8, 4);
  if (version != kVersion) {
    throw BadChainFile("a copy index of version " + std::to_string(version) +
                       "; this program reads version " + std::to_string(kVersion));
  }
  if (XXH64(bytes.data(), bytes.size() - 8, 0) != get(bytes, bytes.size() - 8, 8)) {
    throw BadChainFile("copy index damaged: its checksum does not match");
  }
  const std::uint64_t n = get(bytes, 12, 4);
  const std::uint64_t bits = get(bytes, 16, 4);
  if (n > kMaxN) throw BadChainFile("copy index unsound: runs too long");
  if (bits > kMaxShardBits) throw BadChainFile("copy index unsound: too many shards");
  const std::size_t shards = std::size_t{1} << bits;
  if (bytes.size() - kHeaderBytes - 8 < kShardBytes * shards) {
    throw BadChainFile("copy index damaged: cut short in its shards");
  }
  CopyIndex index;
  index.n_ = static_cast<std::uint32_t>(n);
  index.shard_bits_ = static_cast<std::uint32_t>(bits);
  index.lead_ = power(kMultiplier, n);
  index.shards_.assign(shards, {});
  const auto seeds = seed_schedule();
  std::uint64_t fingerprints = 0;
  for (std::size_t s = 0; s < shards; ++s) {
    Shard& shard = index.shards_[s];
    const std::size_t at = kHeaderBytes + kShardBytes * s;
    shard.keys = static_cast<std::uint32_t>(get(bytes, at, 4));
    shard.seed_place = static_cast<std::uint8_t>(get(bytes, at + 4, 1));
    index.keys_ += shard.keys;
    if (index.keys_ > kMaxKeys) throw BadChainFile("copy index unsound: too many runs");
    if (shard.keys == 0 && shard.seed_place != 0) {
      throw BadChainFile("copy index unsound: a seed for a shard of no runs");
    }
    shard.seed = seeds[shard.seed_place];
    const Layout layout = layout_for(shard.keys);
    shard.segment_length = layout.segment_length;
    shard.segment_count = layout.segment_count;
    shard.offset = fingerprints;
    fingerprints += layout.slots();
  }
  if (fingerprints != bytes.size() - kHeaderBytes - kShardBytes * shards - 8) {
    throw BadChainFile("copy index damaged: its sizes do not fill it");
  }
  const auto* data =
      reinterpret_cast<const std::uint8_t*>(bytes.data()) + kHeaderBytes + kShardBytes * shards;
  index.fingerprints_.assign(data, data + fingerprints);
  return index;
}

}  // namespace zorvend
