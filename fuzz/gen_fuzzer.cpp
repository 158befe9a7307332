// Builds the chains of arbitrary bytes, cut by both word rules, and checks
// what every chain must hold, in linear time; on short inputs also that it is
// exactly the plain chain, and the chains of runs of several words the plain
// chains of runs. Then the same text on several threads, in pieces of a few
// bytes, at an order of 1 to 3 (drawn from the input's last byte), by the
// word rule of its first byte's lowest bit, must give the one-thread chain byte for byte,
// and so must the chain of the text read backwards built beside it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "chain/chain.h"
#include "chain/detail/testing.h"
#include "chain/file.h"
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
  if (size > 0) {
    const std::uint8_t knob = data[size - 1];
    const std::size_t threads = 2 + knob % 7, piece_bytes = 1 + knob / 7 % 16,
                      order = 1 + knob / 112;
    const WordRule rule = (data[0] & 1) != 0 ? WordRule::blank : WordRule::space;
    check(chain_file_bytes(
              detail::gen_counting<std::uint32_t>(text, order, rule, threads, piece_bytes)) ==
              chain_file_bytes(gen(text, order, rule, 1)),
          "gen: on threads differs from one thread");
    const auto both = [&](std::size_t n, std::size_t bytes) {
      Chain reverse;
      detail::BuildExtras extras;
      extras.reverse = &reverse;
      const Chain chain = detail::build_chain<std::uint32_t>(text, order, rule, &extras, n, bytes);
      return std::tuple(chain_file_bytes(chain), chain_file_bytes(reverse), extras.reverse_of);
    };
    check(both(threads, piece_bytes) == both(1, 0),
          "gen: the reversed chain on threads differs from one thread");
  }
  return 0;
}
