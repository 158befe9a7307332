// Inside the word chain library only, not installed: cutting a text into
// words under both rules (the spaces found 64 bytes at a time), into runs
// of several words, and into pieces for threads.

#ifndef ZORVEND_CHAIN_WORDS_H_
#define ZORVEND_CHAIN_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chain/chain.h"

namespace zorvend::detail {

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

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_WORDS_H_
