// The walk: the pick of a successor by its percentage bands, the walk over a
// chain under scripted draws, and the result text.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain.h"
#include "tests/script.h"

namespace zorvend {
namespace {

using test::Range;
using test::Script;

// A chain whose first entry, w, has successors with percentages `probs`, in
// that order; the pick is tried on chain[0].
Chain chain_of(const std::vector<int>& probs) {
  std::vector<Entry> entries(std::max<std::size_t>(probs.size(), 1));
  entries[0].word = "w";
  for (std::size_t d = 0; d < probs.size(); ++d) {
    if (d > 0) entries[d].word = std::to_string(d);
    entries[0].successors.push_back({static_cast<std::uint32_t>(d), probs[d]});
  }
  return Chain(entries);
}

constexpr int kAgain = -1;

// Where `choice` puts the single draw `r`: a successor's position, or kAgain
// when it draws again (seen by its taking the next value too).
int pick_of(const ChainPart& part, std::size_t r) {
  Script script({r, 1});
  const auto picked = choice(part, script.draw());
  EXPECT_TRUE(picked.has_value()) << "draw " << r;
  if (!picked) return kAgain - 1;
  return script.used == 1 ? static_cast<int>(*picked) : kAgain;
}

struct Band {
  std::size_t from, to;
  int pick;  // a successor's position, or kAgain
};

// The pick for each draw 1..100, from bands that cover 1..100 in order.
std::vector<int> expand(const std::vector<Band>& bands) {
  std::vector<int> picks;
  for (const auto& b : bands) picks.insert(picks.end(), b.to - b.from + 1, b.pick);
  EXPECT_EQ(picks.size(), 100u);
  return picks;
}

std::vector<int> picks_of(const ChainPart& part) {
  std::vector<int> picks;
  for (std::size_t r = 1; r <= 100; ++r) picks.push_back(pick_of(part, r));
  return picks;
}

TEST(Choice, DrawsFallIntoBandsStartingAtOne) {
  const struct {
    std::vector<int> probs;
    std::vector<Band> bands;
  } cases[] = {
      {{50, 50}, {{1, 49, 0}, {50, 99, 1}, {100, 100, kAgain}}},
      {{0, 2}, {{1, 1, 1}, {2, 100, kAgain}}},
      {{1, 1}, {{1, 1, 1}, {2, 100, kAgain}}},
      {{2}, {{1, 1, 0}, {2, 100, kAgain}}},
      {{1, 99}, {{1, 99, 1}, {100, 100, kAgain}}},
      {{67, 33}, {{1, 66, 0}, {67, 99, 1}, {100, 100, kAgain}}},
      {{33, 33, 33}, {{1, 32, 0}, {33, 65, 1}, {66, 98, 2}, {99, 100, kAgain}}},
      {{17, 17, 17, 17, 17, 17},
       {{1, 16, 0}, {17, 33, 1}, {34, 50, 2}, {51, 67, 3}, {68, 84, 4}, {85, 100, 5}}},
      {{100}, {{1, 99, 0}, {100, 100, kAgain}}},
      {{0, 0, 100, 0}, {{1, 99, 2}, {100, 100, kAgain}}},
      {{60, 60}, {{1, 59, 0}, {60, 100, 1}}},  // the band part above 100 is never reached
      {{63, 38}, {{1, 62, 0}, {63, 100, 1}}},
      {{1, 0, 1}, {{1, 1, 2}, {2, 100, kAgain}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.probs));
    EXPECT_EQ(picks_of(chain_of(c.probs)[0]), expand(c.bands));
  }
}

TEST(Choice, SampleChainBands) {
  const Chain chain = gen(kSampleText);
  const auto part = [&](std::string_view word) -> ChainPart {
    return *std::find_if(chain.begin(), chain.end(),
                         [&](const ChainPart& p) { return p._word == word; });
  };
  const auto word = [&](const ChainPart& p, std::size_t d) -> std::string {
    return std::string(chain[p.successors[d].entry]._word);
  };
  // The picked word of each band, "" for drawn again.
  const struct {
    std::string_view entry;
    std::vector<std::pair<Range, std::string>> bands;
  } cases[] = {
      {"привет", {{{1, 49}, "вы"}, {{50, 99}, "всем"}, {{100, 100}, ""}}},
      {"вы", {{{1, 32}, "привет"}, {{33, 65}, "на"}, {{66, 98}, "соверма"}, {{99, 100}, ""}}},
      {"на", {{{1, 99}, "канале"}, {{100, 100}, ""}}},
      {"сво", {{{1, 49}, "вы"}, {{50, 99}, "сво"}, {{100, 100}, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry));
    const ChainPart p = part(c.entry);
    for (const auto& [range, expected] : c.bands) {
      for (std::size_t r = range.first; r <= range.second; ++r) {
        const int pick = pick_of(p, r);
        EXPECT_EQ(pick < 0 ? "" : word(p, static_cast<std::size_t>(pick)), expected)
            << "draw " << r;
      }
    }
  }
}

TEST(Choice, DrawsAgainUntilADrawLands) {
  const struct {
    std::vector<int> probs;
    std::vector<std::size_t> draws;  // all taken, the last one lands
    std::size_t pick;
  } cases[] = {
      {{100}, {100, 100, 100, 100, 100, 100, 100, 100, 1}, 0},
      {{100}, {100, 99}, 0},
      {{50, 50}, {100, 100, 49}, 0},
      {{50, 50}, {100, 50}, 1},
      {{0, 2}, {2, 50, 100, 1}, 1},
      {{33, 33, 33}, {99, 100, 99, 98}, 2},
      {{1, 99}, {100, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.probs) + " " + testing::PrintToString(c.draws));
    Script script(c.draws);
    EXPECT_EQ(choice(chain_of(c.probs)[0], script.draw()), c.pick);
    EXPECT_EQ(script.used, c.draws.size());
    EXPECT_EQ(script.ranges, std::vector<Range>(c.draws.size(), Range{1, 100}));
  }
}

TEST(Choice, AbandonsWithoutDrawingWhenNoDrawCanLand) {
  const std::vector<int> cases[] = {{}, {0}, {0, 0, 0}, {1}, {0, 1}, {1, 0, 0}, {0, 0, 1, 0}};
  for (const auto& probs : cases) {
    SCOPED_TRACE(testing::PrintToString(probs));
    Script script;  // any draw fails
    EXPECT_EQ(choice(chain_of(probs)[0], script.draw()), std::nullopt);
  }
}

TEST(Choice, AbandonsOnEntriesThatGenMakesWithTotalsZeroAndOne) {
  // w followed by 200 different words, then by 201 occurrences of which one
  // word twice: every percentage 0, then one 1 and the rest 0.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "w s" + std::to_string(i) + " ";
  for (const std::string_view tail : {"", "w s7"}) {
    const std::string t = text + std::string(tail);
    SCOPED_TRACE(testing::Message() << "tail \"" << tail << '"');
    const Chain chain = gen(t);
    ASSERT_EQ(chain[0]._word, "w");
    Script script;
    EXPECT_EQ(choice(chain[0], script.draw()), std::nullopt);
    // And a walk that has to leave w is abandoned after the start draw alone.
    Script walk({0});
    EXPECT_EQ(say(chain, 1, walk.draw()), std::nullopt);
    EXPECT_EQ(walk.used, 1u);
  }
}

// The visited words as strings, or nothing for an abandoned walk.
std::optional<std::vector<std::string>> walk(const Chain& chain, std::size_t length,
                                             Script& script) {
  const auto words = say(chain, length, script.draw());
  if (!words) return std::nullopt;
  return std::vector<std::string>(words->begin(), words->end());
}

using Walked = std::optional<std::vector<std::string>>;

TEST(Say, DrawsTheStartEntryFirstThenEachStepsPicks) {
  const Chain chain = gen("a b a");
  Script script({1, 100, 50, 7});
  EXPECT_EQ(walk(chain, 2, script), (Walked{{"b", "a", "b"}}));
  EXPECT_EQ(script.used, 4u);
  EXPECT_EQ(script.ranges, (std::vector<Range>{{0, 1}, {1, 100}, {1, 100}, {1, 100}}));

  const Chain sample = gen(kSampleText);
  Script step({9, 100, 100, 50, 32});  // сво; 50 → сво; 32 → вы
  EXPECT_EQ(walk(sample, 2, step), (Walked{{"сво", "сво", "вы"}}));
  EXPECT_EQ(step.ranges, (std::vector<Range>{{0, 9}, {1, 100}, {1, 100}, {1, 100}, {1, 100}}));
}

TEST(Say, ScriptedWalks) {
  const struct {
    std::string_view text;
    std::size_t length;
    std::vector<std::size_t> draws;  // all of them taken
    Walked words;
  } cases[] = {
      // The empty text: its one entry cannot be left.
      {"", 0, {0}, {{""}}},
      {"", 1, {0}, std::nullopt},
      {"", 5, {0}, std::nullopt},
      // A text of spaces: the empty word follows itself.
      {"  ", 3, {0, 1, 100, 99, 50}, {{"", "", "", ""}}},
      // a b: only a one-step walk from a comes through.
      {"a b", 0, {1}, {{"b"}}},
      {"a b", 1, {0, 1}, {{"a", "b"}}},
      {"a b", 1, {0, 100, 99}, {{"a", "b"}}},
      {"a b", 1, {1}, std::nullopt},
      {"a b", 2, {0, 1}, std::nullopt},
      {"a b", 2, {1}, std::nullopt},
      {"a b", 7, {0, 42}, std::nullopt},
      // a b c d e f g, five steps: a walk may end on g, but not leave it.
      {"a b c d e f g", 5, {0, 1, 1, 1, 1, 1}, {{"a", "b", "c", "d", "e", "f"}}},
      {"a b c d e f g", 5, {1, 1, 1, 1, 1, 1}, {{"b", "c", "d", "e", "f", "g"}}},
      {"a b c d e f g", 5, {2, 1, 1, 1, 1}, std::nullopt},
      {"a b c d e f g", 5, {3, 1, 1, 1}, std::nullopt},
      {"a b c d e f g", 5, {4, 1, 1}, std::nullopt},
      {"a b c d e f g", 5, {5, 1}, std::nullopt},
      {"a b c d e f g", 5, {6}, std::nullopt},
      // a b a alternates.
      {"a b a", 0, {0}, {{"a"}}},
      {"a b a", 3, {0, 1, 99, 50}, {{"a", "b", "a", "b"}}},
      {"a b a", 4, {1, 100, 1, 2, 3, 100, 100, 4}, {{"b", "a", "b", "a", "b"}}},
      // Words reached by a step are found by their entry, wherever it stands.
      {"x a  b a", 3, {1, 1, 1, 1}, {{"a", "", "b", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" length " << c.length << " draws "
                                    << testing::PrintToString(c.draws));
    const Chain chain = gen(c.text);
    Script script(c.draws);
    EXPECT_EQ(walk(chain, c.length, script), c.words);
    EXPECT_EQ(script.used, c.draws.size());
  }
}

TEST(Say, AlternatesOnABA) {
  const Chain chain = gen("a b a");
  for (std::size_t length = 0; length <= 12; ++length) {
    for (const std::size_t start : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "length " << length << " start " << start);
      Script script({start});
      std::vector<std::string> expected;
      for (std::size_t i = 0; i <= length; ++i) {
        expected.push_back((start + i) % 2 == 0 ? "a" : "b");
        if (i < length) script.values.push_back(1 + (i * 37) % 99);  // any draw but 100
      }
      EXPECT_EQ(walk(chain, length, script), Walked{expected});
      EXPECT_EQ(script.used, script.values.size());
    }
  }
}

TEST(Say, StartUpChainWalksNeverAbandon) {
  const Chain chain = gen(kSampleText);
  const Draw draw = random_source();
  const auto entry_of = [&](std::string_view word) {
    return std::find_if(chain.begin(), chain.end(),
                        [&](const ChainPart& p) { return p._word == word; });
  };
  for (int run = 0; run < 2000; ++run) {
    const std::size_t length = run % 13;
    const auto words = say(chain, length, draw);
    ASSERT_TRUE(words.has_value()) << "run " << run << ", length " << length;
    ASSERT_EQ(words->size(), length + 1);
    for (std::size_t i = 0; i < words->size(); ++i) {
      const auto entry = entry_of((*words)[i]);
      ASSERT_NE(entry, chain.end()) << (*words)[i];
      EXPECT_EQ((*words)[i].data(), (*entry)._word.data()) << "the word views its entry";
      if (i == 0) continue;
      const ChainPart from = *entry_of((*words)[i - 1]);
      const bool link =
          std::any_of(from.successors.begin(), from.successors.end(),
                      [&](const Successor& s) { return chain[s.entry]._word == (*words)[i]; });
      EXPECT_TRUE(link) << (*words)[i - 1] << " -> " << (*words)[i];
    }
  }
}

TEST(RandomSource, DrawsEveryValueOfTheInclusiveRange) {
  const Draw draw = random_source();
  std::vector<int> seen(101, 0);
  for (int i = 0; i < 20'000; ++i) {
    const std::size_t r = draw(1, 100);
    ASSERT_TRUE(r >= 1 && r <= 100) << r;
    ++seen[r];
  }
  for (std::size_t r = 1; r <= 100; ++r) EXPECT_GT(seen[r], 0) << r;
  EXPECT_EQ(draw(0, 0), 0u);
  EXPECT_EQ(draw(7, 7), 7u);
}

TEST(RandomSource, ACopyCarriesOnTheSameSequenceAndSourcesDiffer) {
  const Draw a = random_source();
  const Draw b = a;
  const Draw other = random_source();
  std::vector<std::size_t> from_a, from_b, from_other;
  for (int i = 0; i < 8; ++i) {
    from_a.push_back(a(0, 1'000'000'000));
    from_b.push_back(b(0, 1'000'000'000));
    from_other.push_back(other(0, 1'000'000'000));
  }
  EXPECT_EQ(from_a, from_b);
  EXPECT_NE(from_a, from_other);  // seeded apart: a match has odds of about 1e-72
}

TEST(Norm, JoinsWithSpacesAndDeletesQuotesBracketsAndCommas) {
  using namespace std::literals;
  const struct {
    Words words;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{"привет", "всем", "вы"}, "привет всем вы"},
      {{"да,", "нет"}, "да нет"},
      {{"don't"}, "dont"},
      {{"[a]", "b,c", "'"}, "a bc "},
      {{",',[]", "x"}, " x"},
      {{"a,,b", "[[c]]"}, "ab c"},
      // Empty words keep their spaces.
      {{""}, ""},
      {{"", ""}, " "},
      {{"a", "", "b"}, "a  b"},
      {{"", "a"}, " a"},
      {{"a", ""}, "a "},
      // Everything else stays, once and in its place.
      {{"Привет", "Мир."}, "Привет Мир."},
      {{"tab\there", "line\nbreak", "cr\r"}, "tab\there line\nbreak cr\r"},
      {{"ё—«»", "’‘“”", "\"`(){}<>;:.!?-"}, "ё—«» ’‘“” \"`(){}<>;:.!?-"},
      {{"\xff\xfe", "\xc3"}, "\xff\xfe \xc3"},
      {{"a\0,b"sv}, "a\0b"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.words.begin(), c.words.end())));
    EXPECT_EQ(norm(c.words), c.text);
  }
}

}  // namespace
}  // namespace zorvend
