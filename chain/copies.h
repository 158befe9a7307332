// An index of a text's runs of N + 1 consecutive words that answers, without
// the text, whether a phrase may repeat more than N words of it in a row.
// "No" is certain; "yes" is wrong for about one fresh run in 256.
//
//   const zorvend::CopyIndex index = zorvend::copy_index(text, zorvend::WordRule::blank, 4);
//   if (index.copies(phrase)) walk_again();
//
// Each run of N + 1 words is a 64-bit key: every word's XXH3 64-bit hash
// (xxHash 0.8, seed 0, of its bytes) w_0 ... w_N, folded as w_0 * M^N + w_1 *
// M^(N-1) + ... + w_N modulo 2^64 with M = 0x9E3779B97F4A7C15, then mixed by
// `mix` below and its low 8 bits set to 0. The keys are shared out among 2^b
// shards by their top b bits, a shard for about 2^18 bytes of the text: for
// a text of B bytes (the words joined by single spaces, for an index made
// from words) b is 0 for B <= 2^18, else min(12, bit width of (B - 1) /
// 2^18). In its shard a key stands for the 32 bits below those: h = (k <<
// b) >> 32, which goes into the filter as the 64-bit value h * 2^32; distinct
// keys of one h are one entry, which only adds a little to the false "yes".
//
// Each shard is a binary fuse filter of 8-bit fingerprints and three probes
// of its distinct values. For m of them it has segments of L = 2^e slots, e
// the greatest of 2 ... 17 with m >= T[e] (T[3..17] = 9, 28, 92, 304, 1010,
// 3362, 11193, 37273, 124118, 413310, 1376322, 4583150, 15261887, 50822082,
// 169237530); a capacity of floor(m * F[w] / 1024) slots, w the bit
// width of m (F[1..33] = 5999, 5999, 3448, 2597, 2172, 1917, 1747, 1625,
// 1534, 1463, 1407, 1360, 1322, 1289, 1261, 1237, 1215, 1197, 1180, 1165,
// then 1152); C = max(1, ceil(capacity / L) - 2) segment starts, and (C + 2)
// * L fingerprints in all (none for no keys). A value v with seed s probes
// slots p0 = floor(v * C * L / 2^64), p1 = (p0 + L) xor (g >> 18 & (L - 1))
// and p2 = (p0 + 2L) xor (g & (L - 1)), g = mix(v + s), and stands in the
// filter when the fingerprints there xor to g >> 56. The seed is the first of
// splitmix64's outputs from the state 0 (at most 256 of them) with which the
// construction succeeds; a shard records its place in that list.
//
// The bytes, all numbers little-endian: the magic "ZVCOPIES"; the version
// (4 bytes, 2); N (4 bytes); b (4 bytes); for each shard in order of its top
// bits, its number of distinct values m (4 bytes) and its seed's place (1
// byte, 0 for no values); the shards' fingerprints one shard after another
// (1 byte each); last the XXH64 (seed 0) of everything before it (8 bytes).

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

struct CopyIndexMaker;

// The index of a text's runs of `n() + 1` consecutive words. Nothing changes
// a built index; copies are independent.
class CopyIndex {
 public:
  // The index of no text for `n` 0: it finds no copy anywhere.
  CopyIndex() = default;

  // The index of the runs of `n` + 1 consecutive words of `words`, the text's
  // words in order: the one `copy_index` gives for the words joined by single
  // spaces. On one thread. Throws as `copy_index` does.
  CopyIndex(const Words& words, std::size_t n);

  // Whether some `n() + 1` consecutive words of `phrase` may stand in the
  // text in that order: always when they do, and for about 1 in 256 runs
  // that do not. False for phrases of `n()` words or fewer. Linear in the
  // phrase's length and bytes.
  bool copies(const Words& phrase) const;

  // The longest run of the text a phrase may repeat: runs of n() + 1 words are indexed.
  std::size_t n() const { return n_; }
  // The number of distinct runs indexed (runs of one value in their shard once).
  std::uint64_t keys() const { return keys_; }
  // The number of shards: a power of two.
  std::size_t shards() const { return shards_.size(); }

  // The index as bytes, in the format above; the same bytes on every machine.
  std::string bytes() const;

  // The index whose bytes are `bytes`, checked whole first. Throws
  // BadChainFile (chain/errors.h) with a short reason when they are damaged,
  // cut short or not an index.
  static CopyIndex from_bytes(std::string_view bytes);

 private:
  friend struct CopyIndexMaker;

  // One shard's filter: its fingerprints from `offset` on.
  struct Shard {
    std::uint64_t offset = 0;
    std::uint32_t keys = 0;
    std::uint32_t segment_length = 0;
    std::uint32_t segment_count = 0;
    std::uint8_t seed_place = 0;
    std::uint64_t seed = 0;
  };

  // Where the key of one run is looked for: three bytes of its shard's
  // filter, whose xor is the key's fingerprint when the run is indexed; no
  // `table` in an empty shard.
  struct Look {
    const std::uint8_t* table = nullptr;
    std::uint64_t slot[3] = {};
    std::uint8_t fingerprint = 0;
  };
  Look look(std::uint64_t key) const;

  std::uint32_t n_ = 0;
  std::uint32_t shard_bits_ = 0;
  std::uint64_t keys_ = 0;
  // M^n, which takes a run's first word out of its key.
  std::uint64_t lead_ = 1;
  std::vector<Shard> shards_ = std::vector<Shard>(1);
  std::vector<std::uint8_t> fingerprints_;
};

// The largest N of a copy index that gen_chains builds and a chain file
// holds (zorvend-say's --max-copy takes the same): runs of a million words
// and one.
inline constexpr std::size_t kMaxCopy = 1'000'000;

// The index of the runs of `n` + 1 consecutive words of `text`, cut by
// `rule`, on up to `threads` threads (0: `default_threads()`), the same for
// any number of them: the text is cut and hashed once, in pieces, holding 4
// bytes a run (fewer where runs repeat soon after), then the shards are
// built side by side, each in tables of its own of some 40 bytes a run of
// the shard. Throws std::invalid_argument when `n` is above 2^32 - 2,
// std::bad_alloc when memory runs out, and std::length_error for more than 3
// * 10^9 distinct runs or (only for a text made to defeat the hash) when none
// of the 256 seeds builds a shard.
CopyIndex copy_index(std::string_view text, WordRule rule, std::size_t n, std::size_t threads = 0);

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
