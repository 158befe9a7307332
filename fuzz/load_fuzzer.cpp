// Loads arbitrary bytes as a chain file: as they are, which the checksum
// refuses nearly always, and with the checksum made right, which leaves the
// checks of the contents to refuse them. A chain that loads must save to the
// very same bytes (a file of version 1 to bytes that load to the same chain)
// and walk without leaving itself, and one marked as made from a text must
// keep the rules of such chains, checked here the plain way, an entry at a
// time; on three threads it loads, or is refused, as on one; a
// copy index saved with it comes back and saves to the same bytes. The bytes
// are also taken as a text: its chain, saved with a copy index, must load
// again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/chain.h"
#include "chain/file.h"
#include "chain/random.h"
#include "chain/walk.h"
#include "fuzz/check.h"

namespace {

using namespace zorvend;

// The rules of a chain made from a text, one by one: distinct words of
// order - 1 spaces, distinct successors, every entry but the first led to
// from an earlier one, at most one entry without successors, totals within
// rounding, and at order K >= 2 runs that go on from their entry's.
void check_text_rules(const Chain& chain) {
  std::set<std::string_view> words;
  // The entries that the entries so far lead to.
  std::vector<bool> led(chain.size());
  std::size_t ends = 0;
  for (std::size_t e = 0; e < chain.size(); ++e) {
    const ChainPart part = chain[e];
    check(words.insert(part._word).second, "load: two entries of one word");
    std::size_t spaces = 0;
    for (const char c : part._word) spaces += c == ' ';
    check(spaces == chain.order() - 1, "load: a run of another order");
    check(e == 0 || led[e], "load: an entry that no earlier one leads to");
    ends += part.successors.empty();
    std::set<std::uint32_t> seen;
    int total = 0;
    for (const Successor s : part.successors) {
      check(seen.insert(s.entry).second, "load: a successor twice");
      led[s.entry] = true;
      total += s.prob;
      if (chain.order() > 1) {
        const std::string_view run = part._word, next = chain[s.entry]._word;
        check(run.substr(run.find(' ') + 1) == next.substr(0, next.rfind(' ')),
              "load: a successor that does not go on from its entry");
      }
    }
    const int size = static_cast<int>(part.successors.size());
    check(size == 0 || (2 * total - 200 <= size && 200 - 2 * total <= size),
          "load: percentages far from 100");
  }
  check(ends <= 1, "load: two entries without successors");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const bool sealed : {false, true}) {
    if (sealed) {
      if (bytes.size() < 8) break;
      const std::uint64_t sum = XXH64(bytes.data(), bytes.size() - 8, 0);
      std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
    }
    // Read and checked on threads, a share of each array each, the same
    // chain comes back, or the same refusal.
    const auto outcome = [&bytes](std::size_t threads) -> std::string {
      try {
        const ChainAndIndex loaded = detail::load_chain_and_index_bytes(bytes, threads);
        return "loaded " +
               chain_file_bytes(loaded.chain, loaded.copies ? &*loaded.copies : nullptr);
      } catch (const BadChainFile& e) {
        return e.what();
      }
    };
    check(outcome(1) == outcome(3), "load: another outcome on three threads");
    Chain chain;
    std::optional<CopyIndex> copies;
    try {
      ChainAndIndex loaded = load_chain_and_index_bytes(bytes);
      chain = std::move(loaded.chain);
      copies = std::move(loaded.copies);
    } catch (const BadChainFile&) {
      continue;
    }
    const std::string saved = chain_file_bytes(chain, copies ? &*copies : nullptr);
    if (bytes[8] == 1) {
      check(chain_file_bytes(load_chain_bytes(saved)) == saved, "load: version 1 saves unsteadily");
    } else if (copies) {
      // The index comes back as its own bytes say; the chain's file with it.
      check(saved == bytes, "load: the chain and its copy index save to other bytes");
      check(copies->n() > chain.order(), "load: a copy index of runs no longer than the chain's");
    } else {
      check(saved == bytes, "load: the chain saves to other bytes");
    }
    const bool from_text = saved[41] == 0;
    if (from_text) check_text_rules(chain);
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
      const auto words = say(chain, 16, seeded_source(seed));
      check(!words || !from_text || words->size() == chain.order() + 16,
            "say: not order + steps words");
    }
  }
  // The chain of the bytes as a text, at an order of 1 to 4, loads as saved.
  const std::size_t order = size == 0 ? 1 : 1 + data[0] % 4;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Chains chains = gen_chains(text, {.order = order, .max_copy = order + 1});
  const std::string file = chain_file_bytes(chains.chain, &*chains.copies);
  try {
    const ChainAndIndex loaded = load_chain_and_index_bytes(file);
    check(loaded.copies && chain_file_bytes(loaded.chain, &*loaded.copies) == file,
          "gen: its chain and copy index save unsteadily");
  } catch (const BadChainFile&) {
    check(false, "gen: its chain is refused");
  }
  return 0;
}
