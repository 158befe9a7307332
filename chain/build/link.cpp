// Linking: one chain's successors from its interning, its phases' work
// shared out on the build's crew. The chain and the reversed one are linked
// one after the other, each on all the crew's threads: side by side, both
// chains' grouped pairs and range chains would stand at once.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "chain/build/link.h"

namespace zorvend::build {
namespace {

// The ranges taken in turn, each thread's counters its own and freed as
// soon as it is done: held until the last range is, they would stand beside
// the ranges' full chains.
template <class Count>
void link_ranges(Link& link, detail::Crew& crew) {
  using Narrow = std::conditional_t<(sizeof(Count) > 2), std::uint16_t, Count>;
  std::atomic<std::size_t> next{0};
  crew.run(std::min({link.threads, link.ranges.count, crew.size()}), [&](std::size_t) {
    Counters<Narrow> counters(link.entries, true);
    for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < link.ranges.count;) {
      link_range(link, t, counters);
    }
  });
}

}  // namespace

template <class Count>
void link_on(Link& link, detail::Crew& crew) {
  if (link.threads == 1) {
    link_whole<Count>(link);
  } else {
    plan_grouping(link);
    crew.share(link.streams.size(), [&](std::size_t p) { group_piece(link, p); });
    make_range_chains(link);
    link_ranges<Count>(link, crew);
    join(*link.chain, link.range_chains, crew, std::min(link.threads, link.ranges.count));
  }
  link.next = Table<std::uint32_t>();
  link.place = Table<std::uint64_t>();
}

template void link_on<std::uint8_t>(Link&, detail::Crew&);
template void link_on<std::uint32_t>(Link&, detail::Crew&);

}  // namespace zorvend::build
