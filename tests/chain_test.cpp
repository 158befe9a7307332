// The chain of a text: the split, the percentages, the successor order, the
// plain construction steps, and texts that are large or not UTF-8.

#include <cmath>
#include <cstddef>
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
#include "chain/detail/testing.h"
#include "tests/reference.h"
#include "tests/rules.h"

namespace zorvend {
namespace {

using namespace std::string_literals;
using reference::Entry;
using reference::Plain;
using Successors = std::vector<std::pair<std::string, int>>;
using List = std::vector<std::string_view>;

// The words of `chain`'s entries, in chain order.
std::vector<std::string> entry_words(const Chain& chain) {
  std::vector<std::string> words;
  for (const ChainPart part : chain) words.emplace_back(part._word);
  return words;
}

// "w x1 w x2 ... w xn": a word w followed once by each of `next`, in that order.
std::string followed_by(const std::vector<std::string>& next) {
  std::string text;
  for (const auto& x : next) text += "w " + x + " ";
  if (!text.empty()) text.pop_back();
  return text;
}

TEST(Gen, SampleTextGivesTheStartUpChain) {
  const Plain expected = {
      {"привет", {{"вы", 50}, {"всем", 50}}},
      {"всем", {{"привет", 50}, {"вы", 50}}},
      {"вы", {{"привет", 33}, {"на", 33}, {"соверма", 33}}},
      {"на", {{"канале", 100}}},
      {"канале", {{"тралми", 100}}},
      {"тралми", {{"фосквей", 100}}},
      {"фосквей", {{"и", 100}}},
      {"и", {{"всем", 100}}},
      {"соверма", {{"сво", 100}}},
      {"сво", {{"вы", 50}, {"сво", 50}}},
  };
  EXPECT_EQ(detail::split(kSampleText).size(), 16u);
  EXPECT_EQ(reference::plain(gen(kSampleText)), expected);
  EXPECT_EQ(reference::gen(kSampleText), expected);
}

TEST(Split, CutsAtEverySpaceAndNowhereElse) {
  const struct {
    std::string_view text;
    std::vector<std::string> words;    // the split, repeats included
    std::vector<std::string> entries;  // gen's entry words
  } cases[] = {
      {"", {""}, {""}},
      {" ", {"", ""}, {""}},
      {"   ", {"", "", "", ""}, {""}},
      {"a  b", {"a", "", "b"}, {"a", "", "b"}},
      {" a", {"", "a"}, {"", "a"}},
      {"a ", {"a", ""}, {"a", ""}},
      {" a  a ", {"", "a", "", "a", ""}, {"", "a"}},
      {"a\tb c\nd e\r\n", {"a\tb", "c\nd", "e\r\n"}, {"a\tb", "c\nd", "e\r\n"}},
      {"\t", {"\t"}, {"\t"}},
      {"a\u00a0b\u3000c", {"a\u00a0b\u3000c"}, {"a\u00a0b\u3000c"}},  // other spaces stay
      {"a A a, a. a A", {"a", "A", "a,", "a.", "a", "A"}, {"a", "A", "a,", "a."}},
      {"Привет привет", {"Привет", "привет"}, {"Привет", "привет"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const auto words = detail::split(c.text);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words);
    EXPECT_EQ(entry_words(gen(c.text)), c.entries);
  }
}

TEST(Gen, SmallTextsGiveTheirWholeChain) {
  const struct {
    std::string_view text;
    Plain chain;
  } cases[] = {
      {"", {{"", {}}}},
      {" ", {{"", {{"", 100}}}}},
      {"    ", {{"", {{"", 100}}}}},
      {"a", {{"a", {}}}},
      {"a  b", {{"a", {{"", 100}}}, {"", {{"b", 100}}}, {"b", {}}}},
      {"a b ", {{"a", {{"b", 100}}}, {"b", {{"", 100}}}, {"", {}}}},
      {" a", {{"", {{"a", 100}}}, {"a", {}}}},
      // Case and attached punctuation make different words.
      {"a A a, a", {{"a", {{"A", 100}}}, {"A", {{"a,", 100}}}, {"a,", {{"a", 100}}}}},
      // The last word's own position adds nothing; its earlier ones do.
      {"x y x", {{"x", {{"y", 100}}}, {"y", {{"x", 100}}}}},
      {"a b c", {{"a", {{"b", 100}}}, {"b", {{"c", 100}}}, {"c", {}}}},
      {"a a a", {{"a", {{"a", 100}}}}},
      {"a b a", {{"a", {{"b", 100}}}, {"b", {{"a", 100}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(reference::plain(gen(c.text)), c.chain);
    EXPECT_EQ(reference::gen(c.text), c.chain);
  }
}

TEST(Gen, SuccessorOrderIsTheOccurrencesRotatedByOne) {
  // The words that follow w, occurrence by occurrence, and w's successors.
  const struct {
    std::vector<std::string> next;
    Successors successors;
  } cases[] = {
      {{"A", "B", "A"}, {{"A", 67}, {"B", 33}}},
      {{"A", "A", "B"}, {{"B", 33}, {"A", 67}}},
      {{"P", "Q", "R", "Q"}, {{"Q", 50}, {"P", 25}, {"R", 25}}},
      {{"P", "Q", "R"}, {{"R", 33}, {"P", 33}, {"Q", 33}}},
      {{"P", "Q"}, {{"Q", 50}, {"P", 50}}},
      {{"B", "A", "A"}, {{"A", 67}, {"B", 33}}},
      {{"x"}, {{"x", 100}}},
      {{"1", "2", "3", "4", "5", "6"},
       {{"6", 17}, {"1", 17}, {"2", 17}, {"3", 17}, {"4", 17}, {"5", 17}}},
  };
  for (const auto& c : cases) {
    const std::string text = followed_by(c.next);
    SCOPED_TRACE(text);
    const Plain chain = reference::plain(gen(text));
    ASSERT_EQ(chain[0].word, "w");
    EXPECT_EQ(chain[0].successors, c.successors);
    EXPECT_EQ(reference::gen(text)[0].successors, c.successors);
  }
  // A word seen only last has no successors.
  EXPECT_EQ(reference::plain(gen("x w"))[1], (Entry{"w", {}}));
}

TEST(Percent, DividesFirstThenMultipliesThenRoundsHalfToEven) {
  const struct {
    std::size_t total, count;
    int percent;
  } cases[] = {
      {24, 15, 63},  // 62.50000000000001, where 100 * 15 / 24 would give 62
      {24, 9, 38},   // 37.5
      {88, 11, 13},  // 12.500000000000002
      {88, 77, 88},  // 87.50000000000001
      {8, 1, 12},   {8, 3, 38},  {8, 5, 62}, {8, 7, 88},  {40, 1, 2},  // exact halves
      {400, 2, 0},  {400, 6, 2},                                       // 0.5 and 1.5
      {3, 1, 33},   {3, 2, 67},  {6, 1, 17}, {200, 1, 0}, {201, 2, 1}, {201, 1, 0},
      {1, 1, 100},  {2, 1, 50},  {4, 1, 25}, {7, 7, 100}, {100, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " of " << c.total);
    EXPECT_EQ(detail::percent(c.total, c.count), c.percent);
  }
}

TEST(Percent, IsThePlainDoublePrecisionFormula) {
  // Every count of every total up to 1500, then totals of any size.
  for (std::size_t total = 1; total <= 1500; ++total) {
    for (std::size_t count = 1; count <= total; ++count) {
      ASSERT_EQ(detail::percent(total, count), reference::percent(total, count))
          << count << " of " << total;
    }
  }
  std::mt19937_64 engine(42);
  for (int i = 0; i < 200'000; ++i) {
    const std::size_t total = engine() >> (engine() % 64) | 1;
    const std::size_t count = 1 + engine() % total;
    ASSERT_EQ(detail::percent(total, count), reference::percent(total, count))
        << count << " of " << total;
  }
}

TEST(Gen, PercentagesOfTwoSuccessors) {
  // w is followed `x` times by X, then `total - x` times by Y (which ends the
  // text), so w's successors are Y first, then X.
  const struct {
    int total, x;
    int px, py;
  } cases[] = {
      {24, 15, 63, 38},  // 101 together
      {88, 11, 13, 88},  // 101
      {8, 1, 12, 88},   {8, 3, 38, 62}, {3, 2, 67, 33}, {3, 1, 33, 67}, {2, 1, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " of " << c.total);
    std::vector<std::string> next(c.x, "X");
    next.resize(c.total, "Y");
    const Plain chain = reference::plain(gen(followed_by(next)));
    ASSERT_EQ(chain[0].word, "w");
    EXPECT_EQ(chain[0].successors, (Successors{{"Y", c.py}, {"X", c.px}}));
  }
}

TEST(Gen, ManyDistinctSuccessorsRoundToZeroOrOne) {
  // 200 different words after w, once each: 0.5 each, rounded to 0, total 0.
  std::vector<std::string> next;
  for (int i = 0; i < 200; ++i) next.push_back(std::string("s").append(std::to_string(i)));
  {
    const Plain chain = reference::plain(gen(followed_by(next)));
    ASSERT_EQ(chain[0].successors.size(), 200u);
    EXPECT_EQ(chain[0].successors.front(), (std::pair<std::string, int>{"s199", 0}));
    EXPECT_EQ(chain[0].successors[1], (std::pair<std::string, int>{"s0", 0}));
    for (const auto& s : chain[0].successors) EXPECT_EQ(s.second, 0) << s.first;
  }
  // One of 201 occurrences twice, the other 199 once: 1 and 0s, total 1.
  next.push_back("s7");
  {
    const Plain chain = reference::plain(gen(followed_by(next)));
    ASSERT_EQ(chain[0].successors.size(), 200u);
    int total = 0;
    for (const auto& s : chain[0].successors) total += s.second;
    EXPECT_EQ(total, 1);
    EXPECT_EQ(chain[0].successors.front(), (std::pair<std::string, int>{"s7", 1}));
  }
}

TEST(Gen, CountersTooNarrowForAWordWidenAndFrequentWordsAreCountedApart) {
  // With 8-bit counters, a word of more than 255 next-word occurrences needs
  // the wide ones, and one of more than a quarter of all pairs is counted
  // straight from the text: the chain must not change.
  const auto repeat = [](std::string_view unit, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text.append(unit);
    return text;
  };
  std::string round_robin;  // ten words, 300 times each: no word holds a quarter
  // Built with += throughout: gcc 12 warns falsely (-Wrestrict) on "w" + string.
  for (int i = 0; i < 3000; ++i) (round_robin += 'w') += std::to_string(i % 10) += ' ';
  std::string dominant;  // x is 40% of the words, followed by four others
  for (int i = 0; i < 1000; ++i) {
    if (i % 5 < 2) {
      dominant += "x ";
    } else {
      (dominant += 'y') += std::to_string(i % 7) += ' ';
    }
  }
  const std::string cases[] = {
      std::string(600, ' '),
      repeat("a b ", 300) + "a",
      repeat("a b a c ", 200),
      round_robin,
      dominant,
      repeat("p ", 256) + repeat("q p ", 256),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    for (const std::size_t order : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "order " << order);
      const Plain expected = reference::gen(text, order);
      EXPECT_EQ(reference::plain(detail::gen_counting<std::uint8_t>(text, order)), expected);
      EXPECT_EQ(reference::plain(gen(text, order)), expected);
    }
  }
}

TEST(Gen, RunsOfSeveralWords) {
  const struct {
    std::string_view text;
    std::size_t order;
    Plain chain;
  } cases[] = {
      {"a b a b c", 1, {{"a", {{"b", 100}}}, {"b", {{"c", 50}, {"a", 50}}}, {"c", {}}}},
      {"a b a b c", 2, {{"a b", {{"b c", 50}, {"b a", 50}}}, {"b a", {{"a b", 100}}}, {"b c", {}}}},
      {"a b a b c", 3, {{"a b a", {{"b a b", 100}}}, {"b a b", {{"a b c", 100}}}, {"a b c", {}}}},
      {"a b a b c", 5, {{"a b a b c", {}}}},
      {"a b a b c", 6, {}},
      {"", 2, {}},
      {"a  b", 2, {{"a ", {{" b", 100}}}, {" b", {}}}},
      {"   ", 2, {{" ", {{" ", 100}}}}},
      {"x y x y x", 2, {{"x y", {{"y x", 100}}}, {"y x", {{"x y", 100}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" order " << c.order);
    const Chain chain = gen(c.text, c.order);
    EXPECT_EQ(chain.order(), c.order);
    EXPECT_EQ(reference::plain(chain), c.chain);
    EXPECT_EQ(reference::gen(c.text, c.order), c.chain);
  }
  EXPECT_THROW(gen("a b", 0), std::invalid_argument);
}

// The blank rule: line breaks and other white space part words, runs of it
// count once, and runs of several words are joined by single spaces.
TEST(Gen, BlankRuleCutsAtEveryRunOfWhiteSpace) {
  const struct {
    std::string_view text;
    std::size_t order;
    Plain chain;
  } cases[] = {
      {"конец\nначало", 1, {{"конец", {{"начало", 100}}}, {"начало", {}}}},
      {"", 1, {}},
      {" \t\r\n\u00a0\u3000 ", 1, {}},
      {" \t\r\n ", 2, {}},
      {"\n a\t\tb \n", 1, {{"a", {{"b", 100}}}, {"b", {}}}},
      {"a\u2028b\u00a0a", 2, {{"a b", {{"b a", 100}}}, {"b a", {}}}},
      {"a\n b a b", 2, {{"a b", {{"b a", 100}}}, {"b a", {{"a b", 100}}}}},
      {"a \xc2\xa1 \xe2\x80\x8b\xff",
       1,
       {{"a", {{"\xc2\xa1", 100}}},
        {"\xc2\xa1", {{"\xe2\x80\x8b\xff", 100}}},
        {"\xe2\x80\x8b\xff", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.text) << " order " << c.order);
    const Chain chain = gen(c.text, c.order, WordRule::blank);
    EXPECT_EQ(chain.rule(), WordRule::blank);
    EXPECT_EQ(chain.order(), c.order);
    EXPECT_EQ(reference::plain(chain), c.chain);
    EXPECT_EQ(reference::gen(c.text, c.order, WordRule::blank), c.chain);
  }
  EXPECT_EQ(gen("a b").rule(), WordRule::space);
}

TEST(Chain, MadeFromEntries) {
  const std::vector<zorvend::Entry> entries = {
      {"a", {{1, 60}, {0, 40}}}, {"b", {}}, {"", {{2, 100}}}};
  const Chain chain(entries);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain.order(), 1u);
  EXPECT_EQ(reference::plain(chain),
            (Plain{{"a", {{"b", 60}, {"a", 40}}}, {"b", {}}, {"", {{"", 100}}}}));
  EXPECT_THAT(std::vector<Successor>(chain[0].successors.begin(), chain[0].successors.end()),
              testing::ElementsAre(Successor{1, 60}, Successor{0, 40}));

  // A copy holds its own arrays: it outlives the chain it was copied from.
  std::optional<Chain> original(std::in_place, entries);
  const Chain copy = *original;
  original.reset();
  EXPECT_EQ(reference::plain(copy), reference::plain(chain));

  EXPECT_TRUE(Chain().empty());
  EXPECT_EQ(say(Chain(), 0,
                [](std::size_t, std::size_t) -> std::size_t {
                  throw std::logic_error("an empty chain draws nothing");
                }),
            std::nullopt);

  const struct {
    const char* what;
    std::vector<zorvend::Entry> entries;
    std::size_t order;
  } bad[] = {
      {"a successor past the last entry", {{"a", {{1, 100}}}}, 1},
      {"a percentage below 0", {{"a", {{0, -1}}}}, 1},
      {"a percentage above 100", {{"a", {{0, 101}}}}, 1},
      {"order 0", {{"a", {}}}, 0},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(Chain(c.entries, c.order), std::invalid_argument);
  }
}

TEST(Find, GivesTheNthOccurrence) {
  const List list = {"a", "b", "a", "", "a", "A"};
  const struct {
    std::string_view item;
    std::size_t n;
    std::ptrdiff_t position;
  } cases[] = {
      {"a", 1, 0},  {"a", 2, 2}, {"a", 3, 4}, {"a", 4, -1}, {"b", 1, 1},
      {"b", 2, -1}, {"", 1, 3},  {"", 2, -1}, {"A", 1, 5},  {"c", 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.item << "\" #" << c.n);
    EXPECT_EQ(detail::find(list, c.item, c.n), c.position);
  }
  EXPECT_EQ(detail::find({}, "a", 1), -1);
}

TEST(Waw, GivesTheNextWordOfEachOccurrence) {
  const struct {
    std::string_view text, word;
    List next;
  } cases[] = {
      {"a b a c a", "a", {"b", "c"}},  // the last a adds nothing
      {"a b a c a", "b", {"a"}},
      {"a b a c a", "x", {}},
      {"a a a", "a", {"a", "a"}},
      {"b a", "a", {}},
      {"", "", {}},
      {"  ", "", {"", ""}},
      {"a a, a", "a", {"a,"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" after \"" << c.word << '"');
    EXPECT_EQ(detail::waw(c.word, detail::split(c.text)), c.next);
  }
}

TEST(Calcprob, GivesEachOccurrenceItsWordsPercentage) {
  using Probs = std::vector<std::pair<std::string_view, int>>;
  const struct {
    List occurrences;
    Probs probs;
  } cases[] = {
      {{}, {}},
      {{"x"}, {{"x", 100}}},
      {{"A", "B", "A"}, {{"A", 67}, {"B", 33}, {"A", 67}}},
      {{"P", "Q", "R", "Q"}, {{"P", 25}, {"Q", 50}, {"R", 25}, {"Q", 50}}},
      {{"", "", ""}, {{"", 100}, {"", 100}, {"", 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.occurrences));
    EXPECT_EQ(detail::calcprob(c.occurrences), c.probs);
  }
}

// Any bytes are a text: the chain keeps them as they are.
TEST(Gen, BytesThatAreNotUtf8StayInTheirWords) {
  const struct {
    std::string text;
    Plain chain;
  } cases[] = {
      {"\xff\xfe \xc3 \xff\xfe", {{"\xff\xfe", {{"\xc3", 100}}}, {"\xc3", {{"\xff\xfe", 100}}}}},
      {"a\0b c a\0b"s, {{"a\0b"s, {{"c", 100}}}, {"c", {{"a\0b"s, 100}}}}},
      {"a a\0 a"s, {{"a", {{"a\0"s, 100}}}, {"a\0"s, {{"a", 100}}}}},
      {"\0 \0"s, {{"\0"s, {{"\0"s, 100}}}}},
      {"\0"s, {{"\0"s, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(reference::plain(gen(c.text)), c.chain);
    EXPECT_EQ(reference::gen(c.text), c.chain);
  }
}

TEST(Gen, OnlySpaces) {
  const std::string text(100'000, ' ');
  EXPECT_EQ(reference::plain(gen(text)), (Plain{{"", {{"", 100}}}}));
}

TEST(Gen, OneWordOfMegabytesIsKeptWhole) {
  std::string word(6 << 20, 'x');
  word[0] = '<';
  word[word.size() / 2] = '\t';
  word.back() = '>';
  {
    const Chain chain = gen(word);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_TRUE(chain[0]._word == word);  // not EXPECT_EQ: a failure would print megabytes
    EXPECT_TRUE(chain[0].successors.empty());
  }
  {
    const Chain chain = gen(word + ' ' + word);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_TRUE(chain[0]._word == word);
    ASSERT_EQ(chain[0].successors.size(), 1u);
    EXPECT_EQ(chain[0].successors[0].entry, 0u);
    EXPECT_EQ(chain[0].successors[0].prob, 100);
  }
}

// Texts large enough for what gen does only on large texts: a word of more
// than a quarter of all pairs counted apart, and working tables given back
// as they are read. The chain must keep every rule all the same.
TEST(Gen, LargeTextsKeepEveryRule) {
  std::mt19937_64 engine(5);
  std::string text;
  for (int i = 0; i < 5'000'000; ++i) {
    if (i > 0) text += ' ';
    if (engine() % 10 < 3) {
      text += "the";  // 30 % of the words
    } else {
      // Ranks spread from 1 to about 200 000, the small ones far more often.
      const double u = static_cast<double>(engine() >> 11) * 0x1p-53;
      (text += 'w') += std::to_string(static_cast<int>(std::exp(u * 12.2)));
    }
  }
  const Chain chain = gen(text);
  const char* rule = rules::broken(text, chain);
  EXPECT_EQ(rule, nullptr) << rule;
  // The same words a line apart at times, cut by the blank rule.
  for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 7)) {
    text[at] = '\n';
  }
  const Chain blank = gen(text, 1, WordRule::blank);
  const char* blank_rule = rules::broken(text, blank);
  EXPECT_EQ(blank_rule, nullptr) << blank_rule;
}

TEST(Gen, AMillionDistinctWords) {
  constexpr std::size_t kWords = 1'000'000;
  std::string text;
  text.reserve(kWords * 8);
  for (std::size_t i = 0; i < kWords; ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(i);
  }
  const Chain chain = gen(text);
  ASSERT_EQ(chain.size(), kWords);
  EXPECT_EQ(chain[0]._word, "0");
  EXPECT_EQ(chain[1]._word, "1");
  EXPECT_EQ(chain[kWords - 1]._word, "999999");
  EXPECT_TRUE(chain[kWords - 1].successors.empty());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i + 1 < kWords; ++i) {
    const zorvend::Successors s = chain[i].successors;
    if (s.size() != 1 || s[0].entry != i + 1 || s[0].prob != 100) {
      if (++wrong <= 5) ADD_FAILURE() << "entry " << i << " (" << chain[i]._word << ")";
    }
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace zorvend
