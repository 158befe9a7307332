// The seeded random source: the generator's published sequence, the bounded
// draw against a plain 128-bit form, its range edges, and its lack of bias.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/numbers.h"
#include "chain/random.h"

namespace zorvend {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

__extension__ typedef unsigned __int128 U128;

// The bounded draw in its plain form: the threshold always worked out, the
// product taken by the compiler's 128-bit type.
std::uint64_t plain_uniform(Xoshiro256& g, std::uint64_t lo, std::uint64_t hi) {
  const U128 range = U128(hi - lo) + 1;
  if (range == U128(1) << 64) return next(g);
  const auto s = static_cast<std::uint64_t>(range);
  const std::uint64_t threshold = static_cast<std::uint64_t>((U128(1) << 64) % s);
  for (;;) {
    const U128 m = U128(next(g)) * s;
    if (static_cast<std::uint64_t>(m) >= threshold) return lo + static_cast<std::uint64_t>(m >> 64);
  }
}

// SplitMix64 from 0 starts with its often quoted e220a8397b1dcdaf; the outputs
// of xoshiro256** were worked out by a separate implementation of both.
TEST(Random, SplitMix64AndXoshiro256StarStarGiveTheirKnownSequences) {
  std::uint64_t state = 0;
  EXPECT_EQ(detail::splitmix64(state), 0xe220a8397b1dcdafu);
  EXPECT_EQ(detail::splitmix64(state), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(state, 2 * 0x9e3779b97f4a7c15u);

  const struct {
    std::uint64_t seed;
    std::array<std::uint64_t, 4> outputs;
  } cases[] = {
      {0, {0x99ec5f36cb75f2b4u, 0xbf6e1f784956452au, 0x1a5f849d4933e6e0u, 0x6aa594f1262d2d2cu}},
      {1,
       {12966619160104079557u, 9600361134598540522u, 10590380919521690900u, 7218738570589545383u}},
      {kMax, {0x8f5520d52a7ead08u, 0xc476a018caa1802du, 0x81de31c0d260469eu, 0xbf658d7e065f3c2fu}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Xoshiro256 g = xoshiro256(c.seed);
    std::array<std::uint64_t, 4> got;
    for (auto& x : got) x = next(g);
    EXPECT_EQ(got, c.outputs);
  }
}

TEST(Random, MultiplyGivesBothHalvesOfTheProduct) {
  const std::uint64_t values[] = {
      0, 1, 2, 0xffffffff, 0x100000000, 0x123456789abcdef0, 0x8000000000000000, kMax - 1, kMax};
  for (const auto a : values) {
    for (const auto b : values) {
      SCOPED_TRACE(testing::Message() << a << " * " << b);
      const U128 m = U128(a) * b;
      const auto p = detail::multiply_in_halves(a, b);
      EXPECT_EQ(p.high, static_cast<std::uint64_t>(m >> 64));
      EXPECT_EQ(p.low, static_cast<std::uint64_t>(m));
    }
  }
}

TEST(Random, UniformMatchesThePlainFormDrawForDraw) {
  // Ranges small and huge, those that reject a quarter or nearly half of all
  // outputs, the whole range and a single value at either end.
  const struct {
    std::uint64_t lo, hi;
  } cases[] = {
      {0, 0},          {5, 5},
      {kMax, kMax},    {0, 1},
      {1, 100},        {5, 10},
      {0, 9},          {0, kMax},
      {1, kMax},       {0, kMax - 1},
      {0, kMax / 2},   {kMax / 2, kMax},
      {0, 3ull << 62}, {7, (3ull << 62) + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    Xoshiro256 fast = xoshiro256(c.hi), plain = fast;
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t r = uniform(fast, c.lo, c.hi);
      ASSERT_EQ(r, plain_uniform(plain, c.lo, c.hi)) << "draw " << i;
      ASSERT_TRUE(c.lo <= r && r <= c.hi) << r;
    }
    EXPECT_EQ(fast.s, plain.s);  // the same outputs used up, rejections included
  }
}

TEST(Random, UniformUsesOneOutputPerDrawUnlessItRejects) {
  // A single value, and the whole range, take exactly one output each and
  // return lo and the output itself.
  Xoshiro256 g = xoshiro256(3), outputs = g;
  for (int i = 0; i < 100; ++i) {
    next(outputs);
    EXPECT_EQ(uniform(g, 42, 42), 42u);
    EXPECT_EQ(g.s, outputs.s);
    const std::uint64_t x = next(outputs);
    EXPECT_EQ(uniform(g, 0, kMax), x);
  }
}

TEST(Random, SmallRangesReachEveryValueEvenly) {
  const struct {
    std::uint64_t lo, hi;
  } cases[] = {{0, 1}, {1, 6}, {5, 10}, {1, 100}, {kMax - 2, kMax}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    const std::size_t n = c.hi - c.lo + 1;
    std::vector<int> counts(n, 0);
    Xoshiro256 g = xoshiro256(c.lo + 17);
    const int per_value = 2000;
    for (std::size_t i = 0; i < n * per_value; ++i) ++counts[uniform(g, c.lo, c.hi) - c.lo];
    // About 4.5 standard deviations either side: no fixed seed fails it by chance.
    for (std::size_t v = 0; v < n; ++v) {
      EXPECT_NEAR(counts[v], per_value, 200) << "value " << c.lo + v;
    }
  }
}

TEST(Random, UniformIsUnbiasedWhereAPlainMultiplyWouldBeBiased) {
  // For s = 3 * 2^62 a multiply-and-shift without rejection gives results
  // divisible by 3 twice the weight of the others (1/2, 1/4, 1/4); rejecting
  // the low halves below 2^64 mod s evens them out to a third each.
  const std::uint64_t hi = (3ull << 62) - 1;
  Xoshiro256 g = xoshiro256(2019);
  std::array<int, 3> counts{};
  const int draws = 30000;
  for (int i = 0; i < draws; ++i) ++counts[uniform(g, 0, hi) % 3];
  for (const int count : counts) EXPECT_NEAR(count, draws / 3, 400);
}

TEST(Random, SeededSourceDrawsFromItsGenerator) {
  const Draw draw = seeded_source(99);
  Xoshiro256 g = xoshiro256(99);
  for (int i = 0; i < 50; ++i) {
    const std::size_t lo = static_cast<std::size_t>(i), hi = lo * 3 + 2;
    EXPECT_EQ(draw(lo, hi), uniform(g, lo, hi));
  }
  // A copy carries on the same sequence on its own.
  Draw copy = draw;
  EXPECT_EQ(copy(0, 1000000), draw(0, 1000000));
}

}  // namespace
}  // namespace zorvend
