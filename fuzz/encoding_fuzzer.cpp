// Takes arbitrary bytes as a text file: its encoding is found or it is no
// text, and in every encoding its decoding is valid UTF-8 of the length
// counted beforehand; a text in a code page keeps one character a byte, and
// UTF-8 that is valid comes back as it is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chain/text/encoding.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvend;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = detect(bytes);
  if (found && *found == Encoding::utf8 && !byte_order_mark(bytes)) {
    check(!decode(bytes, *found).empty() || bytes.empty(), "detect: UTF-8 decodes to nothing");
  }
  const auto mark = byte_order_mark(bytes);
  for (const Encoding e : {Encoding::utf8, Encoding::utf16le, Encoding::utf16be, Encoding::cp1251,
                           Encoding::koi8r, Encoding::cp866}) {
    const std::string text = decode(bytes, e);
    check(is_utf8(text), "decode: not UTF-8");
    check(decoded_size(bytes, e) == text.size(), "decoded_size: not the decoding's");
    std::string written(text.size(), '\0');
    check(decode_to(bytes, e, written.data()) == written.data() + written.size(),
          "decode_to: another length");
    check(written == text, "decode_to: other bytes");
    if (mark) continue;  // the mark decides, and goes
    if (e == Encoding::utf8 && is_utf8(bytes)) check(text == bytes, "decode: valid UTF-8 changed");
    if (e == Encoding::cp1251 || e == Encoding::koi8r || e == Encoding::cp866) {
      std::size_t characters = 0;
      for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
      check(characters == bytes.size(), "decode: not one character a byte");
    }
  }
  return 0;
}
