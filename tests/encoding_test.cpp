// Text files' encodings: the code pages' tables against the system's iconv,
// detection of each encoding from a paragraph of prose and from single
// words, files that are no text, and decoding of what cannot be decoded.

#include "chain/text/encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/encodings.h"
#include "tests/support/system.h"

namespace {

using zorvend::Encoding;

using zorvend::test::encoded;
using zorvend::test::kProse;
using zorvend::test::utf16;

constexpr Encoding kCodePages[] = {Encoding::cp1251, Encoding::koi8r, Encoding::cp866};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each byte of the upper half decodes as the system's iconv reads it, and
// the bytes iconv refuses as U+FFFD; the lower half is ASCII as it stands.
TEST(Encoding, CodePagesMatchIconv) {
  const std::string iconv = "/usr/bin/iconv";
  if (zorvend::test::kWindows || !std::filesystem::exists(iconv)) GTEST_SKIP() << "no iconv";
  const auto dir = zorvend::test::temporary_folder("zorvend-encoding");
  std::string bytes;  // each byte of the upper half on a line of its own
  for (int b = 0x80; b < 0x100; ++b) (bytes += static_cast<char>(b)) += '\n';
  std::ofstream(dir / "in", std::ios::binary) << bytes;
  std::string lower;
  for (int b = 0; b < 0x80; ++b) lower += static_cast<char>(b);
  const struct {
    Encoding encoding;
    const char* iconv_name;
  } cases[] = {
      {Encoding::cp1251, "CP1251"}, {Encoding::koi8r, "KOI8-R"}, {Encoding::cp866, "CP866"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iconv_name);
    const auto ended = zorvend::test::run_program(iconv, {"-c", "-f", c.iconv_name, "-t", "UTF-8"},
                                                  {.input = (dir / "in").string(),
                                                   .output = (dir / "out").string(),
                                                   .error = (dir / "err").string()});
    ASSERT_NE(ended.status, -1);
    const std::string out = read_file(dir / "out");
    std::size_t at = 0;
    for (int b = 0x80; b < 0x100; ++b) {
      const std::size_t end = out.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      const std::string want = end == at ? "\xef\xbf\xbd" : out.substr(at, end - at);
      EXPECT_EQ(zorvend::decode(std::string(1, static_cast<char>(b)), c.encoding), want)
          << "byte " << std::hex << b;
      at = end + 1;
    }
    EXPECT_EQ(zorvend::decode(lower, c.encoding), lower);
  }
  std::filesystem::remove_all(dir);
}

// A paragraph in each encoding is found as that encoding and decodes to the
// prose; a byte order mark decides and is dropped.
TEST(Encoding, DetectsAndDecodesEachEncodingOfAParagraph) {
  const std::string mixed = "Версия 2.0: the file README.txt, раздел «Установка» — шаг 3.";
  const std::string damaged = std::string(kProse) + "\xd0";  // cut short in its last letter
  const struct {
    const char* name;
    std::string bytes;
    Encoding encoding;
    std::string text;
  } cases[] = {
      {"UTF-8", std::string(kProse), Encoding::utf8, std::string(kProse)},
      {"UTF-8 with a byte order mark", "\xef\xbb\xbf" + std::string(kProse), Encoding::utf8,
       std::string(kProse)},
      {"UTF-8 cut short", damaged, Encoding::utf8, std::string(kProse) + "\xef\xbf\xbd"},
      {"UTF-8 with a stray byte", "второй \xff файл", Encoding::utf8, "второй \xef\xbf\xbd файл"},
      {"UTF-16 LE", utf16(kProse, true), Encoding::utf16le, std::string(kProse)},
      {"UTF-16 BE", utf16(kProse, false), Encoding::utf16be, std::string(kProse)},
      {"UTF-16 LE beyond the BMP", utf16("a \xf0\x9f\x99\x82 b", true), Encoding::utf16le,
       "a \xf0\x9f\x99\x82 b"},
      {"cp1251", encoded(kProse, Encoding::cp1251), Encoding::cp1251, std::string(kProse)},
      {"KOI8-R", encoded(kProse, Encoding::koi8r), Encoding::koi8r, std::string(kProse)},
      {"cp866", encoded(kProse, Encoding::cp866), Encoding::cp866, std::string(kProse)},
      {"Latin and Cyrillic in cp1251", encoded(mixed, Encoding::cp1251), Encoding::cp1251, mixed},
      {"ASCII", "plain words\r\n\tand a tab\f", Encoding::utf8, "plain words\r\n\tand a tab\f"},
      {"nothing", "", Encoding::utf8, ""},
      {"an old end-of-file mark", encoded(kProse, Encoding::cp866) + "\x1a", Encoding::cp866,
       std::string(kProse) + "\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Encoding> e = zorvend::detect(c.bytes);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(zorvend::name_of(*e), zorvend::name_of(c.encoding));
    EXPECT_EQ(zorvend::decode(c.bytes, *e), c.text);
  }
}

// A single word: one in small letters or capitalised is read right in each
// code page. One in capitals may be read as another code page's small
// letters, a single letter as another's letter, and ёлка in cp866 is valid
// UTF-8: all of them are still read as text.
TEST(Encoding, DetectsSingleWords) {
  const struct {
    const char* word;
    bool sure;  // found right in each code page
  } cases[] = {
      {"мир", true},   {"Привет", true}, {"слово", true},   {"Москва", true}, {"да", true},
      {"ёлка", false}, {"МИР", false},   {"ПРИВЕТ", false}, {"я", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    for (const Encoding e : kCodePages) {
      SCOPED_TRACE(zorvend::name_of(e));
      const std::string bytes = encoded(c.word, e);
      const std::optional<Encoding> got = zorvend::detect(bytes);
      ASSERT_TRUE(got.has_value());
      if (c.sure) {
        EXPECT_EQ(zorvend::name_of(*got), zorvend::name_of(e));
      }
      EXPECT_FALSE(zorvend::decode(bytes, *got).empty());
    }
  }
}

// Bytes that are no text: NUL bytes (UTF-16 without a mark among them), or
// control bytes beyond one in a hundred; a few stray ones are still text.
TEST(Encoding, FindsWhatIsNoText) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 256);
  std::string controls(200, 'a');
  controls[10] = '\x01';
  controls[20] = '\x1b';
  controls[30] = '\x7f';
  std::string few_controls(400, 'a');
  few_controls[10] = '\x01';
  few_controls[20] = '\x1b';
  std::string utf16_binary = "\xff\xfe";
  utf16_binary += std::string("a\0\0\0b\0", 6);
  const struct {
    const char* name;
    std::string bytes;
    bool text;
  } cases[] = {
      {"a binary file", binary, false},
      {"one NUL in prose", std::string(kProse) + '\0', false},
      {"UTF-16 without a mark", utf16(kProse, true).substr(2), false},
      {"UTF-16 with a NUL unit", utf16_binary, false},
      {"UTF-8 with a mark and a NUL",
       std::string("\xef\xbb\xbf"
                   "a\0b",
                   6),
       false},
      {"3 control bytes in 200", controls, false},
      {"2 control bytes in 400", few_controls, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zorvend::detect(c.bytes).has_value(), c.text);
  }
}

// What cannot be decoded becomes U+FFFD, one for each byte or unit; a byte
// order mark overrides the encoding asked for.
TEST(Encoding, DecodesWhatCannotBeDecodedAsReplacements) {
  const struct {
    const char* name;
    std::string bytes;
    Encoding encoding;
    std::string text;
  } cases[] = {
      {"bytes that are no UTF-8", "a\xff\xc0\x80z", Encoding::utf8,
       "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz"},
      {"a surrogate in UTF-8", "\xed\xa0\x80", Encoding::utf8,
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a lone surrogate in UTF-16",
       std::string("\x00\xd8"
                   "a\x00",
                   4),
       Encoding::utf16le,
       "\xef\xbf\xbd"
       "a"},
      {"an odd last byte of UTF-16",
       std::string("a\x00"
                   "b",
                   3),
       Encoding::utf16le, "a\xef\xbf\xbd"},
      {"UTF-16 BE without a mark", std::string("\x04\x10", 2), Encoding::utf16be, "А"},
      {"cp1251's unassigned byte", "\x98", Encoding::cp1251, "\xef\xbf\xbd"},
      {"a UTF-8 mark over cp1251", "\xef\xbb\xbf\xd0\xb0", Encoding::cp1251, "а"},
      {"a UTF-16 mark over UTF-8", std::string("\xfe\xff\x04\x10", 4), Encoding::utf8, "А"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zorvend::decode(c.bytes, c.encoding), c.text);
  }
}

TEST(Encoding, Names) {
  const struct {
    std::string_view name;
    std::optional<Encoding> encoding;
  } cases[] = {
      {"utf-8", Encoding::utf8},
      {"UTF-8", Encoding::utf8},
      {"utf-16", Encoding::utf16le},
      {"UTF-16BE", Encoding::utf16be},
      {"utf-16le", Encoding::utf16le},
      {"cp1251", Encoding::cp1251},
      {"KOI8-R", Encoding::koi8r},
      {"cp866", Encoding::cp866},
      {"utf8", std::nullopt},
      {"auto", std::nullopt},
      {"", std::nullopt},
      {"cp1251 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zorvend::encoding_named(c.name), c.encoding);
    if (c.encoding && c.name != "utf-16") {
      EXPECT_EQ(zorvend::encoding_named(zorvend::name_of(*c.encoding)), c.encoding);
    }
  }
}

}  // namespace
