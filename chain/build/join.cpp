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
#include "chain/memory.h"
#include "chain/numbers.h"

namespace zorvend::build {
namespace {

// A part's pages go back to the system a few at a time as they are copied,
// whatever the heap does with the blocks: the chain and the parts never hold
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

// Where each part's successors, bands and entries start in the chain's, and
// the ends of all.
struct PartStarts {
  std::vector<std::uint64_t> successor{0}, band{0}, entry{0};
};

PartStarts part_starts(std::vector<Chain>& parts) {
  PartStarts at;
  for (Chain& part : parts) {
    at.successor.push_back(at.successor.back() + ChainAccess::successor_entries(part).size());
    at.band.push_back(at.band.back() + ChainAccess::band_ends(part).size());
    at.entry.push_back(at.entry.back() + ChainAccess::totals(part).size());
  }
  if (at.successor.back() > detail::kMaxIndex) throw std::length_error("gen: too many word pairs");
  if (at.band.back() > detail::kMaxIndex) throw std::length_error("Chain: too many bands");
  return at;
}

// Part i moved into its place in `chain`.
void move_part(Chain& chain, Chain& part, std::size_t i, const PartStarts& at) {
  using A = ChainAccess;
  move_into(A::successor_entries(chain).data() + at.successor[i], A::successor_entries(part));
  move_into(A::successor_probs(chain).data() + at.successor[i], A::successor_probs(part));
  move_into(A::totals(chain).data() + at.entry[i], A::totals(part));
  const detail::Array<std::uint32_t>& first = A::firsts(part);
  const detail::Array<std::uint32_t>& band = A::bands(part);
  for (std::size_t e = 1; e < first.size(); ++e) {
    A::firsts(chain)[at.entry[i] + e] = first[e] + static_cast<std::uint32_t>(at.successor[i]);
    A::bands(chain)[at.entry[i] + e] = band[e] + static_cast<std::uint32_t>(at.band[i]);
  }
  move_into(A::band_ends(chain).data() + at.band[i], A::band_ends(part));
  move_into(A::band_positions(chain).data() + at.band[i], A::band_positions(part));
  part = Chain();
}

}  // namespace

void join(Chain& chain, std::vector<Chain>& parts, detail::Crew& crew, std::size_t threads) {
  const PartStarts at = part_starts(parts);
  // Room taken whole and not cleared: each part is copied into its place by
  // the thread that takes it.
  resize_huge(ChainAccess::successor_entries(chain), at.successor.back());
  resize_huge(ChainAccess::successor_probs(chain), at.successor.back());
  resize_huge(ChainAccess::firsts(chain), at.entry.back() + 1);
  resize_huge(ChainAccess::totals(chain), at.entry.back());
  resize_huge(ChainAccess::bands(chain), at.entry.back() + 1);
  resize_huge(ChainAccess::band_ends(chain), at.band.back());
  resize_huge(ChainAccess::band_positions(chain), at.band.back());
  crew.share(
      parts.size(), [&](std::size_t i) { move_part(chain, parts[i], i, at); }, threads);
}

}  // namespace zorvend::build
