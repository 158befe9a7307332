// Inside the word chain library only: the hash of a run's bytes that the
// build's tables place runs by, and the comparisons of runs' bytes.

#ifndef ZORVEND_CHAIN_BUILD_WORD_HASH_H_
#define ZORVEND_CHAIN_BUILD_WORD_HASH_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "chain/numbers.h"
#include "chain/random.h"

namespace zorvend::build {

// The 128-bit product of `a` and `b` folded into 64 bits, its halves xored.
inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
  const detail::Product product = detail::multiply(a, b);
  return product.low ^ product.high;
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The keys of the word hash, drawn once a process: without them no text can
// be made whose words all fall on a few places of the table (a product with
// a zero factor, say), which would make building its chain quadratic.
struct HashKeys {
  std::uint64_t k0, k1, k2;
};

inline const HashKeys& hash_keys() {
  static const HashKeys keys{detail::system_seed(), detail::system_seed(), detail::system_seed()};
  return keys;
}

// A fast hash of a word's bytes: short words, the common case, take two
// overlapping loads and one multiplication.
inline std::uint64_t hash_word(std::string_view word, const HashKeys& keys) {
  const auto [k0, k1, k2] = keys;
  const char* p = word.data();
  const std::size_t n = word.size();
  std::uint64_t a = 0, b = 0, state = k0;
  if (n > 16) {
    std::size_t left = n;
    for (; left > 16; left -= 16, p += 16) {
      state = folded_product(load8(p) ^ k1, load8(p + 8) ^ state);
    }
    a = load8(p + left - 16);  // reaches back into bytes already hashed
    b = load8(p + left - 8);
  } else if (n >= 8) {
    a = load8(p);
    b = load8(p + n - 8);
  } else if (n >= 4) {
    a = load4(p);
    b = load4(p + n - 4);
  } else if (n > 0) {
    a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8 |
        static_cast<unsigned char>(p[n - 1]);
  }
  return folded_product(a ^ k1 ^ n, b ^ k2 ^ state);
}

// Whether the `n` bytes at `a` and at `b` are the same; short words, the
// common case, take two overlapping loads each.
[[gnu::always_inline]] inline bool same(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A run of up to 7 bytes as a number, byte i at bits 8i up.
inline std::uint64_t short_run_key(const char* p, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 4) return load4(p) | load4(p + n - 4) << (8 * (n - 4));
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_WORD_HASH_H_
