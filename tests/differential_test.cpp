// The fast chain and walk against their plain forms in tests/reference.h, on
// many small texts made from a handful of words, gaps and edge bytes. The
// engine only makes the inputs (texts, lengths, draws); every expectation
// comes from the plain form run on the same input.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chain/chain.h"
#include "tests/reference.h"

namespace zorvend {
namespace {

constexpr std::string_view kAlphabet[] = {"a",   "b",    "",     "A", "a,",  "b'",
                                          "[a]", "a\tb", "a\nb", "ё", "\xff"};
constexpr std::string_view kGaps[] = {" ", " ", " ", "  ", "   "};

template <class T>
T pick(std::mt19937& engine, std::size_t lo, std::size_t hi) {
  return static_cast<T>(std::uniform_int_distribution<std::size_t>(lo, hi)(engine));
}

// Up to 16 words from the first few letters of the alphabet, so that words
// repeat, joined by one to three spaces, with spaces before and after at times.
std::string random_text(std::mt19937& engine) {
  const auto letters = pick<std::size_t>(engine, 1, std::size(kAlphabet));
  const auto words = pick<std::size_t>(engine, 0, 16);
  std::string text;
  if (pick<int>(engine, 0, 3) == 0) text += ' ';
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) text += kGaps[pick<std::size_t>(engine, 0, std::size(kGaps) - 1)];
    text += kAlphabet[pick<std::size_t>(engine, 0, letters - 1)];
  }
  if (pick<int>(engine, 0, 3) == 0) text += ' ';
  return text;
}

struct Taken {
  std::size_t lo, hi, r;
};

// Draws from `engine`, kept in `log`; the top of the range comes often, so
// that draws that miss every band are common. A pick that no draw can land
// would draw for ever: it fails and stops the test instead.
Draw recorder(std::mt19937& engine, std::vector<Taken>& log) {
  return [&engine, &log](std::size_t lo, std::size_t hi) {
    if (log.size() == 100'000) {
      ADD_FAILURE() << "still drawing after " << log.size() << " draws";
      throw std::length_error("draws never land");
    }
    const std::size_t r = pick<int>(engine, 0, 7) == 0 ? hi : pick<std::size_t>(engine, lo, hi);
    log.push_back({lo, hi, r});
    return r;
  };
}

// The draws of `log` again, in order, asked in the same ranges.
Draw replay(const std::vector<Taken>& log, std::size_t& used) {
  return [&log, &used](std::size_t lo, std::size_t hi) {
    if (used == log.size()) {
      ADD_FAILURE() << "the plain form draws more often";
      throw std::out_of_range("draws ran out");
    }
    const Taken& t = log[used++];
    EXPECT_EQ(lo, t.lo) << "draw " << used;
    EXPECT_EQ(hi, t.hi) << "draw " << used;
    return t.r;
  };
}

// The chain of `text` against the plain chain, and four walks over it
// against the plain walk with the same draws.
void expect_plain(std::mt19937& engine, std::string_view text, std::size_t order, WordRule rule) {
  const Chain chain = gen(text, order, rule);
  const reference::Plain plain = reference::gen(text, order, rule);
  ASSERT_EQ(reference::plain(chain), plain);
  ASSERT_EQ(chain.rule(), rule);

  for (int walk = 0; walk < 4; ++walk) {
    const auto length = pick<std::size_t>(engine, 0, 12);
    SCOPED_TRACE(testing::Message() << "length " << length);
    std::vector<Taken> log;
    const auto words = say(chain, length, recorder(engine, log));
    std::size_t used = 0;
    const auto expected = reference::say(plain, length, replay(log, used));
    EXPECT_EQ(used, log.size()) << "the plain form draws less often";
    ASSERT_EQ(words.has_value(), expected.has_value());
    if (words) {
      ASSERT_EQ(std::vector<std::string>(words->begin(), words->end()), *expected);
    }
  }
}

TEST(Differential, GenAndSayMatchThePlainForms) {
  std::mt19937 engine(20240611);
  for (int run = 0; run < 6000; ++run) {
    const std::string text = random_text(engine);
    // Mostly the plain chain; every third text also over runs of 2 to 4 words.
    const std::size_t order = run % 3 == 2 ? pick<std::size_t>(engine, 2, 4) : 1;
    SCOPED_TRACE(testing::Message() << "run " << run << ", order " << order << ", text "
                                    << testing::PrintToString(text));
    expect_plain(engine, text, order, WordRule::space);
  }
}

// Words and the white space between them for the blank rule: every kind of
// white space, and bytes that begin like it and are not (a lone lead byte,
// U+200B, U+205E, cut-off characters), so that no near miss is taken for it.
constexpr std::string_view kBlankWords[] = {"a",
                                            "b",
                                            "ё",
                                            "a,",
                                            "\xff",
                                            "\xc2",
                                            "\xe2\x80",
                                            "\u200b",
                                            "\u205e",
                                            "\xe3\x80",
                                            "\xe1\x9a",
                                            "\xc2\xa1",
                                            "«a»",
                                            "\xe2\x80\x8b"
                                            "b",
                                            "a\xc2"};

