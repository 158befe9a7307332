// Walks with conditions over the chains of a text from the input, with draws
// from the input: whatever the text and the draws, a phrase made keeps its
// conditions, its words are links of the chain, and a walk ends.
//
// Input: byte 0 the conditions (bit 0 sentences, bit 1 start, bit 2
// through, bit 3 the blank rule, bits 4-5 the order less one); byte 1 the
// steps' bounds (low nibble the fewest, high nibble added for the most);
// byte 2 the text's size; then the text; then the word of the conditions
// (up to a zero byte); the rest feeds the draws.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain.h"
#include "chain/walk.h"
#include "fuzz/check.h"

namespace zorvend {
namespace {

// Draws from `bytes`, one byte a draw; once they run out, every draw is `lo`.
// Counts the draws and stops a walk that draws without end.
Draw draw_from(std::string_view bytes) {
  return [bytes, at = std::size_t{0}, n = std::size_t{0}](std::size_t lo, std::size_t hi) mutable {
    check(++n < 100'000, "walk: draws without end");
    if (at == bytes.size()) return lo;
    const std::size_t raw = static_cast<unsigned char>(bytes[at++]);
    return hi - lo == SIZE_MAX ? raw : lo + raw % (hi - lo + 1);
  };
}

}  // namespace
}  // namespace zorvend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvend;
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto flags = static_cast<unsigned char>(input[0]);
  const auto bounds = static_cast<unsigned char>(input[1]);
  std::string_view rest = input.substr(3);
  const std::string_view text =
      rest.substr(0, std::min<std::size_t>(rest.size(), static_cast<unsigned char>(input[2])));
  rest.remove_prefix(text.size());
  const std::string_view word = rest.substr(0, rest.find('\0'));
  rest.remove_prefix(std::min(rest.size(), word.size() + 1));

  const WordRule rule = (flags & 8) != 0 ? WordRule::blank : WordRule::space;
  const std::size_t order = 1 + ((flags >> 4) & 3);
  const Chains chains = gen_chains(text, {.order = order, .rule = rule, .reverse = true});
  Walk walk{.min_steps = bounds & 15u, .max_steps = (bounds & 15u) + (bounds >> 4), .tries = 8};
  walk.sentences = (flags & 1) != 0;
  if ((flags & 2) != 0) walk.start = std::string(word);
  if ((flags & 4) != 0) walk.through = std::string(word);
  const Plan plan = plan_walk(chains, walk);
  if (plan.refusal != Refusal::none) return 0;
  const Phrase made = zorvend::walk(chains, plan, draw_from(rest));
  if (!made.words) {
    check(made.failures.total() == walk.tries, "walk: failures do not count every try");
    return 0;
  }
  const Words& words = *made.words;
  check(made.failures.total() < walk.tries, "walk: a phrase after every try failed");
  check(words.size() >= order, "walk: fewer words than the order");
  const std::size_t steps = words.size() - order;
  if (walk.sentences) {
    check(steps >= walk.min_steps && steps <= walk.max_steps, "walk: a sentence out of its bounds");
    check(ends_sentence(words.back()), "walk: a sentence that does not end");
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
      check(!ends_sentence(words[i]), "walk: a sentence that ends before its last word");
  } else {
    check(steps >= walk.min_steps && steps <= walk.max_steps, "walk: steps out of their bounds");
  }
  if (walk.through) {
    const auto given = detail::split(word, rule);  // one word, or the plan is refused
    check(std::find(words.begin(), words.end(), given.at(0)) != words.end(),
          "walk: the phrase does not hold the word");
  }
  if (walk.start) {
    const auto given = detail::split(word, rule);
    check(words.size() >= given.size() && std::equal(given.begin(), given.end(), words.begin()),
          "walk: the phrase does not begin with the words");
  }
  // Every run of order + 1 words is a link of the chain.
  const Chain& chain = chains.chain;
  const auto run_at = [&](std::size_t i) {
    std::string run;
    for (std::size_t k = 0; k < order; ++k) {
      if (k > 0) run += ' ';
      run += words[i + k];
    }
    return run;
  };
  const auto entry_of = [&](const std::string& run) {
    for (std::size_t e = 0; e < chain.size(); ++e) {
      if (chain[e]._word == run) return e;
    }
    check(false, "walk: a run of the phrase is no entry of the chain");
    return std::size_t{0};
  };
  for (std::size_t i = 0; i + order < words.size(); ++i) {
    const Successors s = chain[entry_of(run_at(i))].successors;
    const std::size_t next = entry_of(run_at(i + 1));
    check(std::any_of(s.begin(), s.end(), [&](Successor x) { return x.entry == next; }),
          "walk: neighbouring runs are not a link of the chain");
  }
  return 0;
}
