#include "chain/text/encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace zorvend {
namespace {

// The upper halves of the code pages, bytes 80 to FF, as their definitions
// map them to Unicode; FFFD for cp1251's unassigned 98.
using Upper = std::array<char16_t, 128>;

// clang-format off
constexpr Upper kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

constexpr Upper kKoi8r = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  // 80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  // 88
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  // 90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  // 98
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  // A0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  // A8
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  // B0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  // B8
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  // C0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  // C8
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  // D0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  // D8
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  // E0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  // E8
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  // F0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  // F8
};

constexpr Upper kCp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

// How likely each small letter а to я is in Russian prose, as the score of
// seeing it: round(4 log2(its share of the letters)), о at 11 % the highest.
constexpr std::array<int, 32> kLetterScore = {
    -15, -24, -18, -24, -20, -14, -27, -24, -15, -25, -19, -18, -20, -16, -13, -21,  // а-п
    -18, -17, -16, -21, -34, -27, -31, -24, -28, -32, -45, -23, -23, -33, -29, -23,  // р-я
};
// clang-format on

// The scores of what else the upper half of a code page gives: ё (rare, as
// most writers put е); the quotes, dashes and spaces of Russian typography;
// another Cyrillic letter; anything else (box drawing, signs, the unassigned).
constexpr int kYoScore = -40;
constexpr int kPunctuationScore = -28;
constexpr int kOtherLetterScore = -36;
constexpr int kOtherScore = -56;

// What a capital adds to its letter's score, by the letter before it: a
// word's first capital (prose has one in a few words), one more of a word in
// capitals, and a capital right after a small letter, which prose almost
// never has.
constexpr int kCapitalScore = -8;
constexpr int kCapitalRunScore = -2;
constexpr int kCapitalAfterSmallScore = -28;
// Damaged UTF-8 is still taken as UTF-8 while its damaged sequences are at
// most one in this many characters of more than a byte. Of the code pages
// only cp866 makes such characters often, and six damaged sequences to each
// in Russian prose.
constexpr std::uint64_t kCharactersPerDamage = 4;

constexpr char32_t kReplacement = 0xFFFD;

// The length of the valid UTF-8 sequence at `p`, of the `left` bytes there;
// 0 when none starts there (a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF, a sequence cut short).
inline std::size_t utf8_length(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  const auto tail = [&](std::size_t i) { return i < left && (p[i] & 0xc0) == 0x80; };
  if (b < 0xc2) return 0;
  if (b < 0xe0) return tail(1) ? 2 : 0;
  if (b > 0xf4 || !tail(1)) return 0;
  // The second byte's range where the lead alone does not bound the code point.
  const unsigned char second = p[1];
  if ((b == 0xe0 && second < 0xa0) || (b == 0xed && second > 0x9f) ||
      (b == 0xf0 && second < 0x90) || (b == 0xf4 && second > 0x8f)) {
    return 0;
  }
  if (!tail(2)) return 0;
  if (b < 0xf0) return 3;
  return tail(3) ? 4 : 0;
}

// Whether the 8 bytes at `p` are all ASCII: the fast way over Latin text.
bool ascii8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return (v & 0x8080808080808080u) == 0;
}

// Whether `bytes`, read as UTF-8, hold few enough damaged sequences:
// `allowed(damaged, wide, left)` tells whether `damaged` of them, beside
// `wide` characters of more than a byte so far and with `left` bytes to go,
// may yet pass; it is asked at each damaged sequence, so that the reading
// stops as soon as it cannot, and once at the end with nothing left.
template <class Allowed>
bool utf8_within(std::string_view bytes, Allowed allowed) {
  std::uint64_t wide = 0, damaged = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    if (p[i] < 0x80) {
      i += size - i >= 8 && ascii8(p + i) ? 8 : 1;
      continue;
    }
    const std::size_t n = utf8_length(p + i, size - i);
    if (n == 0) {
      ++damaged;
      ++i;
      if (!allowed(damaged, wide, size - i)) return false;
    } else {
      wide += n > 1;
      i += n;
    }
  }
  return allowed(damaged, wide, 0);
}

