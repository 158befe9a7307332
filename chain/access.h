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
#include <string>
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

// The bytes of the blank rule's one-byte white space among the 64 bytes at
// `p` (0x09 to 0x0D and 0x20), as the bits of a mask; in `leads`, the bytes
// that may start one of its characters of two or three bytes (C2, E1 to E3).
inline std::uint64_t blanks_in(const char* p, std::uint64_t& leads) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4);
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xc2));
  const __m128i e1 = _mm_set1_epi8(static_cast<char>(0xe1)), two = _mm_set1_epi8(2);
  // b - lo <= span, unsigned: the bytes from lo to lo + span.
  const auto within = [](__m128i b, __m128i lo, __m128i span) {
    const __m128i d = _mm_sub_epi8(b, lo);
    return _mm_cmpeq_epi8(_mm_min_epu8(d, span), d);
  };
  std::uint64_t white = 0;
  leads = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i w = _mm_or_si128(_mm_cmpeq_epi8(b, space), within(b, tab, four));
    const __m128i l = _mm_or_si128(_mm_cmpeq_epi8(b, c2), within(b, e1, two));
    white |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(w)))
             << (16 * k);
    leads |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(l)))
             << (16 * k);
  }
  return white;
#else
  std::uint64_t white = 0;
  leads = 0;
  for (int i = 0; i < 64; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    white |= static_cast<std::uint64_t>(b == ' ' || (b >= 0x09 && b <= 0x0d)) << i;
    leads |= static_cast<std::uint64_t>(b == 0xc2 || (b >= 0xe1 && b <= 0xe3)) << i;
  }
  return white;
#endif
}

// The length of the white space character of two or three bytes that the
// `n` bytes at `p` begin with (U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000), or 0. Its first byte never
// continues another character, so wherever it matches it starts one.
inline std::size_t wide_blank(const char* p, std::size_t n) {
  if (n < 2) return 0;
  const auto b1 = static_cast<unsigned char>(p[1]);
  const auto b2 = n < 3 ? 0 : static_cast<unsigned char>(p[2]);
  switch (static_cast<unsigned char>(p[0])) {
    case 0xc2:
      return b1 == 0x85 || b1 == 0xa0 ? 2 : 0;
    case 0xe1:
      return b1 == 0x9a && b2 == 0x80 ? 3 : 0;
    case 0xe2:
      if (b1 == 0x80)
        return b2 >= 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) ? 3 : 0;
      return b1 == 0x81 && b2 == 0x9f ? 3 : 0;
    case 0xe3:
      return b1 == 0x80 && b2 == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// Cuts `text` at every run of white space, calling `take(word)` for each
// word in order; no word is empty, and a text of white space alone has none.
// The one-byte white space and the first bytes of the longer characters are
// found 64 bytes at a time; only those first bytes are looked at closer.
template <class Take>
void each_blank_word(std::string_view text, Take take) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t begin = 0;
  bool in_word = false;
  std::uint64_t before = 1;  // bit 0: whether the byte before the block is white
  std::uint64_t spill = 0;   // white bits of the next block, from a character across the edge
  const auto cut = [&](std::size_t block, std::uint64_t white, std::uint64_t leads,
                       std::uint64_t valid) {
    white |= spill;
    spill = 0;
    for (; leads != 0; leads &= leads - 1) {
      const auto i = static_cast<unsigned>(__builtin_ctzll(leads));
      if (const std::size_t length = wide_blank(p + block + i, n - block - i)) {
        const std::uint64_t bits = (std::uint64_t{1} << length) - 1;
        white |= bits << i;
        if (i + length > 64) spill = bits >> (64 - i);
      }
    }
    // A word starts where white space ends, and ends where it starts.
    std::uint64_t edges = (white ^ (white << 1 | before)) & valid;
    before = white >> 63;
    for (; edges != 0; edges &= edges - 1) {
      const std::size_t at = block + static_cast<std::size_t>(__builtin_ctzll(edges));
      if (in_word) take(text.substr(begin, at - begin));
      begin = at;
      in_word = !in_word;
    }
  };
  std::size_t block = 0;
  std::uint64_t leads = 0;
  for (; block + 64 <= n; block += 64) {
    const std::uint64_t white = blanks_in(p + block, leads);
    cut(block, white, leads, ~std::uint64_t{0});
  }
  if (block < n) {
    char tail[64] = {};
    std::memcpy(tail, p + block, n - block);
    const std::uint64_t valid = (std::uint64_t{1} << (n - block)) - 1;
    const std::uint64_t white = blanks_in(tail, leads) & valid;
    cut(block, white, leads & valid, valid);
  }
  if (in_word) take(text.substr(begin));
}

// Cuts `text` into words by `rule`, calling `take(word)` for each in order.
template <class Take>
void each_word(std::string_view text, WordRule rule, Take take) {
  if (rule == WordRule::blank) return each_blank_word(text, take);
  each_word(text, take);
}

