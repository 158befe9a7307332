// A seeded random source whose draws are the same on every machine, compiler
// and standard library: xoshiro256** (Blackman and Vigna) seeded through
// SplitMix64, and Lemire's unbiased multiply-and-shift draw for integers in a
// range ("Fast Random Integer Generation in an Interval", 2019).
//
//   zorvend::Draw draw = zorvend::seeded_source(42);
//   std::size_t steps = draw(5, 10);  // the same for seed 42 everywhere

#ifndef ZORVEND_CHAIN_RANDOM_H_
#define ZORVEND_CHAIN_RANDOM_H_

#include <array>
#include <cstdint>

#include "chain/chain.h"

namespace zorvend {

// The state of a xoshiro256** generator. Made by `xoshiro256`, it is never all
// zero (the one state the generator cannot leave).
struct Xoshiro256 {
  std::array<std::uint64_t, 4> s;
};

// The generator for `seed`: its four state words are the first four outputs
// of SplitMix64 started from the state `seed`.
Xoshiro256 xoshiro256(std::uint64_t seed);

// The next 64-bit output of `g`; advances `g` by one step.
std::uint64_t next(Xoshiro256& g);

// A uniform integer from `lo` to `hi`, both included; needs `lo` <= `hi`. With
// s = `hi` - `lo` + 1 it takes an output x and the 128-bit product m = x * s,
// takes a fresh x while the low half of m is below 2^64 mod s, and returns `lo`
// plus the high half of m. The whole 64-bit range (s = 2^64) is x itself. Uses
// exactly one output unless it rejects one.
std::uint64_t uniform(Xoshiro256& g, std::uint64_t lo, std::uint64_t hi);

// A random source for the chain functions that draws with `uniform` from the
// generator for `seed`. Copies carry on the same sequence separately.
Draw seeded_source(std::uint64_t seed);

namespace detail {

// One step of SplitMix64: advances `state` and returns its next output.
std::uint64_t splitmix64(std::uint64_t& state);

// 64 bits the system makes up (std::random_device), for seeds and keys that
// differ from one run to the next: the library's one source of them.
std::uint64_t system_seed();

}  // namespace detail

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_RANDOM_H_