std::string random_blank_gap(std::mt19937& engine) {
  std::string gap;
  const auto n = pick<std::size_t>(engine, 1, 3);
  for (std::size_t i = 0; i < n; ++i) {
    // Single spaces often, so that texts whose runs stand in them are common.
    gap +=
        pick<int>(engine, 0, 2) == 0
            ? std::string_view(" ")
            : reference::kBlanks[pick<std::size_t>(engine, 0, std::size(reference::kBlanks) - 1)];
  }
  return gap;
}

// Up to `words` words of the blank alphabet between gaps of white space, with
// white space before and after at times.
std::string random_blank_text(std::mt19937& engine, std::size_t words) {
  const auto letters = pick<std::size_t>(engine, 1, std::size(kBlankWords));
  const auto n = pick<std::size_t>(engine, 0, words);
  std::string text;
  if (pick<int>(engine, 0, 3) == 0) text += random_blank_gap(engine);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += pick<int>(engine, 0, 1) == 0 ? std::string(" ") : random_blank_gap(engine);
    text += kBlankWords[pick<std::size_t>(engine, 0, letters - 1)];
  }
  if (pick<int>(engine, 0, 3) == 0) text += random_blank_gap(engine);
  return text;
}

TEST(Differential, BlankGenAndSayMatchThePlainForms) {
  std::mt19937 engine(20261224);
  for (int run = 0; run < 6000; ++run) {
    const std::string text = random_blank_text(engine, 16);
    const std::size_t order = run % 3 == 2 ? pick<std::size_t>(engine, 2, 4) : 1;
    SCOPED_TRACE(testing::Message() << "run " << run << ", order " << order << ", text "
                                    << testing::PrintToString(text));
    expect_plain(engine, text, order, WordRule::blank);
  }
}

// The cutter works 64 bytes at a time: long texts put every kind of white
// space and near miss across the edges of its blocks and at the text's end.
TEST(Differential, BlankWordsMatchThePlainCut) {
  std::mt19937 engine(64);
  for (int run = 0; run < 3000; ++run) {
    std::string text = random_blank_text(engine, 80);
    text.resize(std::min(text.size(), pick<std::size_t>(engine, 0, text.size())));
    SCOPED_TRACE(testing::PrintToString(text));
    const auto words = detail::split(text, WordRule::blank);
    ASSERT_EQ(std::vector<std::string>(words.begin(), words.end()), reference::split_blank(text));
  }
}

TEST(Differential, ChoiceMatchesThePlainForm) {
  // Percentages as gen makes them and beyond: zeros, ones, totals under 2 and over 100.
  constexpr int kProbs[] = {0, 0, 1, 1, 2, 17, 25, 33, 50, 67, 99, 100};
  // Short lists of any percentages, and the long lists of common words: mostly
  // zeros, with the bands scattered far down the list.
  const struct {
    const char* name;
    std::size_t max_size;
    bool sparse;
    int runs;
  } shapes[] = {{"short lists", 8, false, 20000},
                {"lists around the long-list length", 40, false, 5000},
                {"long sparse lists", 150, true, 5000}};
  std::mt19937 engine(7);
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int run = 0; run < shape.runs; ++run) {
      const auto size = pick<std::size_t>(engine, 0, shape.max_size);
      std::vector<Entry> entries(std::max<std::size_t>(size, 1));
      reference::Entry entry{"w", {}};
      for (std::size_t d = 0; d < size; ++d) {
        int prob = 0;
        if (!shape.sparse) {
          prob = pick<int>(engine, 0, 1) == 0
                     ? kProbs[pick<std::size_t>(engine, 0, std::size(kProbs) - 1)]
                     : pick<int>(engine, 0, 100);
        } else if (const int kind = pick<int>(engine, 0, 19); kind == 0) {
          prob = pick<int>(engine, 1, 100);
        } else if (kind <= 2) {
          prob = pick<int>(engine, 1, 3);
        }
        entries[d].word = std::to_string(d);
        entries[0].successors.push_back({static_cast<std::uint32_t>(d), prob});
        entry.successors.emplace_back(std::to_string(d), prob);
      }
      const Chain chain(entries);
      SCOPED_TRACE(testing::Message() << "run " << run << ", percentages "
                                      << testing::PrintToString(entry.successors));
      std::vector<Taken> log;
      const auto picked = choice(chain[0], recorder(engine, log));
      std::size_t used = 0;
      const auto expected = reference::choice(entry, replay(log, used));
      EXPECT_EQ(picked, expected);
      EXPECT_EQ(used, log.size());
    }
  }
}

}  // namespace
}  // namespace zorvend
