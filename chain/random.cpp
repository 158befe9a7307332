#include "chain/random.h"

#include <cassert>
#include <random>

#include "chain/numbers.h"

namespace zorvend {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Xoshiro256 xoshiro256(std::uint64_t seed) {
  // SplitMix64's outputs are distinct for distinct steps, so at most one of
  // the four words is zero.
  Xoshiro256 g;
  for (auto& word : g.s) word = detail::splitmix64(seed);
  return g;
}

std::uint64_t next(Xoshiro256& g) {
  auto& s = g.s;
  const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

std::uint64_t uniform(Xoshiro256& g, std::uint64_t lo, std::uint64_t hi) {
  assert(lo <= hi);
  const std::uint64_t s = hi - lo + 1;  // 0 for the whole 64-bit range
  if (s == 0) return next(g);
  auto m = detail::multiply(next(g), s);
  // Only a low half below s can fall among the 2^64 mod s products that would
  // favour some results, so the division is skipped nearly always.
  if (m.low < s) {
    const std::uint64_t threshold = (0 - s) % s;
    while (m.low < threshold) m = detail::multiply(next(g), s);
  }
  return lo + m.high;
}

Draw random_source() { return seeded_source(detail::system_seed()); }

Draw seeded_source(std::uint64_t seed) {
  return [g = xoshiro256(seed)](std::size_t lo, std::size_t hi) mutable -> std::size_t {
    return static_cast<std::size_t>(uniform(g, lo, hi));
  };
}

namespace detail {

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

std::uint64_t system_seed() {
  std::random_device device;
  return std::uint64_t{device()} << 32 ^ device();
}

}  // namespace detail

}  // namespace zorvend
