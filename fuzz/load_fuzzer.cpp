// Loads arbitrary bytes as a chain file: as they are, which the checksum
// refuses nearly always, and with the checksum made right, which leaves the
// checks of the contents to refuse them. A chain that loads must save to the
// very same bytes and walk without leaving itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/chain.h"
#include "chain/file.h"
#include "chain/random.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvend;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const bool sealed : {false, true}) {
    if (sealed) {
      if (bytes.size() < 8) break;
      const std::uint64_t sum = XXH64(bytes.data(), bytes.size() - 8, 0);
      std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
    }
    Chain chain;
    try {
      chain = load_chain_bytes(bytes);
    } catch (const BadChainFile&) {
      continue;
    }
    check(chain_file_bytes(chain) == bytes, "load: the chain saves to other bytes");
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
      const auto words = say(chain, 16, seeded_source(seed));
      check(!words || words->size() == chain.order() + 16, "say: not order + steps words");
    }
  }
  return 0;
}
