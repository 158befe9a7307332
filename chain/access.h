// Inside the word chain library only, not installed: the cutting of a text
// into words and runs that its files share, and the one struct that reads
// and builds the arrays of chains.

#ifndef ZORVEND_CHAIN_ACCESS_H_
#define ZORVEND_CHAIN_ACCESS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chain/chain.h"

namespace zorvend {
namespace detail {

// Entry and successor positions are 32-bit to halve the arrays; a text would
// need more than 8 GiB to hold that many distinct words or word pairs.
constexpr std::size_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

// Successor lists up to this long are picked from by reading their
// percentages; longer ones through their table of bands.
constexpr std::size_t kShortList = 16;

// No draw reaches a percentage total of 101 or more: totals are kept capped there.
constexpr std::uint64_t kTotalCap = 101;

// The spaces among the 64 bytes at `p`, as the bits of a mask.
inline std::uint64_t spaces_in(const char* p) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= static_cast<std::uint64_t>(
                static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space))))
            << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(p[i] == ' ') << i;
  return mask;
#endif
}

// Cuts `text` at every space, calling `take(word)` for each word in order.
// The spaces are found 64 bytes at a time, most words being short.
template <class Take>
void each_word(std::string_view text, Take take) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t begin = 0;
  const auto cut = [&](std::size_t block, std::uint64_t mask) {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t space = block + static_cast<std::size_t>(__builtin_ctzll(mask));
      take(text.substr(begin, space - begin));
      begin = space + 1;
    }
  };
  std::size_t block = 0;
  for (; block + 64 <= n; block += 64) cut(block, spaces_in(p + block));
  if (block < n) {
    char tail[64] = {};
    std::memcpy(tail, p + block, n - block);
    cut(block, spaces_in(tail) & ((std::uint64_t{1} << (n - block)) - 1));
  }
  take(text.substr(begin));
}

// Calls `take(run)` for each run of `order` consecutive words of `text`, in
// text order: the words with the single spaces between them.
template <class Take>
void each_run(std::string_view text, std::size_t order, Take take) {
  if (order == 1) return each_word(text, take);
  // The starts of the last `order` words, in a ring.
  std::vector<std::size_t> starts(order);
  std::size_t seen = 0;
  each_word(text, [&](std::string_view word) {
    const auto start = static_cast<std::size_t>(word.data() - text.data());
    starts[seen % order] = start;
    ++seen;
    if (seen < order) return;
    const std::size_t first = starts[seen % order];
    take(text.substr(first, start + word.size() - first));
  });
}

}  // namespace detail

// Reads and builds the arrays of chains, for the library's own files.
struct ChainAccess {
  static std::string_view word(const Chain& chain, std::size_t i) {
    const std::uint64_t begin = i == 0 ? 0 : chain.word_end_[i - 1];
    return {chain.words_.data() + begin, static_cast<std::size_t>(chain.word_end_[i] - begin)};
  }

  // The pick over successors with percentages `prob`, their capped total
  // `total`, and for long lists the bands.
  static std::optional<std::size_t> pick(const std::uint8_t* prob, std::size_t size,
                                         std::uint8_t total, const std::uint8_t* band_end,
                                         const std::uint32_t* band_pos, std::size_t bands,
                                         const Draw& draw) {
    if (total < 2) return std::nullopt;
    std::size_t r = draw(1, 100);
    while (r >= total) r = draw(1, 100);  // no band takes it: draw again
    if (size <= detail::kShortList) {
      std::size_t t = 0;
      for (std::size_t d = 0;; ++d) {
        t += prob[d];
        if (r < t) return d;
      }
    }
    const std::uint8_t* band = std::upper_bound(band_end, band_end + bands, r);
    return band_pos[band - band_end];
  }

  static std::optional<std::size_t> pick(const Successors& s, const Draw& draw) {
    return pick(s.prob_, s.size_, s.total_, s.band_end_, s.band_pos_, s.bands_, draw);
  }

  static std::optional<std::size_t> pick(const Chain& c, std::size_t e, const Draw& draw) {
    const std::uint32_t first = c.first_[e];
    const std::uint32_t band = c.band_[e];
    return pick(c.prob_.data() + first, c.first_[e + 1] - first, c.total_[e],
                c.band_end_.data() + band, c.band_pos_.data() + band, c.band_[e + 1] - band, draw);
  }

  static std::optional<Words> say(const Chain& chain, std::size_t length, const Draw& draw) {
    if (chain.empty()) return std::nullopt;
    Words words;
    words.reserve(std::min<std::size_t>(length, 63) + chain.order_);
    std::size_t e = draw(0, chain.size() - 1);
    // The start run's words, then the last word of each run stepped to.
    if (chain.order_ == 1) {
      words.push_back(word(chain, e));
    } else {
      detail::each_word(word(chain, e), [&](std::string_view w) { words.push_back(w); });
    }
    for (std::size_t step = 0; step < length; ++step) {
      const auto picked = pick(chain, e, draw);
      if (!picked) return std::nullopt;
      e = chain.next_[chain.first_[e] + *picked];
      const std::string_view run = word(chain, e);
      words.push_back(chain.order_ == 1 ? run : run.substr(run.rfind(' ') + 1));
    }
    return words;
  }

  // The chain of `text` of order `order`, counting with `Count` where it
  // fits, on up to `threads` threads (0: every usable core) for pieces of at
  // least `piece_bytes` (0: gen's own size) (gen.cpp).
  template <class Count>
  static Chain build(std::string_view text, std::size_t order, std::size_t threads,
                     std::size_t piece_bytes);

  // gen's passes 2 and 3: the successors of every entry of `chain`, whose
  // words are in place, from the entries of the text's runs in `interned`,
  // on up to `threads` threads of `least_pairs` pairs or more (gen.cpp).
  template <class Count, class Interned>
  static void link(Chain& chain, Interned& interned, std::size_t threads,
                   std::uint64_t least_pairs);

  // `chain`'s successors and pick tables: those of `parts`, one after the
  // other, each part made for a range of entries as a chain of its own.
  static void join(Chain& chain, std::vector<Chain>& parts);

  static void add_successor(Chain& chain, std::uint32_t entry, int prob) {
    chain.next_.push_back(entry);
    chain.prob_.push_back(static_cast<std::uint8_t>(prob));
  }

  static void end_entry(Chain& chain) {
    if (chain.next_.size() > detail::kMaxIndex) throw std::length_error("gen: too many word pairs");
    chain.first_.push_back(static_cast<std::uint32_t>(chain.next_.size()));
  }
};

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_ACCESS_H_
