// Russian prose of ours and the same text in the encodings Russian text
// files come in, for the tests of the library, of zorvend-say and of the
// window that read them.
//
//   const std::string bytes = zorvend::test::encoded(zorvend::test::kProse, Encoding::koi8r);

#ifndef ZORVEND_TESTS_SUPPORT_ENCODINGS_H_
#define ZORVEND_TESTS_SUPPORT_ENCODINGS_H_

#include <string>
#include <string_view>

#include "chain/text/encoding.h"

namespace zorvend::test {

// A paragraph in letters and signs that cp1251, KOI8-R and cp866 all have.
inline constexpr std::string_view kProse =
    "Утром над рекой стоял густой туман, и рыбаки не спешили выходить на воду. "
    "Старик сидел у костра, чинил сеть и рассказывал внуку, как прежде ловили "
    "щуку зимой. Мальчик слушал молча, а потом спросил, почему ёж не боится "
    "холода и где он спит до весны.";

// The code points of the valid UTF-8 `text`.
inline std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    out += c;
    i += n;
  }
  return out;
}

// The UTF-8 `text` in the code page `e`, byte by byte as the library's
// decoder reads them back (its tables are checked against iconv); a
// character the code page lacks becomes '?'.
inline std::string encoded(std::string_view text, Encoding e) {
  std::u32string upper;
  for (int b = 0x80; b < 0x100; ++b) {
    upper += code_points(decode(std::string(1, static_cast<char>(b)), e))[0];
  }
  std::string out;
  for (const char32_t c : code_points(text)) {
    const auto at = c < 0x80 ? std::u32string::npos : upper.find(c);
    out += c < 0x80 ? static_cast<char>(c) : at == upper.npos ? '?' : static_cast<char>(0x80 + at);
  }
  return out;
}

// The UTF-8 `text` as UTF-16, after its byte order mark.
inline std::string utf16(std::string_view text, bool little) {
  std::string out = little ? "\xff\xfe" : "\xfe\xff";
  const auto unit = [&](char32_t u) {
    const char lo = static_cast<char>(u & 0xff), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  for (const char32_t c : code_points(text)) {
    if (c >= 0x10000) {
      unit(0xd800 + ((c - 0x10000) >> 10));
      unit(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      unit(c);
    }
  }
  return out;
}

}  // namespace zorvend::test

#endif  // ZORVEND_TESTS_SUPPORT_ENCODINGS_H_
