// Successors: each entry's successors and pick tables from its grouped
// pairs, a range of entries at a time, in entry order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "chain/access.h"
#include "chain/build/link.h"
#include "chain/numbers.h"
#include "chain/sys/memory.h"

namespace zorvend::build {
namespace {

// Big entry `b`'s successors, from `each_pair(take)` calling take(a, x) for
// pairs that hold all of its own.
template <class Count, class EachPair>
void big_successors(Big& b, Counters<Count>& counters, EachPair each_pair) {
  const auto each = [&](auto take) {
    each_pair([&](std::uint32_t a, std::uint32_t x) {
      if (a == b.entry) take(x);
    });
  };
  Chain alone;  // collects the successors of this entry alone
  counters.successors_of(alone, b.occurrences, each);
  b.next = std::move(ChainAccess::successor_entries(alone));
  b.prob = std::move(ChainAccess::successor_probs(alone));
}

// The successors and pick tables of entries [from, to), whose occurrences
// are next[begin, stop), in entry order, into `into`, whose first entry is
// `from`. The successors get room for the most there can be; only the
// pages written become resident, so the room beyond them costs address
// space alone.
template <class Count>
void range_successors(Link& link, Chain& into, std::size_t from, std::size_t to,
                      std::uint64_t begin, std::uint64_t stop, std::uint64_t room,
                      Counters<Count>& counters) {
  Table<std::uint64_t>& place = link.place;
  Table<std::uint32_t>& next = link.next;
  ChainAccess::successor_entries(into).reserve(std::min<std::uint64_t>(room, detail::kMaxIndex));
  ChainAccess::successor_probs(into).reserve(std::min<std::uint64_t>(room, detail::kMaxIndex));
  ChainAccess::firsts(into).reserve(to - from + 1);
  ChainAccess::totals(into).reserve(to - from);
  ChainAccess::bands(into).reserve(to - from + 1);
  // The grouped occurrences and the entries' places are read once, in
  // order: what is behind is given back as the successors grow.
  constexpr std::uint64_t kRelease = std::uint64_t{1} << 18;  // elements
  std::uint64_t released = begin, released_entries = from;
  auto big =
      std::find_if(link.big.begin(), link.big.end(), [&](const Big& b) { return b.entry >= from; });
  // The counters of the successors a few occurrences ahead are fetched
  // early, across entries: they lie all over the counters' table, and most
  // entries have few occurrences.
  constexpr std::uint64_t kAhead = 32;
  std::uint64_t ahead = begin;
  for (std::size_t e = from; e < to; ++e) {
    if (begin - released >= kRelease) {
      next.release(released, begin);
      place.release(released_entries, e);
      released = begin;
      released_entries = e;
    }
    if (place[e] == kSkip) {
      append(ChainAccess::successor_entries(into), big->next.data(), big->next.size());
      append(ChainAccess::successor_probs(into), big->prob.data(), big->prob.size());
      ++big;
    } else if (const std::uint64_t end = place[e]; end == begin + 1) {
      for (; ahead < std::min(end + kAhead, stop); ++ahead) counters.prefetch(next[ahead]);
      ChainAccess::add_successor(into, next[begin], 100);  // one occurrence: all of them
      begin = end;
    } else if (end > begin) {
      for (; ahead < std::min(end + kAhead, stop); ++ahead) counters.prefetch(next[ahead]);
      const auto each = [&](auto take) {
        for (std::uint64_t o = begin; o < end; ++o) take(next[o]);
      };
      counters.successors_of(into, end - begin, each);
      begin = end;
    }
    ChainAccess::end_entry(into);
    ChainAccess::derive_entry(into, e - from);
  }
}

// Range t's pairs, read from its buckets piece by piece in text order.
template <class Take>
void each_bucket_pair(const Link& link, std::size_t t, Take take) {
  const std::size_t from = link.ranges.first[t];
  for (std::size_t p = 0; p < link.streams.size(); ++p) {
    const Bytes& in = link.buckets[p * link.ranges.count + t].bytes;
    const std::uint8_t* q = in.data();
    const std::uint8_t* const end = q + in.size();
    while (q != end) {
      const auto a = static_cast<std::uint32_t>(from + detail::take_number(q, end));
      take(a, detail::take_number(q, end));
    }
  }
}

// Range t's pairs grouped from its buckets, which are freed: the thread's
// heap would keep their blocks, which nothing later on the thread fits in.
void group_buckets(Link& link, std::size_t t) {
  // Cleared, though only the first k are read: GCC 12 for Windows takes
  // them for read before they are written.
  std::uint32_t a[IdStream::kBlock] = {}, b[IdStream::kBlock] = {};
  std::size_t k = 0;
  each_bucket_pair(link, t, [&](std::uint32_t x, std::uint32_t y) {
    a[k] = x;
    b[k] = y;
    if (++k == IdStream::kBlock) {
      group_pairs(link.place.data(), link.next.data(), a, b, k);
      k = 0;
    }
  });
  group_pairs(link.place.data(), link.next.data(), a, b, k);
  for (std::size_t p = 0; p < link.streams.size(); ++p) {
    Bytes& bytes = link.buckets[p * link.ranges.count + t].bytes;
    detail::give_back_whole_pages(bytes.data(), bytes.size());
    bytes.clear();
  }
}

// Where the pieces placed their own pairs, each entry's place is where its
// pairs start, and is to be where they end.
void end_places(Link& link, std::size_t t) {
  const std::size_t from = link.ranges.first[t];
  std::uint64_t end = link.ranges.begin[t + 1];
  for (std::size_t e = link.ranges.first[t + 1]; e-- > from;) {
    if (link.place[e] == kSkip) continue;
    const std::uint64_t start = link.place[e];
    link.place[e] = end;
    end = start;
  }
}

}  // namespace

template <class Count>
void link_range(Link& link, std::size_t t, Counters<Count>& counters) {
  const std::size_t from = link.ranges.first[t], to = link.ranges.first[t + 1];
  // The successors of the range's big entries, from pairs that hold all of theirs.
  const auto big_of_range = [&](auto each_pair) {
    for (Big& b : link.big) {
      if (b.entry >= from && b.entry < to) big_successors(b, counters, each_pair);
    }
  };
  if (link.by_pieces) {
    big_of_range([&](auto take) { each_text_pair(link, take); });
    end_places(link, t);
  } else {
    big_of_range([&](auto take) { each_bucket_pair(link, t, take); });
    group_buckets(link, t);
  }
  range_successors(link, link.range_chains[t], from, to, link.ranges.begin[t],
                   link.ranges.begin[t + 1], 0, counters);
}

template <class Count>
void link_whole(Link& link) {
  Counters<Count> counters(link.entries);
  for (Big& b : link.big)
    big_successors(b, counters, [&](auto take) { each_text_pair(link, take); });
  IdStream::each_block_of(link.streams.data(), link.streams.size(),
                          [&](const std::uint32_t* id, std::size_t n) {
                            group_pairs(link.place.data(), link.next.data(), id, id + 1, n - 1);
                          });
  link.interned->whole.clear();
  range_successors(link, *link.chain, 0, link.entries, 0, link.grouped, link.pairs, counters);
}

template void link_range<std::uint8_t>(Link&, std::size_t, Counters<std::uint8_t>&);
template void link_range<std::uint16_t>(Link&, std::size_t, Counters<std::uint16_t>&);
template void link_whole<std::uint8_t>(Link&);
template void link_whole<std::uint32_t>(Link&);

}  // namespace zorvend::build
