// Inside the word chain library only, not installed: the pick tables of a
// chain's successor lists, and the one struct that reads and writes the
// arrays of chains for the library's own files.

#ifndef ZORVEND_CHAIN_ACCESS_H_
#define ZORVEND_CHAIN_ACCESS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain.h"
#include "chain/numbers.h"
#include "chain/words.h"

namespace zorvend {
namespace detail {

// Successor lists up to this long are picked from by reading their
// percentages; longer ones through their table of bands.
constexpr std::size_t kShortList = 16;

// No draw reaches a percentage total of 101 or more: totals are kept capped there.
constexpr std::uint64_t kTotalCap = 101;

// The percentage total of the successor list `prob`[0, `n`), capped at
// kTotalCap, and for a list longer than kShortList each band a draw can
// land in, given in order to `band(end, position)`: successor d takes the
// draws from max(t, 1) up to t + p - 1, t the percentages before it; past
// 100 no draw reaches.
template <class Band>
std::uint8_t total_and_bands(const std::uint8_t* prob, std::uint32_t n, Band band) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < n && total < kTotalCap; ++i) total += prob[i];
  if (n > kShortList) {
    std::uint64_t t = 0;
    for (std::uint32_t d = 0; d < n && t < kTotalCap; ++d) {
      const std::uint64_t end = std::min(t + prob[d], kTotalCap);
      if (std::max<std::uint64_t>(t, 1) < end) band(static_cast<std::uint8_t>(end), d);
      t += prob[d];
    }
  }
  return static_cast<std::uint8_t>(std::min(total, kTotalCap));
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
    // The successor picked is read right after the pick: its line is fetched
    // while the percentages are read, not after.
    __builtin_prefetch(c.next_.data() + first);
    return pick(c.prob_.data() + first, c.first_[e + 1] - first, c.total_[e],
                c.band_end_.data() + band, c.band_pos_.data() + band, c.band_[e + 1] - band, draw);
  }

  // The entry that successor `d` of entry `e` names.
  static std::uint32_t next(const Chain& chain, std::size_t e, std::size_t d) {
    return chain.next_[chain.first_[e] + d];
  }

  // The arrays of a chain, for gen to write in place.
  static detail::Array<char>& words(Chain& chain) { return chain.words_; }
  static const detail::Array<char>& words(const Chain& chain) { return chain.words_; }
  static detail::Array<std::uint64_t>& word_ends(Chain& chain) { return chain.word_end_; }
  static const detail::Array<std::uint64_t>& word_ends(const Chain& chain) {
    return chain.word_end_;
  }
  static detail::Array<std::uint32_t>& firsts(Chain& chain) { return chain.first_; }
  static detail::Array<std::uint8_t>& totals(Chain& chain) { return chain.total_; }
  static detail::Array<std::uint32_t>& bands(Chain& chain) { return chain.band_; }
  static detail::Array<std::uint8_t>& band_ends(Chain& chain) { return chain.band_end_; }
  static detail::Array<std::uint32_t>& band_positions(Chain& chain) { return chain.band_pos_; }

  // An empty chain of `order` and `rule`, for gen to fill.
  static Chain empty(std::size_t order, WordRule rule) {
    Chain chain;
    chain.order_ = order;
    chain.rule_ = rule;
    return chain;
  }

  // The pick tables of entry `e`, once the entries before it have theirs.
  static void derive_entry(Chain& chain, std::size_t e) { chain.derive_entry(e); }

  // The successors' entries and percentages, for gen to write in place.
  static detail::Array<std::uint32_t>& successor_entries(Chain& chain) { return chain.next_; }
  static detail::Array<std::uint8_t>& successor_probs(Chain& chain) { return chain.prob_; }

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
