// Inside the word chain library only, not installed: the numbers the
// library's files share. The largest index of a chain's arrays; the 128-bit
// product of two 64-bit numbers; the LEB128 numbers of gen's streams of
// entries, 7 bits a byte, low ones first, the top bit set on all bytes but
// the last.

#ifndef ZORVEND_CHAIN_NUMBERS_H_
#define ZORVEND_CHAIN_NUMBERS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zorvend::detail {

// Entry and successor positions are 32-bit to halve the arrays; a text would
// need more than 8 GiB to hold that many distinct words or word pairs.
constexpr std::size_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

// The 128-bit product of `a` and `b` as its high and low 64-bit halves.
struct Product {
  std::uint64_t high, low;
};

// The same in four 32 x 32-bit products, in plain standard C++ for every
// compiler (32-bit targets have no 128-bit type).
constexpr Product multiply_in_halves(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow = 0xffffffff;
  const std::uint64_t a0 = a & kLow, a1 = a >> 32, b0 = b & kLow, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & kLow) + (p10 & kLow);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & kLow)};
}

// The product in one multiplication where the compiler has a 128-bit type.
[[gnu::always_inline]] inline Product multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Wide;
  const Wide product = static_cast<Wide>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
  return multiply_in_halves(a, b);
#endif
}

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
