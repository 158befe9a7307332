// Inside the word chain library only: the layout of a chain file, which
// chain/file.h tells in words. The writer and the reader both follow it
// from here: the magic, the versions, the header as it stands in a file,
// the sections' heads, and the checks of a header's sizes made before
// anything is read past it.

#ifndef ZORVEND_CHAIN_FILE_FORMAT_H_
#define ZORVEND_CHAIN_FILE_FORMAT_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "chain/chain.h"

namespace zorvend::file {

inline constexpr char kMagic[8] = {'Z', 'V', 'C', 'H', 'A', 'I', 'N', '\0'};
// The version written; 1 is read as well.
inline constexpr std::uint32_t kVersion = 2;

// The tag of the section that holds the chain's copy index.
inline constexpr char kCopiesTag[4] = {'C', 'P', 'I', 'X'};
// Each section's own tag and length.
inline constexpr std::uint64_t kSectionHead = 12;
// The checksum that ends the file.
inline constexpr std::uint64_t kSumBytes = 8;

// Numbers go to the file little-endian; on a big-endian machine each one is
// turned around on its way.
template <class T>
void to_little(T* values, std::size_t n) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char* b = reinterpret_cast<unsigned char*>(values + i);
      std::reverse(b, b + sizeof(T));
    }
  } else {
    (void)values;
    (void)n;
  }
}

// The header after the magic, as it stands in a file of version 2; version
// 1 ends before `rule`.
struct Header {
  std::uint32_t version;
  std::uint32_t order;
  std::uint64_t entries;
  std::uint64_t successors;
  std::uint64_t word_bytes;
  std::uint8_t rule;
  std::uint8_t by_hand;
  std::uint16_t zero;
  std::uint32_t sections;

  // Turns every number but the version around, where that is needed.
  void swap_to_little() {
    to_little(&order, 1);
    to_little(&entries, 1);
    to_little(&successors, 1);
    to_little(&word_bytes, 1);
    to_little(&zero, 1);
    to_little(&sections, 1);
  }
};
inline constexpr std::size_t kHeaderV1 = 32, kHeaderV2 = 40;
static_assert(offsetof(Header, rule) == kHeaderV1 && sizeof(Header) == kHeaderV2);

// The bytes of the arrays of a chain of these sizes (each below 2^32).
constexpr std::uint64_t array_bytes(std::uint64_t entries, std::uint64_t successors) {
  return 12 * entries + 4 + 5 * successors;
}

// The fewest bytes the chain of a file of this header holds once loaded:
// its arrays and words, and the pick tables' bytes for each entry.
constexpr std::uint64_t loaded_bytes(const Header& header) {
  return array_bytes(header.entries, header.successors) + header.word_bytes + 5 * header.entries;
}

// Refuses `header` (its numbers in this machine's order) with BadChainFile
// unless its marks are known, its sizes fit in the `left` bytes that follow
// it when they are known, and those of a chain made from a text allow such
// a chain: before anything is made of them.
void check_header(const Header& header, std::optional<std::uint64_t> left);

}  // namespace zorvend::file

#endif  // ZORVEND_CHAIN_FILE_FORMAT_H_
