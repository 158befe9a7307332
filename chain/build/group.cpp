// Grouping pairs: the next-run occurrences grouped by entry, text order kept
// within an entry (a counting sort), entry e's at next[place[e-1], place[e])
// afterwards. On several threads the entries are cut into ranges holding
// about as much work as each other, and each piece's pairs are either
// placed by the piece's thread (where interning counted its entries'
// occurrences in the pieces before it) or sorted into a bucket per range.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "chain/build/link.h"
#include "chain/numbers.h"

namespace zorvend::build {
namespace {

// A few ranges a thread, each thread taking the next range as it is done
// with its last, so that a thread held up by the system holds up the
// others less.
constexpr std::size_t kRangesPerThread = 4;

// Sets `link`'s places from interning's counts, and on threads cuts the
// entries into ranges: a range's work is its occurrences and, as much
// again, its entries.
void cut_ranges(Link& link) {
  Table<std::uint64_t>& place = link.place;
  const std::size_t entries = link.entries;
  std::size_t ranges = link.threads > 1 ? std::min(link.threads * kRangesPerThread, kMaxPieces) : 1;
  std::vector<std::size_t>& first = link.ranges.first;
  std::vector<std::uint64_t>& begin = link.ranges.begin;
  if (ranges > 1) {
    first.push_back(0);
    begin.push_back(0);
  }
  std::uint64_t placed = 0;
  const std::uint64_t work = link.grouped + entries;
  // The work before the next range starts, none once all have.
  const auto next_cut = [&] {
    return first.size() < ranges ? work / ranges * first.size()
                                 : std::numeric_limits<std::uint64_t>::max();
  };
  std::uint64_t cut = ranges > 1 ? next_cut() : std::numeric_limits<std::uint64_t>::max();
  for (std::size_t e = 0; e < entries; ++e) {
    if (placed + e >= cut) {
      first.push_back(e);
      begin.push_back(placed);
      cut = next_cut();
    }
    if (place[e] == kSkip) continue;
    const std::uint64_t n = place[e];
    place[e] = placed;
    placed += n;
  }
  if (ranges > 1) {
    first.push_back(entries);
    begin.push_back(link.grouped);
    ranges = first.size() - 1;
  }
  link.ranges.count = ranges;
}

// Piece p's pairs placed by its own thread: entry e's pairs of piece p
// follow those of the pieces before p, so each range's thread finds its
// pairs grouped. The places of the piece's entries are one table for the
// piece, as link.place is for the text.
void place_piece_pairs(Link& link, std::size_t p) {
  constexpr std::uint32_t kNowhere = std::numeric_limits<std::uint32_t>::max();
  const IdStream& ids = *link.streams[p];
  const Table<std::uint32_t>& number = ids.numbers();
  Table<std::uint32_t>& place = link.interned->before[p];
  for (std::size_t l = 0; l < place.size(); ++l) {
    const std::uint64_t c = link.place[number[l]];
    place[l] = c == kSkip ? kNowhere : static_cast<std::uint32_t>(c + place[l]);
  }
  // The pairs of the piece's own entries and the text's next ones.
  std::uint32_t a[IdStream::kBlock], b[IdStream::kBlock];
  bool any = false;
  std::uint32_t last = 0;
  ids.each_chunk<true>([&](const std::uint32_t* id, std::size_t n) {
    std::size_t k = 0;
    if (any) {
      a[k] = last;
      b[k++] = number[id[0]];
    }
    for (std::size_t i = 1; i < n; ++i) {
      a[k] = id[i - 1];
      b[k++] = number[id[i]];
    }
    group_pairs(place.data(), link.next.data(), a, b, k);
    any = true;
    last = id[n - 1];
  });
  if (any && link.after[p]) {
    a[0] = last;
    b[0] = *link.after[p];
    group_pairs(place.data(), link.next.data(), a, b, 1);
  }
  place = Table<std::uint32_t>();
  // The big entries' successors read the streams again.
  if (link.big.empty()) link.interned->ids[p]->clear();
}

// Piece p's pairs sorted into its bucket per range.
void bucket_piece_pairs(Link& link, std::size_t p) {
  const std::size_t ranges = link.ranges.count;
  const std::vector<std::size_t>& first = link.ranges.first;
  bool any = false;
  std::uint32_t last = 0;
  std::size_t last_range = 0;
  Bucket* const mine = &link.buckets[p * ranges];
  const auto put = [&](std::uint32_t a, std::uint32_t b, std::size_t r) {
    Bytes& out = mine[r].bytes;
    std::uint8_t* const room = out.room(16);
    const std::size_t n = detail::put_number(room, static_cast<std::uint32_t>(a - first[r]));
    out.grew(n + detail::put_number(room + n, b));
  };
  // About a share of the piece's pairs in each bucket, at up to 8 bytes
  // a pair: room taken once, costing nothing where it is not written.
  for (std::size_t r = 0; r < ranges; ++r) {
    mine[r].bytes.reserve(link.streams[p]->count() / ranges * 8 + 64);
  }
  // A block's ranges are looked up before its pairs are put, so that
  // the misses on `range_of` overlap.
  std::uint8_t block_range[IdStream::kBlock];
  link.streams[p]->each_chunk([&](const std::uint32_t* ids, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) block_range[i] = link.range_of[ids[i]];
    if (any) put(last, ids[0], last_range);
    for (std::size_t i = 1; i < n; ++i) put(ids[i - 1], ids[i], block_range[i - 1]);
    any = true;
    last = ids[n - 1];
    last_range = block_range[n - 1];
  });
  if (any && link.after[p]) put(last, *link.after[p], last_range);
  Interned& in = *link.interned;
  (in.ids.empty() ? in.whole : *in.ids[p]).clear();
}

}  // namespace

