// Inside the word chain library only: the counting of one entry's
// successors and their percentages, and the counters a thread counts with.

#ifndef ZORVEND_CHAIN_BUILD_COUNTERS_H_
#define ZORVEND_CHAIN_BUILD_COUNTERS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "chain/access.h"
#include "chain/build/buffers.h"
#include "chain/build/percent.h"
#include "chain/chain.h"

namespace zorvend::build {

// The successors are written out in order of first sight as they are
// counted, and the last one moved to the front after: the second pass reads
// each successor once, not each occurrence. Every occurrence is written at
// the end of those seen, without a branch: the room has a place for each
// occurrence, or for one more than there are entries, and lies within the
// chain's room for its successors, which has a place for each occurrence.
template <bool kNarrow, class Count, class Each>
bool aggregate(Chain& chain, Count* count, Quotients& quotients, std::uint64_t m,
               std::size_t entries, Each each) {
  detail::Array<std::uint32_t>& next = ChainAccess::successor_entries(chain);
  const std::size_t first = next.size();
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(m, entries + 1));
  next.resize(first + room);
  std::uint32_t* const out = next.data() + first;
  std::size_t seen = 0;
  std::uint32_t last = 0;
  bool wrapped = false;
  each([&](std::uint32_t x) {
    const Count c = count[x];
    count[x] = static_cast<Count>(c + 1);
    if constexpr (kNarrow) {
      // Wrapped counters count a successor again: its writes stay in the room.
      wrapped |= static_cast<Count>(c + 1) == 0;
      out[std::min(seen, room - 1)] = x;
    } else {
      out[seen] = x;
    }
    seen += c == 0;
    last = x;
  });
  if (wrapped) {
    each([&](std::uint32_t x) { count[x] = 0; });
    next.resize(first);
    return false;
  }
  next.resize(first + seen);
  std::uint32_t* const at_last = std::find(out, out + seen, last);
  std::rotate(out, at_last, at_last + 1);
  detail::Array<std::uint8_t>& prob = ChainAccess::successor_probs(chain);
  const Quotient q = quotients(m);
  const int once = percent_of(q, 1);  // the common case, worked out once
  for (std::size_t i = 0; i < seen; ++i) {
    const std::uint32_t x = out[i];
    prob.push_back(static_cast<std::uint8_t>(count[x] == 1 ? once : percent_of(q, count[x])));
    count[x] = 0;
  }
  return true;
}

// The counters one thread aggregates successors with: `Count` ones where an
// entry's occurrences fit in them, or where no successor's do not; else
// 32-bit ones where those fit, 64-bit ones elsewhere, each made on first use.
// Threads count in 16 bits where they can: the smaller their tables, the
// more of them stay in the cache, and few entries then need wider ones.
template <class Count>
class Counters {
 public:
  // On gen's threads (`map`) the tables are mapped (see Table).
  explicit Counters(std::size_t entries, bool map = false) : entries_(entries), map_(map) {}

  // Has the narrow counter of `x`, once made, fetched into the cache.
  // Tested by its address: tested by the table's size, GCC 12 at -O3 left
  // the fetch out of every build of the successors on 32-bit entries.
  void prefetch(std::uint32_t x) const {
    if (const Count* const counts = count_.data()) __builtin_prefetch(counts + x, 1);
  }

  // Adds to `into` the successors of an entry with `m` next-run occurrences.
  template <class Each>
  void successors_of(Chain& into, std::uint64_t m, Each each) {
    if (m <= std::numeric_limits<Count>::max()) {
      aggregate<false>(into, made(count_), quotients_, m, entries_, each);
    } else if (aggregate<true>(into, made(count_), quotients_, m, entries_, each)) {
    } else if (m <= std::numeric_limits<std::uint32_t>::max()) {
      aggregate<false>(into, made(mid_), quotients_, m, entries_, each);
    } else {
      aggregate<false>(into, made(wide_), quotients_, m, entries_, each);
    }
  }

 private:
  // The counters are read before they are written, so their pages are
  // written first (see Table::touch).
  template <class T>
  T* made(Table<T>& table) {
    if (table.size() == 0) {
      table = Table<T>(entries_, map_);
      table.touch();
    }
    return table.data();
  }

  std::size_t entries_;
  bool map_;
  Table<Count> count_;
  Table<std::uint32_t> mid_;
  Table<std::uint64_t> wide_;
  Quotients quotients_;
};

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_COUNTERS_H_
