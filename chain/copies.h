// An index of a text's runs of N + 1 consecutive words that answers, without
// the text, whether a phrase may repeat more than N words of it in a row.
// "No" is certain; "yes" is wrong for about one fresh run in 256.
//
//   zorvend::CopyIndexBuilder builder(4);
//   for (std::string_view word : words_of_text) builder.add(word);
//   const zorvend::CopyIndex index = std::move(builder).build();
//   if (index.copies(phrase)) walk_again();
//
// Each run of N + 1 words is a 64-bit key: every word's XXH3 64-bit hash
// (xxHash 0.8, seed 0, of its bytes) w_0 ... w_N, folded as w_0 * M^N + w_1 *
// M^(N-1) + ... + w_N modulo 2^64 with M = 0x9E3779B97F4A7C15, then mixed by
// `mix` below and its low 8 bits set to 0. The distinct keys go into a binary
// fuse filter of 8-bit fingerprints and three probes. For m keys it has
// segments of L = 2^e slots, e the greatest of 2 ... 18 with m >= T[e]
// (T[3..18] = 3, 9, 28, 92, 304, 1010, 3362, 11193, 37273, 124118, 413310,
// 1376322, 4583150, 15261887, 50822082, 169237530); a capacity of floor(m *
// F[b] / 1024) slots, b the bit width of m (F[1..33] = 5999, 5999, 3448, 2597,
// 2172, 1917, 1747, 1625, 1534, 1463, 1407, 1360, 1322, 1289, 1261, 1237, 1215,
// 1197, 1180, 1165, then 1152); C = max(1, ceil(capacity / L) - 2) segment
// starts, and (C + 2) * L fingerprints in all (none for no keys). A key k with
// seed s probes slots p0 = floor(k * C * L / 2^64), p1 = (p0 + L) xor (g >> 18
// & (L - 1)) and p2 = (p0 + 2L) xor (g & (L - 1)), g = mix(k + s), and stands
// in the filter when the fingerprints there xor to g >> 56. The seed is the
// first of splitmix64's outputs from the state 0 (at most 256 of them) with
// which the construction succeeds.
//
// The bytes, all numbers little-endian: the magic "ZVCOPIES"; the version
// (4 bytes, 1); N (4 bytes); the number of keys m (8 bytes); the seed (8
// bytes); L (4 bytes); C (4 bytes); the number of fingerprints (8 bytes);
// the fingerprints (1 byte each); last the XXH64 (seed 0) of everything
// before it (8 bytes). With no keys, the seed, L, C and the count are 0.

#ifndef ZORVEND_CHAIN_COPIES_H_
#define ZORVEND_CHAIN_COPIES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain.h"

namespace zorvend {

// The index of a text's runs of `n() + 1` consecutive words. Nothing changes
// a built index; copies are independent.
class CopyIndex {
 public:
  // The index of no text for `n` 0: it finds no copy anywhere.
  CopyIndex() = default;

  // The index of the runs of `n` + 1 consecutive words of `words`, the text's
  // words in order. Throws std::invalid_argument when `n` is above 2^32 - 2.
  CopyIndex(const Words& words, std::size_t n);

  // Whether some `n() + 1` consecutive words of `phrase` may stand in the
  // text in that order: always when they do, and for about 1 in 256 runs
  // that do not. False for phrases of `n()` words or fewer. Linear in the
  // phrase's length and bytes.
  bool copies(const Words& phrase) const;

  // The longest run of the text a phrase may repeat: runs of n() + 1 words are indexed.
  std::size_t n() const { return n_; }
  // The number of distinct runs indexed.
  std::uint64_t keys() const { return keys_; }

  // The index as bytes, in the format above; the same bytes on every machine.
  std::string bytes() const;

  // The index whose bytes are `bytes`, checked whole first. Throws
  // BadChainFile (chain/file.h) with a short reason when they are damaged,
  // cut short or not an index.
  static CopyIndex from_bytes(std::string_view bytes);

 private:
  friend class CopyIndexBuilder;

  // Whether the key of one run stands in the filter.
  bool holds(std::uint64_t key) const;

  std::uint32_t n_ = 0;
  std::uint64_t keys_ = 0;
  std::uint64_t seed_ = 0;
  std::uint32_t segment_length_ = 0;
  std::uint32_t segment_count_ = 0;
  // M^n, which takes a run's first word out of its key.
  std::uint64_t lead_ = 1;
  std::vector<std::uint8_t> fingerprints_;
};

// Builds a CopyIndex from a text's words given one at a time, so that it can
// ride along any pass that cuts the text. Keeps 8 bytes a word until `build`
// (fewer where runs repeat soon after).
// Nothing in it depends on a chain: it can be built in a thread of its own.
class CopyIndexBuilder {
 public:
  // A builder for runs of `n` + 1 words. Throws std::invalid_argument when
  // `n` is above 2^32 - 2.
  explicit CopyIndexBuilder(std::size_t n);

  // Makes room for the keys of `words` words, when their number is known or
  // bounded (a text of B bytes cut at runs of white space has at most
  // B / 2 + 1 words): the keys are then never moved as they grow.
  void reserve(std::size_t words) { keys_.reserve(words); }

  // Takes the text's next word.
  void add(std::string_view word);

  // The index of the words taken. Linear in their number; needs about 14 bytes
  // a distinct run on top of the 8 a word. Throws std::bad_alloc when memory
  // runs out, and std::length_error for more than 3 * 10^9 distinct runs or
  // (only for a text made to defeat the hash) when none of the 256 seeds builds
  // the filter.
  CopyIndex build() &&;

 private:
  std::uint32_t n_;
  std::uint64_t lead_;
  // The hashes of the last n + 1 words, in a ring, and their folded key.
  std::vector<std::uint64_t> ring_;
  std::size_t at_ = 0;
  std::uint64_t fold_ = 0;
  std::vector<std::uint64_t> keys_;
  // The keys kept lately, by their low bits above the free byte.
  std::array<std::uint64_t, 64> recent_;
};

namespace detail {

// A bijective mix of 64 bits (MurmurHash3's finalizer): x ^= x >> 33,
// x *= 0xFF51AFD7ED558CCD, x ^= x >> 33, x *= 0xC4CEB9FE1A85EC53, x ^= x >> 33.
std::uint64_t mix(std::uint64_t x);

// The hash of one word: its XXH3 64-bit hash with seed 0.
std::uint64_t word_hash(std::string_view word);

// The key of the run `words` (one or more words).
std::uint64_t run_key(const Words& words);

}  // namespace detail

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_COPIES_H_