// Whether `bytes` are UTF-8 or nearly so: at most one damaged sequence for
// every kCharactersPerDamage characters of more than a byte. Stops as soon as
// the rest could not make up for the damage seen, which a text in a code page
// reaches within its first few bytes of a hundred.
bool nearly_utf8(std::string_view bytes) {
  // At most a character of more than a byte in every two bytes left.
  return utf8_within(bytes, [](std::uint64_t damaged, std::uint64_t wide, std::size_t left) {
    return damaged * kCharactersPerDamage <= wide + left / 2;
  });
}

// Whether the unit `c` is a control character no text holds: NUL, or any C0
// control or DEL but tab, the line breaks, vertical tab, form feed and 1A.
bool is_control(char32_t c) {
  return c == 0x7f ||
         (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1a);
}

// Whether the units that `unit(i)` gives for i below `n` are no text: a NUL,
// or control characters in more than one of a hundred.
template <typename Unit>
bool no_text(std::size_t n, Unit unit) {
  std::uint64_t controls = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = unit(i);
    if (c == 0) return true;
    controls += is_control(c);
  }
  return controls * 100 > n;
}

bool no_text_bytes(std::string_view bytes) {
  return no_text(bytes.size(),
                 [&](std::size_t i) { return char32_t{static_cast<unsigned char>(bytes[i])}; });
}

char16_t utf16_unit(std::string_view bytes, std::size_t i, bool little) {
  const auto lo = static_cast<unsigned char>(bytes[2 * i + (little ? 0 : 1)]);
  const auto hi = static_cast<unsigned char>(bytes[2 * i + (little ? 1 : 0)]);
  return static_cast<char16_t>(hi << 8 | lo);
}

// What a character counts for: its score, and whether it is a small letter,
// a capital or anything else, on which the next capital's score depends.
enum Kind : unsigned char { kOther, kSmall, kCapital };
struct Cell {
  int score;
  Kind kind;
};

constexpr Cell cell_of(char16_t c) {
  if (c == 0x0451) return {kYoScore, kSmall};
  if (c == 0x0401) return {kYoScore, kCapital};
  if (c >= 0x0430 && c <= 0x044f) return {kLetterScore[c - 0x0430], kSmall};
  if (c >= 0x0410 && c <= 0x042f) return {kLetterScore[c - 0x0410], kCapital};
  if (c >= 0x0400 && c <= 0x045f) return {kOtherLetterScore, kOther};
  constexpr char16_t kPunctuation[] = {0x00A0, 0x00AB, 0x00BB, 0x2013, 0x2014, 0x2026,
                                       0x201E, 0x201C, 0x201D, 0x2019, 0x2116};
  for (const char16_t p : kPunctuation) {
    if (c == p) return {kPunctuationScore, kOther};
  }
  return {kOtherScore, kOther};
}

// Each byte's cell: ASCII as in all three code pages, the upper half as in `upper`.
using Cells = std::array<Cell, 256>;
constexpr Cells cells_of(const Upper& upper) {
  Cells cells{};
  for (int b = 0; b < 0x80; ++b) {
    const bool small = b >= 'a' && b <= 'z', capital = b >= 'A' && b <= 'Z';
    cells[b] = {0, small ? kSmall : capital ? kCapital : kOther};
  }
  for (int b = 0x80; b < 0x100; ++b) cells[b] = cell_of(upper[b - 0x80]);
  return cells;
}

// The code pages in the order a tie goes, with their cells.
constexpr Encoding kCodePages[] = {Encoding::cp1251, Encoding::koi8r, Encoding::cp866};
constexpr std::array<Cells, 3> kCells = {cells_of(kCp1251), cells_of(kKoi8r), cells_of(kCp866)};

// What a capital of the upper half adds after a character of each kind.
constexpr int kCapitalAfter[] = {kCapitalScore, kCapitalAfterSmallScore, kCapitalRunScore};

// The scores of `bytes` read in each of kCodePages: the sums of their
// characters' scores over the upper half, in one pass.
std::array<std::int64_t, 3> scores(std::string_view bytes) {
  // In scalars of their own, which stay in registers.
  std::int64_t sum0 = 0, sum1 = 0, sum2 = 0;
  Kind before0 = kOther, before1 = kOther, before2 = kOther;
  const auto add = [](const Cell& cell, unsigned char b, std::int64_t& sum, Kind& before) {
    const bool counted = b >= 0x80 && cell.kind == kCapital;
    sum += cell.score + (counted ? kCapitalAfter[before] : 0);
    before = cell.kind;
  };
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    add(kCells[0][b], b, sum0, before0);
    add(kCells[1][b], b, sum1, before1);
    add(kCells[2][b], b, sum2, before2);
  }
  return {sum0, sum1, sum2};
}