Link plan_link(Chain& chain, Interned& interned, std::size_t threads, std::uint64_t least_pairs,
               std::uint64_t count_max) {
  Link link;
  link.chain = &chain;
  link.interned = &interned;
  link.entries = ChainAccess::word_ends(chain).size();
  link.pairs = interned.runs - 1;
  link.place = std::move(interned.next_runs);
  if (interned.ids.empty()) link.streams.push_back(&interned.whole);
  for (const auto& ids : interned.ids) link.streams.push_back(ids.get());
  const std::uint64_t big_share =
      std::max<std::uint64_t>(link.pairs / 4, std::min<std::uint64_t>(count_max, 1 << 16));
  for (std::size_t e = 0; e < link.entries; ++e) {
    if (link.place[e] <= big_share) {
      link.grouped += link.place[e];
      continue;
    }
    link.big.push_back({static_cast<std::uint32_t>(e), link.place[e], {}, {}});
    link.place[e] = kSkip;
  }
  link.threads =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, link.grouped / least_pairs));
  cut_ranges(link);
  link.next = Table<std::uint32_t>(link.grouped);
  return link;
}

void plan_grouping(Link& link) {
  const std::size_t pieces = link.streams.size();
  const std::size_t ranges = link.ranges.count;
  // A piece's last pair reaches into the next piece.
  link.after.assign(pieces, std::nullopt);
  for (std::size_t p = pieces; p-- > 1;) {
    link.after[p - 1] =
        link.streams[p]->count() > 0 ? std::optional(link.streams[p]->first()) : link.after[p];
  }
  link.by_pieces = link.interned->before.size() == pieces &&
                   link.grouped < std::numeric_limits<std::uint32_t>::max();
  if (link.by_pieces) return;
  // The buckets come from the heap: mapping each of them cost more time
  // than it saved memory.
  link.buckets = std::vector<Bucket>(pieces * ranges);
  link.range_of.resize(link.entries);
  for (std::size_t r = 0; r < ranges; ++r) {
    std::fill(link.range_of.begin() + static_cast<std::ptrdiff_t>(link.ranges.first[r]),
              link.range_of.begin() + static_cast<std::ptrdiff_t>(link.ranges.first[r + 1]),
              static_cast<std::uint8_t>(r));
  }
}

void group_piece(Link& link, std::size_t p) {
  if (link.by_pieces) return place_piece_pairs(link, p);
  bucket_piece_pairs(link, p);
}

void make_range_chains(Link& link) {
  std::vector<std::uint8_t>().swap(link.range_of);
  const Ranges& r = link.ranges;
  link.range_chains = std::vector<Chain>(r.count);
  for (std::size_t t = 0; t < r.count; ++t) {
    std::uint64_t room = r.begin[t + 1] - r.begin[t];
    for (const Big& b : link.big) {
      if (b.entry >= r.first[t] && b.entry < r.first[t + 1]) room += b.occurrences;
    }
    Chain& range = link.range_chains[t];
    ChainAccess::successor_entries(range).reserve(std::min<std::uint64_t>(room, detail::kMaxIndex));
    ChainAccess::successor_probs(range).reserve(std::min<std::uint64_t>(room, detail::kMaxIndex));
    ChainAccess::firsts(range).reserve(r.first[t + 1] - r.first[t] + 1);
    ChainAccess::totals(range).reserve(r.first[t + 1] - r.first[t]);
    ChainAccess::bands(range).reserve(r.first[t + 1] - r.first[t] + 1);
  }
}

}  // namespace zorvend::build
