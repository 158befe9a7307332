// Join: the chains of the ranges of entries copied one after the other into
// the chain, a range a thread, each range's successor and band positions
// moved by those of the ranges before it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "chain/access.h"
#include "chain/build/buffers.h"
#include "chain/build/link.h"
#include "chain/numbers.h"
#include "chain/sys/memory.h"

namespace zorvend::build {
namespace {

// A range's pages go back to the system a few at a time as they are copied,
// whatever the heap does with the blocks: the chain and the ranges' never hold
// much more memory together than the chain alone.
template <class Values>
void move_into(typename Values::value_type* to, Values& from) {
  constexpr std::size_t kStep = (std::size_t{1} << 20) / sizeof(from[0]);
  for (std::size_t i = 0; i < from.size(); i += kStep) {
    const std::size_t n = std::min(kStep, from.size() - i);
    std::memcpy(to + i, from.data() + i, n * sizeof(from[0]));
    detail::give_back_whole_pages(from.data() + i, n * sizeof(from[0]));
  }
  Values().swap(from);
}

// Where each range's successors, bands and entries start in the chain's, and
// the ends of all.
struct RangeStarts {
  std::vector<std::uint64_t> successor{0}, band{0}, entry{0};
};

RangeStarts range_starts(std::vector<Chain>& ranges) {
  RangeStarts at;
  for (Chain& range : ranges) {
    at.successor.push_back(at.successor.back() + ChainAccess::successor_entries(range).size());
    at.band.push_back(at.band.back() + ChainAccess::band_ends(range).size());
    at.entry.push_back(at.entry.back() + ChainAccess::totals(range).size());
  }
  if (at.successor.back() > detail::kMaxIndex) throw std::length_error("gen: too many word pairs");
  if (at.band.back() > detail::kMaxIndex) throw std::length_error("Chain: too many bands");
  return at;
}

// Range i's chain moved into its place in `chain`.
void move_range(Chain& chain, Chain& range, std::size_t i, const RangeStarts& at) {
  using A = ChainAccess;
  move_into(A::successor_entries(chain).data() + at.successor[i], A::successor_entries(range));
  move_into(A::successor_probs(chain).data() + at.successor[i], A::successor_probs(range));
  move_into(A::totals(chain).data() + at.entry[i], A::totals(range));
  const detail::Array<std::uint32_t>& first = A::firsts(range);
  const detail::Array<std::uint32_t>& band = A::bands(range);
  for (std::size_t e = 1; e < first.size(); ++e) {
    A::firsts(chain)[at.entry[i] + e] = first[e] + static_cast<std::uint32_t>(at.successor[i]);
    A::bands(chain)[at.entry[i] + e] = band[e] + static_cast<std::uint32_t>(at.band[i]);
  }
  move_into(A::band_ends(chain).data() + at.band[i], A::band_ends(range));
  move_into(A::band_positions(chain).data() + at.band[i], A::band_positions(range));
  range = Chain();
}

}  // namespace

void join(Chain& chain, std::vector<Chain>& ranges, detail::Crew& crew, std::size_t threads) {
  const RangeStarts at = range_starts(ranges);
  // Room taken whole and not cleared: each range's chain is copied into its place by
  // the thread that takes it.
  resize_huge(ChainAccess::successor_entries(chain), at.successor.back());
  resize_huge(ChainAccess::successor_probs(chain), at.successor.back());
  resize_huge(ChainAccess::firsts(chain), at.entry.back() + 1);
  resize_huge(ChainAccess::totals(chain), at.entry.back());
  resize_huge(ChainAccess::bands(chain), at.entry.back() + 1);
  resize_huge(ChainAccess::band_ends(chain), at.band.back());
  resize_huge(ChainAccess::band_positions(chain), at.band.back());
  crew.share(
      ranges.size(), [&](std::size_t i) { move_range(chain, ranges[i], i, at); }, threads);
}

}  // namespace zorvend::build
