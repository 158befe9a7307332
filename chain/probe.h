// Inside the word chain library only, not installed: the one probe of its
// open-addressing tables, whose slots are numbers with 0 for a free slot.

#ifndef ZORVEND_CHAIN_PROBE_H_
#define ZORVEND_CHAIN_PROBE_H_

#include <cstddef>
#include <cstdint>

namespace zorvend::detail {

// The place, from `hash`'s own on in steps of one, of the first slot that
// is free or that `is_key(slot)` takes for the key looked for, in a table
// of a power-of-two size `mask` + 1 that is never full. The caller tells a
// free slot (0) from a found one.
template <class Slot, class IsKey>
[[gnu::always_inline]] inline std::size_t probe(const Slot* slots, std::size_t mask,
                                                std::uint64_t hash, IsKey is_key) {
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  while (slots[i] != 0 && !is_key(slots[i])) i = (i + 1) & mask;
  return i;
}

// The first free slot from `hash`'s own on, for a key known to be new.
template <class Slot>
[[gnu::always_inline]] inline std::size_t free_slot(const Slot* slots, std::size_t mask,
                                                    std::uint64_t hash) {
  return probe(slots, mask, hash, [](Slot) { return false; });
}

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_PROBE_H_
