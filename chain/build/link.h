// Inside the word chain library only: the state of the build's later phases,
// which make each entry's successors from interning's streams, and the
// phases as functions over it.
//
//   plan_link        the big entries set apart, the entries cut into
//                    ranges of about equal work, each entry's place for
//                    its pairs (group.cpp);
//   group_piece      a piece's pairs grouped by entry, or sorted into a
//                    bucket per range first (group.cpp);
//   link_range       a range's successors, as a chain of its own
//                    (successors.cpp);
//   join             the ranges' chains copied into the chain (join.cpp);
//   link_whole       all of it on one thread (successors.cpp);
//   link_on          the phases in turn on the build's crew (link.cpp).

#ifndef ZORVEND_CHAIN_BUILD_LINK_H_
#define ZORVEND_CHAIN_BUILD_LINK_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "chain/build/buffers.h"
#include "chain/build/counters.h"
#include "chain/build/id_stream.h"
#include "chain/build/interned.h"
#include "chain/chain.h"
#include "chain/threads.h"

namespace zorvend::build {

// An entry that holds a large share of the pairs (a text of mostly one
// word), worked out straight from the pairs, two reads of them, so that
// grouping never needs room for its occurrences.
struct Big {
  std::uint32_t entry;
  std::uint64_t occurrences;
  detail::Array<std::uint32_t> next;
  detail::Array<std::uint8_t> prob;
};

// A big entry's place: it has none in the grouped pairs.
constexpr std::uint64_t kSkip = std::numeric_limits<std::uint64_t>::max();

// The entries cut into ranges holding about as much work as each other,
// range t being entries [first[t], first[t + 1]) whose pairs are grouped
// at [begin[t], begin[t + 1]); empty for one range, the whole.
struct Ranges {
  std::size_t count = 1;
  std::vector<std::size_t> first;
  std::vector<std::uint64_t> begin;
};

// One piece's pairs, sorted out for range t, on a cache line of its own:
// the threads write their buckets' sizes at every pair.
struct alignas(64) Bucket {
  Bytes bytes;
};

// One chain's successors in the making.
struct Link {
  Chain* chain;
  Interned* interned;
  std::size_t entries = 0;
  std::uint64_t pairs = 0;
  // The streams of the text in order: the one of a text interned whole, or
  // the pieces'.
  std::vector<const IdStream*> streams;
  std::vector<Big> big;
  std::uint64_t grouped = 0;  // the occurrences of all entries but the big ones
  std::size_t threads = 1;
  Ranges ranges;
  // Each entry's place in `next`: where its pairs go as they are grouped,
  // the entries in order (interning's counts, used up); kSkip for a big one.
  Table<std::uint64_t> place;
  // The next-run occurrences grouped by entry, text order kept within an
  // entry (a counting sort).
  Table<std::uint32_t> next;

  // On threads. Whether each piece groups its own pairs, from the
  // occurrences of its entries in the pieces before it; else each piece's
  // pairs are sorted into a bucket per range (LEB128, the first entry less
  // its range's start, then the next entry) and each range's thread groups
  // its own, piece by piece in text order.
  bool by_pieces = false;
  std::vector<std::optional<std::uint32_t>> after;  // the entry after a piece's last
  std::vector<Bucket> buckets;                      // piece p's for range t at p * ranges + t
  std::vector<std::uint8_t> range_of;               // each entry's range
  std::vector<Chain> range_chains;                  // each range's successors
};

// Plans the link of `chain`, whose words are in place, from `interned`, on
// up to `threads` threads of `least_pairs` pairs or more, an entry counted
// big above the larger of a quarter of the pairs and `count_max` (the
// counters' largest count, up to 2^16).
Link plan_link(Chain& chain, Interned& interned, std::size_t threads, std::uint64_t least_pairs,
               std::uint64_t count_max);

// Places the pairs (a[i], b[i]) in `next`, at `place[a[i]]` and on (the
// highest value skips a pair). The loop jumps about `place` and `next` by
// entry, a cache miss nearly every step on large texts, so the places a
// few pairs ahead are fetched early.
template <class Place>
void group_pairs(Place* place, std::uint32_t* next, const std::uint32_t* a, const std::uint32_t* b,
                 std::size_t k) {
  constexpr Place kNone = std::numeric_limits<Place>::max();
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < k; ++i) {
    if (i + 2 * kAhead < k) __builtin_prefetch(&place[a[i + 2 * kAhead]], 1);
    if (i + kAhead < k) {
      if (const Place c = place[a[i + kAhead]]; c != kNone) __builtin_prefetch(next + c, 1);
    }
    if (const Place c = place[a[i]]; c != kNone) {
      next[c] = b[i];
      place[a[i]] = c + 1;
    }
  }
}

// Makes ready the grouping on threads: the entry after each piece, and the
// way of grouping with its tables.
void plan_grouping(Link& link);

// Groups piece `p`'s pairs, or sorts them into its buckets.
void group_piece(Link& link, std::size_t p);

// Takes the room of each range's chain (on the caller's thread: a thread's
// heap would keep it once freed).
void make_range_chains(Link& link);

// Calls take(a, b) for the text's pairs, from its streams.
template <class Take>
void each_text_pair(const Link& link, Take take) {
  IdStream::each_block_of(link.streams.data(), link.streams.size(),
                          [&](const std::uint32_t* id, std::size_t n) {
                            for (std::size_t i = 0; i + 1 < n; ++i) take(id[i], id[i + 1]);
                          });
}

// Range t's successors into link.range_chains[t], with a thread's `counters`.
template <class Count>
void link_range(Link& link, std::size_t t, Counters<Count>& counters);

// The whole link on the caller's thread.
template <class Count>
void link_whole(Link& link);

// `chain`'s successors and pick tables: those of `ranges`, one after the
// other, each made for a range of entries as a chain of its own;
// copied on up to `threads` of `crew`'s threads.
void join(Chain& chain, std::vector<Chain>& ranges, detail::Crew& crew, std::size_t threads);

// The successors of the chain `link` planned, its phases' work shared out
// on `crew` (link.cpp).
template <class Count>
void link_on(Link& link, detail::Crew& crew);

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_LINK_H_
