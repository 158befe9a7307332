// One phrase of zorvend-say under scripted draws: the step count comes first,
// then the walk's own draws; an abandoned walk is tried again from a fresh
// step count, up to the number of tries.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chain/chain.h"
#include "chain/walk.h"
#include "cli/phrase.h"
#include "tests/script.h"

namespace zorvend::cli {
namespace {

using test::Range;
using test::Script;

// A plan of walks of `min` to `max` steps, at most `tries` of them, and no other condition.
Plan plain(const Chains& chains, std::uint64_t min, std::uint64_t max, std::uint64_t tries = 100) {
  return plan_walk(chains, {.min_steps = min, .max_steps = max, .tries = tries});
}

TEST(Phrase, DrawsTheStepCountThenWalks) {
  const Chains chains{gen(kSampleText), {}, {}};
  // 2 steps; start on сво (entry 9); 50 picks сво, 32 picks вы.
  Script script({2, 9, 50, 32});
  EXPECT_EQ(phrase(chains, plain(chains, 1, 3), script.draw()).text, "сво сво вы");
  EXPECT_EQ(script.ranges, (std::vector<Range>{{1, 3}, {0, 9}, {1, 100}, {1, 100}}));
}

TEST(Phrase, TriesAgainFromAFreshStepCount) {
  // "a b c": a walk of 2 steps has to start on a; of 1 step, on a or b.
  const Chains chains{gen("a, b c"), {}, {}};
  const struct {
    std::vector<std::size_t> draws;
    std::uint64_t tries;
    std::optional<std::string> phrase;
    std::vector<Range> ranges;
  } cases[] = {
      {{2, 0, 1, 1}, 3, "a b c", {{1, 2}, {0, 2}, {1, 100}, {1, 100}}},
      // Abandoned at the start on c, then on c after a step from b; then made from b.
      {{2, 2, 2, 1, 1, 1, 1, 1},
       3,
       "b c",
       {{1, 2}, {0, 2}, {1, 2}, {0, 2}, {1, 100}, {1, 2}, {0, 2}, {1, 100}}},
      {{2, 2, 2, 2}, 2, std::nullopt, {{1, 2}, {0, 2}, {1, 2}, {0, 2}}},
      {{1, 2}, 1, std::nullopt, {{1, 2}, {0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.draws));
    Script script(c.draws);
    const Made made = phrase(chains, plain(chains, 1, 2, c.tries), script.draw());
    EXPECT_EQ(made.text, c.phrase);
    EXPECT_EQ(made.failures.dead_end, c.phrase ? 0 : c.tries);
    EXPECT_EQ(script.ranges, c.ranges);
  }
}

TEST(Phrase, FailureLinesCountEachWay) {
  const Chains chains{gen("a b"), {}, {}};
  Plan plan = plain(chains, 3, 40, 100);
  const struct {
    Failures failures;
    std::uint64_t tries;
    std::string line;
  } cases[] = {
      {{100, 0, 0}, 100, "no phrase in 100 tries: 100 walks met a word with no way on"},
      {{1, 0, 0}, 1, "no phrase in 1 try: 1 walk met a word with no way on"},
      {{61, 0, 39},
       100,
       "no phrase in 100 tries: 61 walks met a word with no way on, 39 walks found no sentence "
       "end within 40 steps"},
      {{0, 1, 1},
       2,
       "no phrase in 2 tries: 1 sentence ended in fewer than 3 steps, 1 walk found no sentence "
       "end within 40 steps"},
  };
  for (const auto& c : cases) {
    plan.walk.tries = c.tries;
    EXPECT_EQ(failure_line(plan, c.failures), c.line);
  }
}

TEST(Phrase, RefusalLinesNameTheWordsAndTheStatus) {
  const Chains chains{gen("a b. c d", 2, WordRule::blank), {}, {}};
  const struct {
    Walk walk;
    std::string line;
    bool usage;
  } cases[] = {
      {{.start = "x"}, "no phrase: 'x' is not a word of the text", false},
      {{.start = "b. a"}, "no phrase: no run of 2 words of the text begins with 'b. a'", false},
      {{.start = "a b. c"}, "--start takes 1 to 2 words, not 'a b. c'", true},
      {{.through = "c"},
       "--through needs the text: a saved chain cannot be walked backwards",
       true},
      {{.start = "a", .through = "c"}, "--start and --through cannot go together", true},
  };
  for (const auto& c : cases) {
    const Plan plan = plan_walk(chains, c.walk);
    ASSERT_NE(plan.refusal, Refusal::none) << c.line;
    EXPECT_EQ(refusal_line(plan, 2, false), c.line);
    EXPECT_EQ(refusal_is_usage(plan.refusal), c.usage) << c.line;
  }
  const Chains none{gen("a", 2, WordRule::blank), {}, {}};
  EXPECT_EQ(refusal_line(plan_walk(none, {}), 2, false),
            "no phrase: the text has fewer than 2 words");
  const Chains empty{gen(" ", 1, WordRule::blank), {}, {}};
  EXPECT_EQ(refusal_line(plan_walk(empty, {}), 1, false), "no phrase: the text has no words");
}

// A loaded chain is all there is: the lines speak of it, not of a text.
TEST(Phrase, RefusalLinesOfALoadedChainSpeakOfTheChain) {
  const Chains chains{gen("a b. c d", 2, WordRule::blank), {}, {}};
  const Chains none{gen("a", 2, WordRule::blank), {}, {}};
  const Chains empty{gen(" ", 1, WordRule::blank), {}, {}};
  const Chains ends{gen("a. b. c.", 2, WordRule::blank), {}, {}};
  const struct {
    const Chains& chains;
    Walk walk;
    std::size_t order;
    std::string line;
  } cases[] = {
      {none, {}, 2, "no phrase: the chain has fewer than 2 words"},
      {empty, {}, 1, "no phrase: the chain has no words"},
      {chains, {.start = "x"}, 2, "no phrase: 'x' is not a word of the chain"},
      {chains,
       {.start = "b. a"},
       2,
       "no phrase: no run of 2 words of the chain begins with 'b. a'"},
      {ends, {.sentences = true}, 2, "no phrase: no sentence of the chain can begin a phrase"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Plan plan = plan_walk(c.chains, c.walk);
    EXPECT_EQ(refusal_line(plan, c.order, true), c.line);
  }
}

}  // namespace
}  // namespace zorvend::cli
