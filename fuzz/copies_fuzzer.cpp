// Loads arbitrary bytes as a copy index, as they are and with the checksum
// made right, so that the checks of the contents refuse them; an index that
// loads must give back the very same bytes and answer any phrase. Then takes
// the bytes as a text: the index of its words must find every run of them
// and come back whole from its bytes, the same as the index of the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/chain.h"
#include "chain/copies.h"
#include "chain/file.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvend;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Words words = detail::split(input);

  std::string bytes(input);
  for (const bool sealed : {false, true}) {
    if (sealed) {
      if (bytes.size() < 8) break;
      const std::uint64_t sum = XXH64(bytes.data(), bytes.size() - 8, 0);
      for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(sum >> (8 * i));
    }
    try {
      const CopyIndex index = CopyIndex::from_bytes(bytes);
      check(index.bytes() == bytes, "load: the index gives other bytes");
      index.copies(words);
    } catch (const BadChainFile&) {
    }
  }

  // Runs of 1 to 4 words and of more than the text has.
  const std::size_t n = size == 0 ? 0 : data[0] % 4;
  for (const std::size_t runs : {n, words.size()}) {
    const CopyIndex index(words, runs);
    for (std::size_t i = 0; i + runs < words.size(); ++i) {
      const Words run(words.begin() + static_cast<std::ptrdiff_t>(i),
                      words.begin() + static_cast<std::ptrdiff_t>(i + runs + 1));
      check(index.copies(run), "copies: a run of the text missed");
    }
    check(words.size() <= runs || index.copies(words), "copies: the text itself missed");
    check(CopyIndex::from_bytes(index.bytes()).bytes() == index.bytes(),
          "bytes: the index does not come back whole");
    check(copy_index(input, WordRule::space, runs, 2).bytes() == index.bytes(),
          "copy_index: the text's index is not its words' index");
  }
  return 0;
}
