// Linking: the successors of one chain, or of two side by side (the chain and
// the reversed one), their phases' work shared out together on one crew, so
// that each chain's slowest thread at a step is waited for with the other's
// work in the gaps, on no more threads than the crew has.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "chain/build/link.h"

namespace zorvend::build {
namespace {

// The links on threads, and the others, each on one thread.
struct Split {
  std::vector<Link*> threaded, alone;
};

Split split_links(std::vector<Link>& links) {
  Split s;
  for (Link& link : links) (link.threads > 1 ? s.threaded : s.alone).push_back(&link);
  return s;
}

// One item of a phase's work shared out over several links: link `link`'s
// item `i`.
struct Item {
  Link* link;
  std::size_t i;
};

template <class Count>
void group_all(const Split& s, detail::Crew& crew) {
  std::vector<Item> items;
  for (Link* link : s.threaded) {
    plan_grouping(*link);
    for (std::size_t p = 0; p < link->streams.size(); ++p) items.push_back({link, p});
  }
  for (Link* link : s.alone) items.push_back({link, 0});
  crew.share(items.size(), [&](std::size_t k) {
    Link& link = *items[k].link;
    if (link.threads > 1) return group_piece(link, items[k].i);
    link_whole<Count>(link);
  });
}

// Each thread's counters are its own and freed as soon as it is done: held
// until the last range is, they would stand beside the ranges' full chains. One
// thread's counters serve both chains, which have as many entries.
template <class Count>
void link_ranges(const Split& s, detail::Crew& crew) {
  using Narrow = std::conditional_t<(sizeof(Count) > 2), std::uint16_t, Count>;
  std::vector<Item> items;
  std::size_t entries = 0, threads = 1;
  for (Link* link : s.threaded) {
    for (std::size_t t = 0; t < link->ranges.count; ++t) items.push_back({link, t});
    entries = std::max(entries, link->entries);
    threads = std::max(threads, std::min(link->threads, link->ranges.count));
  }
  std::atomic<std::size_t> next{0};
  crew.run(std::min(threads, crew.size()), [&](std::size_t) {
    Counters<Narrow> counters(entries, true);
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < items.size();) {
      link_range(*items[k].link, items[k].i, counters);
    }
  });
}

}  // namespace

template <class Count>
void link_all(std::vector<Link>& links, detail::Crew& crew) {
  const Split s = split_links(links);
  if (s.threaded.empty() && s.alone.size() == 1) {
    link_whole<Count>(*s.alone[0]);  // on the caller's thread, as a small text's
  } else {
    group_all<Count>(s, crew);
    for (Link* link : s.threaded) make_range_chains(*link);
    link_ranges<Count>(s, crew);
    for (Link* link : s.threaded) {
      join(*link->chain, link->range_chains, crew, std::min(link->threads, link->ranges.count));
    }
  }
  for (Link& link : links) {
    link.next = Table<std::uint32_t>();
    link.place = Table<std::uint64_t>();
  }
}

template void link_all<std::uint8_t>(std::vector<Link>&, detail::Crew&);
template void link_all<std::uint32_t>(std::vector<Link>&, detail::Crew&);

}  // namespace zorvend::build
