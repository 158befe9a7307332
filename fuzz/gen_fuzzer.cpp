// Builds the chains of arbitrary bytes, cut by both word rules, and checks
// what every chain must hold, in linear time; on short inputs also that it is
// exactly the plain chain, and the chains of runs of several words the plain
// chains of runs.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chain/chain.h"
#include "fuzz/check.h"
#include "tests/reference.h"
#include "tests/rules.h"

namespace zorvend {
namespace {

// The plain construction is quadratic in the number of words.
constexpr std::size_t kReferenceBytes = 4096;

}  // namespace
}  // namespace zorvend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvend;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const WordRule rule : {WordRule::space, WordRule::blank}) {
    const Chain chain = gen(text, 1, rule);
    if (const char* broken = rules::broken(text, chain)) check(false, broken);

    if (size <= kReferenceBytes) {
      check(reference::plain(chain) == reference::gen(text, 1, rule),
            "gen: differs from the plain chain");
      // Runs of several words, on shorter texts still: the plain chain of runs
      // compares strings of up to eight words.
      if (size <= kReferenceBytes / 4) {
        for (const std::size_t order : {2u, 3u, 8u}) {
          check(reference::plain(gen(text, order, rule)) == reference::gen(text, order, rule),
                "gen: differs from the plain chain of runs");
        }
      }
    }
  }
  return 0;
}
