// Inside the word chain library only, not installed: the filter that each
// shard of a copy index is (a binary fuse filter of 8-bit fingerprints), its
// layout, a key's three slots, and its construction by peeling.

#ifndef ZORVEND_CHAIN_COPIES_FILTER_H_
#define ZORVEND_CHAIN_COPIES_FILTER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chain/copies.h"
#include "chain/numbers.h"

namespace zorvend::filter {

// Seeds tried before the construction gives up: for distinct keys each try
// fails with a chance well below a half, so the 256th is never reached.
constexpr std::size_t kSeeds = 256;

// The i-th seed (from 0) of the schedule: splitmix64's outputs from state 0.
std::array<std::uint64_t, kSeeds> seed_schedule();

// The segment length and the number of segment starts for `keys` keys.
struct Layout {
  std::uint32_t segment_length = 0;
  std::uint32_t segment_count = 0;
  std::uint64_t slots() const {
    return (std::uint64_t{segment_count} + 2) * segment_length * (segment_length != 0);
  }
};

// The layout of a filter of `keys` keys.
Layout layout_for(std::uint64_t keys);

// The high half of the 128-bit product of `a` and `b`: the cheapest fair map
// of a hash onto a range.
inline std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
  return detail::multiply(a, b).high;
}

// A key's three slots and its fingerprint, for one seed and layout.
struct Slots {
  std::uint64_t slot[3];
  std::uint8_t fingerprint;
};

inline Slots slots_of(std::uint64_t key, std::uint64_t seed, std::uint64_t length,
                      std::uint64_t span) {
  const std::uint64_t g = detail::mix(key + seed);
  const std::uint64_t p0 = high_product(key, span);
  const std::uint64_t mask = length - 1;
  return {{p0, (p0 + length) ^ ((g >> 18) & mask), (p0 + 2 * length) ^ (g & mask)},
          static_cast<std::uint8_t>(g >> 56)};
}

// Moves the distinct values of `values[0, size)` to its front, through a
// table at most two thirds full (`table`, grown as needed), and returns
// their number. 0 marks a free place, so the value 0 is kept apart.
std::size_t keep_distinct(std::uint32_t* values, std::size_t size,
                          std::vector<std::uint32_t>& table);

// A worker's tables for one shard at a time.
struct Tables {
  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> table;  // for clearing repeats, then the slots' xors
  std::vector<std::uint8_t> counts;
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> pending;

  // Room for shards of up to `most` values, taken once: tables that grew
  // shard by shard would each be mapped again.
  void reserve(std::size_t most);
};

// One try at the filter of the `size` distinct `values` with `seed`: peels
// the values off slots they hold alone, then sets each one's fingerprint in
// `fingerprints` in the reverse order. False when some cannot be peeled.
// Each slot holds the xor of its values (in the table the values were
// cleared of repeats through, done with) and their count.
bool try_build(const std::uint32_t* values, std::size_t size, std::uint64_t seed,
               const Layout& layout, Tables& w, std::uint8_t* fingerprints);

}  // namespace zorvend::filter

#endif  // ZORVEND_CHAIN_COPIES_FILTER_H_
