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
#include "cli/phrase.h"

namespace zorvend::cli {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// Hands out `values` in order and notes the range each draw was asked in;
// running out throws, so a phrase that draws too often cannot pass.
struct Script {
  std::vector<std::size_t> values;
  std::vector<Range> ranges;

  Draw draw() {
    return [this](std::size_t lo, std::size_t hi) {
      if (ranges.size() == values.size()) throw std::out_of_range("script ran out");
      ranges.emplace_back(lo, hi);
      return values[ranges.size() - 1];
    };
  }
};

TEST(Phrase, DrawsTheStepCountThenWalks) {
  const Chain chain = gen(kSampleText);
  // 2 steps; start on сво (entry 9); 50 picks сво, 32 picks вы.
  Script script{{2, 9, 50, 32}, {}};
  EXPECT_EQ(phrase(chain, {1, 3}, 100, script.draw()), "сво сво вы");
  EXPECT_EQ(script.ranges, (std::vector<Range>{{1, 3}, {0, 9}, {1, 100}, {1, 100}}));
}

TEST(Phrase, TriesAgainFromAFreshStepCount) {
  // "a b c": a walk of 2 steps has to start on a; of 1 step, on a or b.
  const Chain chain = gen("a, b c");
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
    Script script{c.draws, {}};
    EXPECT_EQ(phrase(chain, {1, 2}, c.tries, script.draw()), c.phrase);
    EXPECT_EQ(script.ranges, c.ranges);
  }
}

}  // namespace
}  // namespace zorvend::cli
