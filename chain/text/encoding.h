// Text files as people have them: the encoding of a file's bytes found from
// the bytes alone, and the bytes decoded to UTF-8. A byte order mark decides
// (UTF-8, UTF-16 LE or BE); valid UTF-8 is UTF-8; anything else is read as one
// of the Russian single-byte code pages, cp1251, KOI8-R or cp866, whichever
// makes the likeliest Russian text of it. No tables of the system are used,
// so every machine decides the same for the same bytes.
//
//   const std::optional<zorvend::Encoding> e = zorvend::detect(bytes);
//   if (!e) { /* no text: NUL or other control bytes */ }
//   const std::string text = zorvend::decode(bytes, *e);  // UTF-8, mark dropped

#ifndef ZORVEND_CHAIN_TEXT_ENCODING_H_
#define ZORVEND_CHAIN_TEXT_ENCODING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvend {

// The encodings a text is read in.
enum class Encoding : unsigned char { utf8, utf16le, utf16be, cp1251, koi8r, cp866 };

// A byte order mark at the start of a text: the encoding it names and its
// length in bytes.
struct ByteOrderMark {
  Encoding encoding;
  std::size_t size;
};

// The byte order mark `bytes` begin with (EF BB BF, FF FE or FE FF), if any.
std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes);

// Whether `bytes` are valid UTF-8 throughout: no overlong forms, surrogates
// or code points above U+10FFFF, no sequence cut short at the end.
bool is_utf8(std::string_view bytes);

// The encoding of `bytes`, or none when they are no text. A byte order mark
// decides. Else NUL bytes, or other control bytes (beyond tab, line breaks,
// form feed, vertical tab and the old end-of-file mark 1A) in more than one
// byte of a hundred, mean no text; in UTF-16 the same of its code units.
// Else UTF-8, when the bytes are UTF-8 or nearly so (at most one damaged
// sequence for every 4 characters of more than a byte, as a file cut short
// or a stray byte leaves); else the code page among cp1251, KOI8-R and cp866
// whose letters score highest by how often each Russian letter comes in
// prose, a word's capitals counting less and a capital right after a small
// letter less still; a tie goes to cp1251, then KOI8-R. A couple of hundred
// bytes of prose decide surely, and a word in small letters or capitalised
// mostly; a word in capitals or a single letter may be taken for another code
// page (cp1251's and KOI8-R's capitals are each other's small letters), and
// a short one may be valid UTF-8 by chance (ёлка in cp866). Linear in the
// size of `bytes`.
std::optional<Encoding> detect(std::string_view bytes);

// `bytes` decoded from `encoding` to UTF-8. A byte order mark at the start is
// dropped, and decides the encoding whatever `encoding` says. UTF-16 without
// a mark is read as `encoding` says (LE or BE). What cannot be decoded (bytes
// that are no UTF-8, a lone surrogate, an odd last byte of UTF-16, the one
// unassigned byte 98 of cp1251) becomes U+FFFD, one for each byte or unit.
std::string decode(std::string_view bytes, Encoding encoding);

// decode in two steps, for a caller that keeps the text in room of its own:
// the length of what decode gives, counted without making it, and that
// text written to `out`, which has room for it; returns the end of it.
std::size_t decoded_size(std::string_view bytes, Encoding encoding);
char* decode_to(std::string_view bytes, Encoding encoding, char* out);

// The encoding `name` names, ASCII letters in any case: "utf-8", "utf-16"
// (LE unless a byte order mark says BE), "utf-16le", "utf-16be", "cp1251",
// "koi8-r", "cp866"; none for any other name.
std::optional<Encoding> encoding_named(std::string_view name);

// The name of `encoding`, as encoding_named takes it: "utf-8", "utf-16le",
// "utf-16be", "cp1251", "koi8-r", "cp866".
std::string_view name_of(Encoding encoding);

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_TEXT_ENCODING_H_
