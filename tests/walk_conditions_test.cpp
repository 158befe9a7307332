// Walks with conditions: the chain of the reversed text beside the plain one,
// sentence ends, and the draws of walks that begin with words, pass through a
// word or make whole sentences, under scripted draws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain.h"
#include "chain/walk.h"
#include "tests/reference.h"

namespace zorvend {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// Hands out `values` in order and notes the range each draw was asked in;
// running out throws, so a walk that draws too often cannot pass.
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

// The text's words in the other order, one space apart.
std::string reversed_words(std::string_view text, WordRule rule) {
  const auto words = reference::split(text, rule);
  std::string out;
  for (std::size_t i = words.size(); i-- > 0;) {
    out += words[i];
    if (i > 0) out += ' ';
  }
  return out;
}

std::vector<std::string> strings(const Words& words) { return {words.begin(), words.end()}; }

// The reversed chain is the plain chain of the reversed words, entry for
// entry, and each entry's reversed one is its run backwards.
TEST(GenChains, TheReversedChainIsTheChainOfTheReversedText) {
  std::mt19937 engine(1224);
  constexpr std::string_view kWords[] = {"a", "b", "c", "", "a.", "ё"};
  constexpr std::string_view kGaps[] = {" ", " ", "  ", "\n", " \t"};
  for (int run = 0; run < 3000; ++run) {
    const auto pick = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
    };
    std::string text;
    const std::size_t letters = 1 + pick(std::size(kWords));
    for (std::size_t i = 0, n = pick(14); i < n; ++i) {
      if (i > 0) text += kGaps[pick(std::size(kGaps))];
      text += kWords[pick(letters)];
    }
    const WordRule rule = run % 2 == 0 ? WordRule::space : WordRule::blank;
    const std::size_t order = 1 + pick(3);
    SCOPED_TRACE(testing::Message() << testing::PrintToString(text) << " order " << order
                                    << (rule == WordRule::blank ? " blank" : " space"));
    const Chains chains = gen_chains(text, {.order = order, .rule = rule, .reverse = true});
    ASSERT_TRUE(chains.reverse);
    ASSERT_EQ(reference::plain(chains.chain), reference::gen(text, order, rule));
    // Joined by single spaces, the reversed words cut by the space rule are
    // the same words under either rule.
    const std::string back = reversed_words(text, rule);
    const bool none = reference::split(text, rule).empty();
    ASSERT_EQ(reference::plain(*chains.reverse),
              none ? reference::Plain{} : reference::gen(back, order));
    ASSERT_EQ(chains.reverse_of.size(), chains.chain.size());
    for (std::size_t e = 0; e < chains.chain.size(); ++e) {
      const std::string words(chains.chain[e]._word);
      const std::string reversed((*chains.reverse)[chains.reverse_of[e]]._word);
      ASSERT_EQ(reversed, reversed_words(words, WordRule::space));
    }
  }
  EXPECT_FALSE(gen_chains("a b", {}).reverse);
}

TEST(EndsSentence, LastCharacterPastClosingQuotesAndBrackets) {
  const struct {
    std::string_view word;
    bool ends;
  } cases[] = {
      {"конец.", true},  {"Why?", true},   {"so!", true},    {"well…", true}, {"what?!", true},
      {"wait...", true}, {"end.)", true},  {"«Да!»", true},  {"“No.”", true}, {"'Yes.'", true},
      {"[x.]", true},    {"so.\")", true}, {".", true},      {"word", false}, {"a.b", false},
      {"Mr", false},     {"end,", false},  {"(end)", false}, {"\"", false},   {"", false},
      {"».", true},      {"a;", false},    {"a:", false},    {"…»", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ends_sentence(c.word), c.ends) << c.word;
  }
}

TEST(Walk, WithoutConditionsDrawsAsSayDoes) {
  const Chains chains{gen(kSampleText), {}, {}};
  const Plan plan = plan_walk(chains, {.min_steps = 1, .max_steps = 3});
  ASSERT_EQ(plan.refusal, Refusal::none);
  Script script{{2, 9, 50, 32}, {}};
  const Phrase made = walk(chains, plan, script.draw());
  ASSERT_TRUE(made.words);
  EXPECT_THAT(strings(*made.words), testing::ElementsAre("сво", "сво", "вы"));
  EXPECT_EQ(script.ranges, (std::vector<Range>{{1, 3}, {0, 9}, {1, 100}, {1, 100}}));
}

