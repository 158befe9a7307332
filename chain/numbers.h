// Inside the word chain library only, not installed: the LEB128 numbers of
// gen's streams of entries, 7 bits a byte, low ones first, the top bit set on
// all bytes but the last.

#ifndef ZORVEND_CHAIN_NUMBERS_H_
#define ZORVEND_CHAIN_NUMBERS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorvend::detail {

// Writes `v` at `p` a byte at a time and returns its length, 1 to 10.
inline std::size_t put_wide_number(std::uint8_t* p, std::uint64_t v) {
  std::size_t n = 0;
  for (; v >= 0x80; v >>= 7) p[n++] = static_cast<std::uint8_t>(v | 0x80);
  p[n++] = static_cast<std::uint8_t>(v);
  return n;
}

// The number at `p` read a byte at a time, moving `p` past it.
inline std::uint64_t take_wide_number(const std::uint8_t*& p) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint64_t byte = *p++;
    v |= (byte & 0x7f) << shift;
    if (byte < 0x80) return v;
  }
}

// Writes `v` at `p`, which has room for 8 bytes, and returns its length, 1
// to 5. The lengths of consecutive numbers follow no pattern, so on
// little-endian machines the bytes are made without a branch on them and
// stored as one word, bytes past the number's included.
[[gnu::always_inline]] inline std::size_t put_number(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t x = v;
    const auto n = static_cast<unsigned>(std::bit_width(v | 1) + 6) / 7;
    const std::uint64_t groups = (x & 0x7f) | (x << 1 & 0x7f00) | (x << 2 & 0x7f0000) |
                                 (x << 3 & 0x7f000000) | (x << 4 & 0xf00000000);
    const std::uint64_t more = 0x80808080 & ((std::uint64_t{1} << (8 * n - 8)) - 1);
    const std::uint64_t bytes = groups | more;
    std::memcpy(p, &bytes, 8);
    return n;
  } else {
    return put_wide_number(p, v);
  }
}

// The number at `p`, before `end`, moving `p` past it. Where 8 bytes are
// left they are read as one word, and the number's end is found without a
// branch on its bytes.
[[gnu::always_inline]] inline std::uint32_t take_number(const std::uint8_t*& p,
                                                        const std::uint8_t* end) {
  if (std::endian::native == std::endian::little && end - p >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // The number ends at the first byte without its top bit, within 5 bytes.
    const int bits = std::countr_zero(~x & 0x8080808080) + 1;  // 8, 16, ... 40
    x &= (std::uint64_t{1} << bits) - 1;
    p += bits / 8;
    return static_cast<std::uint32_t>((x & 0x7f) | (x >> 1 & 0x3f80) | (x >> 2 & 0x1fc000) |
                                      (x >> 3 & 0xfe00000) | (x >> 4 & 0xf0000000));
  }
  return static_cast<std::uint32_t>(take_wide_number(p));
}

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_NUMBERS_H_