// Where decoding goes: counted, to learn its size, or written.
struct Counter {
  std::size_t size = 0;
  void put(const char*, std::size_t n) { size += n; }
};
struct Writer {
  char* at;
  void put(const char* p, std::size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
};

template <typename Out>
void put_utf8(Out& out, char32_t c) {
  char b[4];
  std::size_t n = 0;
  if (c < 0x80) {
    b[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    b[n++] = static_cast<char>(0xc0 | c >> 6);
    b[n++] = static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    b[n++] = static_cast<char>(0xe0 | c >> 12);
    b[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3f));
    b[n++] = static_cast<char>(0x80 | (c & 0x3f));
  } else {
    b[n++] = static_cast<char>(0xf0 | c >> 18);
    b[n++] = static_cast<char>(0x80 | (c >> 12 & 0x3f));
    b[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3f));
    b[n++] = static_cast<char>(0x80 | (c & 0x3f));
  }
  out.put(b, n);
}

// UTF-8, each run of valid sequences as it stands.
template <typename Out>
void decode_utf8(std::string_view bytes, Out& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t run = 0;  // where the run of valid sequences began
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_length(p + i, bytes.size() - i);
    if (n > 0) {
      i += n;
      continue;
    }
    out.put(bytes.data() + run, i - run);
    put_utf8(out, kReplacement);
    run = ++i;
  }
  out.put(bytes.data() + run, bytes.size() - run);
}

template <typename Out>
void decode_utf16(std::string_view bytes, bool little, Out& out) {
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = utf16_unit(bytes, i, little);
    const bool high = u >= 0xd800 && u <= 0xdbff;
    const char16_t next = i + 1 < units ? utf16_unit(bytes, i + 1, little) : 0;
    if (high && next >= 0xdc00 && next <= 0xdfff) {
      put_utf8(out, 0x10000 + ((char32_t{u} - 0xd800) << 10) + (next - 0xdc00));
      ++i;
    } else {
      put_utf8(out, u >= 0xd800 && u <= 0xdfff ? kReplacement : u);
    }
  }
  if (bytes.size() % 2 != 0) put_utf8(out, kReplacement);
}

// A character of a code page's upper half as UTF-8: its bytes and their count.
struct Utf8Char {
  char bytes[3];
  unsigned char size;
};
using Utf8Upper = std::array<Utf8Char, 128>;

constexpr Utf8Upper utf8_of(const Upper& upper) {
  Utf8Upper out{};
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const char32_t c = upper[i];  // all of them from U+0080 to U+FFFF
    if (c < 0x800) {
      out[i] = {{static_cast<char>(0xc0 | c >> 6), static_cast<char>(0x80 | (c & 0x3f)), 0}, 2};
    } else {
      out[i] = {{static_cast<char>(0xe0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3f)),
                 static_cast<char>(0x80 | (c & 0x3f))},
                3};
    }
  }
  return out;
}

constexpr std::array<Utf8Upper, 3> kUtf8 = {utf8_of(kCp1251), utf8_of(kKoi8r), utf8_of(kCp866)};

std::size_t code_page_size(std::string_view bytes, const Utf8Upper& upper) {
  std::size_t size = 0;
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    size += b < 0x80 ? 1 : upper[b - 0x80].size;
  }
  return size;
}

char* decode_code_page(std::string_view bytes, const Utf8Upper& upper, char* at) {
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      *at++ = byte;
    } else {
      const Utf8Char& c = upper[b - 0x80];
      std::memcpy(at, c.bytes, c.size);
      at += c.size;
    }
  }
  return at;
}

const Utf8Upper& utf8_upper(Encoding e) {
  return kUtf8[e == Encoding::koi8r ? 1 : e == Encoding::cp866 ? 2 : 0];
}