// The start entry is drawn among the runs that begin with the words, in chain
// order, after the steps.
TEST(Walk, StartWordsDrawTheStartAmongTheRunsThatBeginWithThem) {
  const Chains chains{gen("a b a c b a c", 2, WordRule::blank), {}, {}};
  // Entries: "a b", "b a", "a c", "c b"; those that begin with a: 0 and 2.
  const Plan plan = plan_walk(chains, {.min_steps = 2, .max_steps = 2, .start = "a"});
  ASSERT_EQ(plan.refusal, Refusal::none);
  EXPECT_THAT(plan.starts, testing::ElementsAre(0u, 2u));
  Script script{{2, 1, 1, 1}, {}};
  const Phrase made = walk(chains, plan, script.draw());
  ASSERT_TRUE(made.words);
  EXPECT_THAT(strings(*made.words), testing::ElementsAre("a", "c", "b", "a"));
  EXPECT_EQ(script.ranges, (std::vector<Range>{{2, 2}, {0, 1}, {1, 100}, {1, 100}}));

  const Plan both = plan_walk(chains, {.start = "a\tc"});
  EXPECT_THAT(both.starts, testing::ElementsAre(2u));
  EXPECT_EQ(plan_walk(chains, {.start = "b c"}).refusal, Refusal::no_run);
  EXPECT_EQ(plan_walk(chains, {.start = "d"}).refusal, Refusal::not_in_text);
  EXPECT_EQ(plan_walk(chains, {.start = "d"}).word, "d");
  EXPECT_EQ(plan_walk(chains, {.start = " "}).refusal, Refusal::start_words);
  EXPECT_EQ(plan_walk(chains, {.start = "a b a"}).refusal, Refusal::start_words);
  EXPECT_EQ(plan_walk(chains, {.min_steps = 3, .max_steps = 2}).refusal, Refusal::bounds);
}

// Through a word: the steps, the word's place among them, the entry among the
// runs that begin with it, then the steps backwards, then forwards.
TEST(Walk, ThroughAWordWalksBackThenOn) {
  const Chains chains = gen_chains("x a w b y w c", {.reverse = true});
  const Plan plan = plan_walk(chains, {.min_steps = 3, .max_steps = 4, .through = "w"});
  ASSERT_EQ(plan.refusal, Refusal::none);
  ASSERT_THAT(plan.starts, testing::ElementsAre(2u));  // x a w b y c: w is entry 2
  // 3 steps, w at place 2: back from w (a 50, y 50 in the reversed chain)
  // to y, then b; then on from w (c 50, b 50) to b.
  Script script{{3, 2, 0, 60, 1, 60}, {}};
  const Phrase made = walk(chains, plan, script.draw());
  ASSERT_TRUE(made.words);
  EXPECT_THAT(strings(*made.words), testing::ElementsAre("b", "y", "w", "b"));
  EXPECT_EQ(script.ranges,
            (std::vector<Range>{{3, 4}, {0, 3}, {0, 0}, {1, 100}, {1, 100}, {1, 100}}));
  EXPECT_EQ(plan_walk(chains, {.through = "q"}).refusal, Refusal::not_in_text);
  EXPECT_EQ(plan_walk(chains, {.through = "a w"}).refusal, Refusal::through_word);
  EXPECT_EQ(plan_walk({gen("a w"), {}, {}}, {.through = "w"}).refusal, Refusal::no_reverse);
}