// The words of `text` cut by the blank rule, joined by single spaces. A view
// of `text` when its words stand one space apart already (white space before
// the first and after the last word aside); else a copy, kept in `copy`.
inline std::string_view join_blank_words(std::string_view text, std::string& copy) {
  std::size_t first = 0, end = 0;
  bool any = false, copying = false;
  each_blank_word(text, [&](std::string_view word) {
    const auto at = static_cast<std::size_t>(word.data() - text.data());
    if (!any) {
      first = at;
      any = true;
    } else if (!copying && (at != end + 1 || text[end] != ' ')) {
      copying = true;
      copy.reserve(text.size() - first);
      copy.assign(text.substr(first, end - first));
    }
    if (copying) {
      copy += ' ';
      copy += word;
    }
    end = at + word.size();
  });
  return copying ? std::string_view(copy) : text.substr(first, end - first);
}

// Calls `take(run)` for each run of `order` consecutive words of `text` (cut
// at spaces), in text order: the words with the single spaces between them.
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

// The runs of `order` words of a text cut by a rule, for one pass or more.
// Runs of one word view the text. Longer runs are the words joined by single
// spaces: for the blank rule they view a copy of the text with each stretch of
// white space made one space, kept here, unless the text is so already.
class Runs {
 public:
  Runs(std::string_view text, std::size_t order, WordRule rule)
      : text_(text), order_(order), rule_(rule) {
    if (rule == WordRule::blank && order > 1) text_ = join_blank_words(text, joined_);
  }
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

  // Calls `take(run)` for each run in text order; the runs live as long as
  // this and the text.
  template <class Take>
  void each(Take take) const {
    if (rule_ == WordRule::blank && order_ == 1) return each_blank_word(text_, take);
    each_run(text_, order_, take);
  }

 private:
  std::string joined_;
  std::string_view text_;
  std::size_t order_;
  WordRule rule_;
};

// `text` cut into at most `pieces` pieces for threads of their own: piece i
// holds the runs of `run` words whose first word starts in it, so it reaches
// run - 1 words into the next piece. Each piece starts right after a byte
// that ends a word whatever stands around it; a long word makes fewer pieces.
std::vector<std::string_view> cut_pieces(std::string_view text, std::size_t run, std::size_t pieces,
                                         WordRule rule);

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

  static std::optional<Words> say(const Chain& chain, std::size_t length, const Draw& draw) {
    if (chain.empty()) return std::nullopt;
    Words words;
    // The order only as a hint: a chain made by hand may name any order,
    // whatever its words hold.
    words.reserve(std::min<std::size_t>(length, 63) + std::min<std::size_t>(chain.order_, 64));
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

  // What a build makes beside the chain, when asked: the chain of the text
  // read backwards and the place there of each of the chain's entries.
  struct BuildExtras {
    Chain* reverse = nullptr;
    std::vector<std::uint32_t> reverse_of;
  };

  // The chain of `text` cut by `rule`, of order `order`, counting with
  // `Count` where it fits, and what `extras` asks for, on up to `threads`
  // threads (0: every usable core) for pieces of at least `piece_bytes`
  // (0: gen's own size) (gen.cpp).
  template <class Count>
  static Chain build(std::string_view text, std::size_t order, WordRule rule,
                     BuildExtras* extras = nullptr, std::size_t threads = 0,
                     std::size_t piece_bytes = 0);

  // gen's passes 2 and 3: the successors of every entry of `chain`, whose
  // words are in place, from the entries of the text's runs in `interned`,
  // on up to `threads` threads of `least_pairs` pairs or more (gen.cpp).
  template <class Count, class Interned>
  static void link(Chain& chain, Interned& interned, std::size_t threads,
                   std::uint64_t least_pairs);

  // `chain`'s successors and pick tables: those of `parts`, one after the
  // other, each part made for a range of entries as a chain of its own;
  // copied on up to `threads` threads.
  static void join(Chain& chain, std::vector<Chain>& parts, std::size_t threads);

  // The chain of the text read backwards, from `chain`'s entries and their
  // stream `ids` (gen.cpp).
  template <class Ids, class Out>
  static void reversed(const Chain& chain, const Ids& ids, Chain& reverse, Out& out_ids,
                       std::vector<std::uint32_t>& out_seen,
                       std::vector<std::uint32_t>& reverse_of);

  // The same from the streams of a text interned in pieces, a thread a
  // piece: the reversed text's streams, a piece each, and counts in `out`.
  template <class In>
  static void reversed_pieces(const Chain& chain, const In& in, Chain& reverse, In& out,
                              std::vector<std::uint32_t>& reverse_of);

  // The words of `reverse`'s entries, each that of `chain`'s entry
  // `forward_of` names with its words in the other order.
  static void reverse_words(const Chain& chain, const std::vector<std::uint32_t>& forward_of,
                            Chain& reverse);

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
