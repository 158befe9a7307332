// Inside the word chain library only: a successor's percentage, 100 / m * c
// in double precision rounded half to even, worked in integers so that no
// compiler flag changes it.

#ifndef ZORVEND_CHAIN_BUILD_PERCENT_H_
#define ZORVEND_CHAIN_BUILD_PERCENT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvend::build {

// 128-bit products and quotients; __extension__ keeps -Wpedantic quiet about them.
__extension__ typedef unsigned __int128 u128;

inline int bit_length(u128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const auto low = static_cast<std::uint64_t>(v);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// `v` / 2^`shift` rounded to the nearest integer, halves to even (shift < 128).
inline u128 shift_round(u128 v, int shift) {
  if (shift <= 0) return v;
  const u128 one = 1;
  const u128 kept = v >> shift;
  const u128 rest = v & ((one << shift) - 1);
  const u128 half = one << (shift - 1);
  return kept + (rest > half || (rest == half && (kept & 1) != 0));
}

// The double nearest to 100 / m, as mantissa * 2^-shift with a mantissa of 53 bits.
struct Quotient {
  std::uint64_t mantissa = 0;
  int shift = 0;
};

inline Quotient quotient(std::uint64_t m) {
  // 100 * 2^shift / m has 53 or 54 bits for this shift; keep 53, rounded to
  // nearest with ties to even, as a division in double precision rounds.
  int shift = 46 + bit_length(m);
  const u128 scaled = static_cast<u128>(100) << shift;
  u128 q = scaled / m;
  u128 rest = scaled % m;
  if (bit_length(q) > 53) {
    rest += (q & 1) * m;  // the dropped bit, back into the remainder (as a fraction of 2m)
    q >>= 1;
    --shift;
    const u128 twice = static_cast<u128>(m) * 2;
    q += rest * 2 > twice || (rest * 2 == twice && (q & 1) != 0);
  } else {
    q += rest * 2 > m || (rest * 2 == m && (q & 1) != 0);
  }
  if (bit_length(q) > 53) {  // rounded up to 2^53
    q >>= 1;
    --shift;
  }
  return {static_cast<std::uint64_t>(q), shift};
}

// The percentage of `count` with the quotient 100 / m: the product rounded to
// double precision, then to the nearest integer, halves to even.
inline int percent_of(Quotient q, std::uint64_t count) {
  if (count < 2048) {  // the product fits in 64 bits: the same steps, cheaper
    std::uint64_t product = q.mantissa * count;
    int shift = q.shift;
    if (const int extra = 11 - __builtin_clzll(product); extra > 0) {
      const std::uint64_t kept = product >> extra,
                          rest = product & ((std::uint64_t{1} << extra) - 1);
      const std::uint64_t half = std::uint64_t{1} << (extra - 1);
      product = kept + (rest > half || (rest == half && (kept & 1) != 0));
      shift -= extra;
    }
    return static_cast<int>(shift_round(product, shift));
  }
  u128 product = static_cast<u128>(q.mantissa) * count;
  int shift = q.shift;
  if (const int extra = bit_length(product) - 53; extra > 0) {
    product = shift_round(product, extra);
    shift -= extra;
  }
  if (shift < 0) return static_cast<int>(product << -shift);  // never for counts up to m
  return static_cast<int>(shift_round(product, shift));
}

// Quotients of the common small totals, worked out once each per build.
class Quotients {
 public:
  Quotient operator()(std::uint64_t m) {
    if (m >= small_.size()) return quotient(m);
    if (small_[m].mantissa == 0) small_[m] = quotient(m);
    return small_[m];
  }

 private:
  std::array<Quotient, 1024> small_{};
};

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_PERCENT_H_