TEST(Walk, SentencesRunFromAStartToTheFirstEnd) {
  const Chains chains = gen_chains("One two. Three four five. Six", {.reverse = true});
  // Entries: One, two., Three, four, five., Six; sentences start at One,
  // Three and Six.
  Plan plan = plan_walk(chains, {.min_steps = 1, .max_steps = 3, .sentences = true});
  ASSERT_EQ(plan.refusal, Refusal::none);
  EXPECT_THAT(plan.starts, testing::ElementsAre(0u, 2u, 5u));
  const struct {
    std::vector<std::size_t> draws;
    std::optional<std::vector<std::string>> words;
    Failures failures;
  } cases[] = {
      {{1, 1, 1}, {{"Three", "four", "five."}}, {}},
      {{0, 1}, {{"One", "two."}}, {}},
      // Six has no way on; then a sentence made.
      {{2, 0, 1}, {{"One", "two."}}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.draws));
    Script script{c.draws, {}};
    const Phrase made = walk(chains, plan, script.draw());
    ASSERT_EQ(made.words.has_value(), c.words.has_value());
    if (made.words) {
      EXPECT_EQ(strings(*made.words), *c.words);
    }
    EXPECT_EQ(made.failures, c.failures);
    EXPECT_EQ(script.ranges.size(), c.draws.size());
  }
  // Bounds: a sentence of one step is too short for 2, of two too long for 1.
  plan.walk = {.min_steps = 2, .max_steps = 2, .tries = 2, .sentences = true};
  Script short_one{{0, 1, 1, 1, 1}, {}};
  EXPECT_THAT(strings(*walk(chains, plan, short_one.draw()).words),
              testing::ElementsAre("Three", "four", "five."));
  plan.walk = {.min_steps = 0, .max_steps = 1, .tries = 2, .sentences = true};
  Script long_one{{1, 1, 1, 1}, {}};
  const Phrase failed = walk(chains, plan, long_one.draw());
  EXPECT_FALSE(failed.words);
  EXPECT_EQ(failed.failures, (Failures{0, 0, 2}));

  // Through a word, the sentence is walked back to its start.
  plan = plan_walk(chains, {.min_steps = 0, .max_steps = 9, .through = "four", .sentences = true});
  ASSERT_EQ(plan.refusal, Refusal::none);
  Script through{{0, 1, 1, 1}, {}};
  EXPECT_THAT(strings(*walk(chains, plan, through.draw()).words),
              testing::ElementsAre("Three", "four", "five."));
  EXPECT_EQ(through.ranges, (std::vector<Range>{{0, 0}, {1, 100}, {1, 100}, {1, 100}}));
  // The text's first sentence starts at its first word, with nothing before.
  plan = plan_walk(chains, {.min_steps = 0, .max_steps = 9, .through = "two.", .sentences = true});
  Script first{{0, 1}, {}};
  EXPECT_THAT(strings(*walk(chains, plan, first.draw()).words),
              testing::ElementsAre("One", "two."));
}

// Phrases the copy index flags are walked again and counted; a plan asks for
// the index of its own N.
TEST(Walk, CopiesOfTheTextAreWalkedAgain) {
  // Every walk of this text alternates a and b, which the text does for 6 words.
  const Chains chains = gen_chains("a b a b a b", {.max_copy = 5});
  ASSERT_TRUE(chains.copies);
  EXPECT_EQ(chains.copies->n(), 5u);
  Plan plan = plan_walk(chains, {.min_steps = 5, .max_steps = 5, .tries = 7, .max_copy = 5});
  ASSERT_EQ(plan.refusal, Refusal::none);
  Script script;  // each try: 5 steps, the start on a, a draw for each step
  for (int t = 0; t < 7; ++t) script.values.insert(script.values.end(), {5, 0, 1, 1, 1, 1, 1});
  const Phrase copied = walk(chains, plan, script.draw());
  EXPECT_FALSE(copied.words);
  EXPECT_EQ(copied.failures, (Failures{.copied = 7}));
  // Five steps make six words: one more than the text holds in a row.
  plan.walk.min_steps = plan.walk.max_steps = 4;
  Script fresh{{4, 0, 1, 1, 1, 1}, {}};
  EXPECT_TRUE(walk(chains, plan, fresh.draw()).words);

  EXPECT_EQ(plan_walk(chains, {.max_copy = 4}).refusal, Refusal::max_copy);
  EXPECT_EQ(plan_walk(chains, {.max_copy = 4}).word, "5");
  EXPECT_EQ(plan_walk({gen("a b"), {}, {}}, {.max_copy = 4}).refusal, Refusal::max_copy);
  EXPECT_THROW(gen_chains("a b", {.order = 2, .max_copy = 2}), std::invalid_argument);
}

}  // namespace
}  // namespace zorvend