// `bytes` without their byte order mark, and the encoding they are in.
Encoding unmarked(std::string_view& bytes, Encoding encoding) {
  if (const auto mark = byte_order_mark(bytes)) {
    bytes.remove_prefix(mark->size);
    return mark->encoding;
  }
  return encoding;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes) {
  if (bytes.starts_with("\xef\xbb\xbf")) return ByteOrderMark{Encoding::utf8, 3};
  if (bytes.starts_with("\xff\xfe")) return ByteOrderMark{Encoding::utf16le, 2};
  if (bytes.starts_with("\xfe\xff")) return ByteOrderMark{Encoding::utf16be, 2};
  return std::nullopt;
}

bool is_utf8(std::string_view bytes) {
  return utf8_within(
      bytes, [](std::uint64_t damaged, std::uint64_t, std::size_t) { return damaged == 0; });
}

std::optional<Encoding> detect(std::string_view bytes) {
  if (const auto mark = byte_order_mark(bytes)) {
    const std::string_view rest = bytes.substr(mark->size);
    const bool little = mark->encoding == Encoding::utf16le;
    const bool text =
        mark->encoding == Encoding::utf8
            ? !no_text_bytes(rest)
            : !no_text(rest.size() / 2, [&](std::size_t i) { return utf16_unit(rest, i, little); });
    if (!text) return std::nullopt;
    return mark->encoding;
  }
  if (no_text_bytes(bytes)) return std::nullopt;
  if (nearly_utf8(bytes)) return Encoding::utf8;
  const std::array<std::int64_t, 3> sums = scores(bytes);
  std::size_t best = 0;
  for (std::size_t k = 1; k < 3; ++k) {
    if (sums[k] > sums[best]) best = k;
  }
  return kCodePages[best];
}

std::size_t decoded_size(std::string_view bytes, Encoding encoding) {
  encoding = unmarked(bytes, encoding);
  Counter count;
  switch (encoding) {
    case Encoding::utf8:
      if (is_utf8(bytes)) return bytes.size();
      decode_utf8(bytes, count);
      return count.size;
    case Encoding::utf16le:
    case Encoding::utf16be:
      decode_utf16(bytes, encoding == Encoding::utf16le, count);
      return count.size;
    case Encoding::cp1251:
    case Encoding::koi8r:
    case Encoding::cp866:
      break;
  }
  return code_page_size(bytes, utf8_upper(encoding));
}

char* decode_to(std::string_view bytes, Encoding encoding, char* out) {
  encoding = unmarked(bytes, encoding);
  Writer write{out};
  switch (encoding) {
    case Encoding::utf8:
      decode_utf8(bytes, write);
      return write.at;
    case Encoding::utf16le:
    case Encoding::utf16be:
      decode_utf16(bytes, encoding == Encoding::utf16le, write);
      return write.at;
    case Encoding::cp1251:
    case Encoding::koi8r:
    case Encoding::cp866:
      break;
  }
  return decode_code_page(bytes, utf8_upper(encoding), out);
}

std::string decode(std::string_view bytes, Encoding encoding) {
  std::string_view text = bytes;
  if (unmarked(text, encoding) == Encoding::utf8 && is_utf8(text)) return std::string(text);
  std::string out(decoded_size(bytes, encoding), '\0');
  decode_to(bytes, encoding, out.data());
  return out;
}

std::optional<Encoding> encoding_named(std::string_view name) {
  struct Name {
    std::string_view name;
    Encoding encoding;
  };
  static constexpr Name kNames[] = {
      {"utf-8", Encoding::utf8},       {"utf-16", Encoding::utf16le},
      {"utf-16le", Encoding::utf16le}, {"utf-16be", Encoding::utf16be},
      {"cp1251", Encoding::cp1251},    {"koi8-r", Encoding::koi8r},
      {"cp866", Encoding::cp866},
  };
  std::string lower(name);
  for (char& c : lower) c = lower_ascii(c);
  for (const Name& n : kNames) {
    if (n.name == lower) return n.encoding;
  }
  return std::nullopt;
}

std::string_view name_of(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8:
      return "utf-8";
    case Encoding::utf16le:
      return "utf-16le";
    case Encoding::utf16be:
      return "utf-16be";
    case Encoding::cp1251:
      return "cp1251";
    case Encoding::koi8r:
      return "koi8-r";
    case Encoding::cp866:
      break;
  }
  return "cp866";
}

}  // namespace zorvend
