// gen on several threads against gen on one: the same chain, byte for byte
// in its saved form, whatever the pieces the text is cut into. Small pieces
// are forced so that small texts take the threads' path, and every place a
// piece can be cut at is tried on texts of runs of spaces and multi-byte
// characters.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

#include "chain/chain.h"
#include "chain/detail/testing.h"
#include "chain/file.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace zorvend {
namespace {

// The chains of `text` by both word rules on `threads` threads with pieces
// of at least `piece_bytes` bytes, checked against the one-thread chains.
void expect_same(std::string_view text, std::size_t order, std::size_t threads,
                 std::size_t piece_bytes) {
  for (const WordRule rule : {WordRule::space, WordRule::blank}) {
    SCOPED_TRACE(testing::Message()
                 << (rule == WordRule::space ? "space" : "blank") << " rule, order " << order
                 << ", threads " << threads << ", pieces of " << piece_bytes << " bytes, text "
                 << testing::PrintToString(std::string(text.substr(0, 200))));
    const Chain one = detail::gen_counting<std::uint32_t>(text, order, rule, 1);
    const Chain many = detail::gen_counting<std::uint32_t>(text, order, rule, threads, piece_bytes);
    ASSERT_EQ(many.size(), one.size());
    ASSERT_EQ(chain_file_bytes(many), chain_file_bytes(one));
  }
}

// `words` words drawn from `letters` by weights falling as a Zipf law, each
// followed by one to three spaces now and then, or by other white space:
// a line break, a tab, a no-break space, an ideographic space; multi-byte
// letters too.
std::string zipf_text(std::mt19937& engine, std::size_t words, std::size_t ranks) {
  std::vector<double> weights;
  for (std::size_t k = 1; k <= ranks; ++k) weights.push_back(1.0 / static_cast<double>(k));
  std::discrete_distribution<std::size_t> rank(weights.begin(), weights.end());
  constexpr std::string_view kLetters[] = {"a", "b", "ё", "ж", "\xff", "c,"};
  constexpr std::string_view kGaps[] = {"   ", "  ", "\n", " \t ", "\xc2\xa0", "\xe3\x80\x80 "};
  std::uniform_int_distribution<std::size_t> gap(0, 3 * std::size(kGaps));
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) {
      const std::size_t g = gap(engine);
      text += g < std::size(kGaps) ? kGaps[g] : " ";
    }
    for (std::size_t r = rank(engine) + 1; r > 0; r /= std::size(kLetters)) {
      text += kLetters[r % std::size(kLetters)];
    }
  }
  return text;
}

TEST(Parallel, RandomTextsEveryOrder) {
  std::mt19937 engine(15);
  for (int run = 0; run < 150; ++run) {
    const std::string text = zipf_text(engine, 1 + engine() % 400, 1 + engine() % 300);
    const std::size_t order = 1 + run % 8;
    const std::size_t threads = 2 + engine() % 7;
    const std::size_t piece = 1 + engine() % 64;
    expect_same(text, order, threads, piece);
  }
}

// One word, distinct words, spaces alone, and words longer than the stretch
// of text a piece's end is first looked for in.
TEST(Parallel, TextsOfOneWordOrDistinctWords) {
  std::string one, distinct, spaces(3000, ' '), long_words;
  for (int i = 0; i < 2000; ++i) {
    one += i == 0 ? "да" : " да";
    distinct += (i == 0 ? "" : " ") + std::to_string(i);
  }
  for (int i = 0; i < 40; ++i) long_words += std::string(100 + 97 * (i % 7), 'a' + i % 3) + ' ';
  for (const std::string* text : {&one, &distinct, &spaces, &long_words}) {
    for (const std::size_t order : {1u, 2u, 5u}) {
      for (const std::size_t threads : {2u, 6u}) expect_same(*text, order, threads, 16);
    }
  }
}

// Every word of 1 to 9 bytes over two letters (one of them a byte above
// 0x7f), then a quarter of them again: the pieces bring so many new words
// that the tables they are matched up in grow, placing the short ones again
// from the bytes they keep, and the words seen again are found by them.
TEST(Parallel, ShortWordsDifferingInOneByte) {
  std::string words;
  for (std::size_t n = 1; n <= 9; ++n) {
    for (std::size_t bits = 0; bits < std::size_t{1} << n; ++bits) {
      for (std::size_t i = 0; i < n; ++i) words += (bits >> i & 1) != 0 ? '\xff' : 'a';
      words += ' ';
    }
  }
  const std::string text = words + words.substr(0, words.size() / 4);
  for (const std::size_t order : {1u, 2u}) {
    for (const std::size_t threads : {2u, 5u, 8u}) expect_same(text, order, threads, 64);
  }
}

// A piece is cut near an even share of the text; turning the text round
// moves that share over every byte of it, so pieces start in and after
// runs of spaces and inside multi-byte characters alike.
TEST(Parallel, EveryPlaceOfACut) {
  const std::string texts[] = {
      "ёж  ёж    ж ёж  a   ",
      "     ",
      "a     b",
      "жжж ж ж  жжж ",
      "\xe3\x80\x80 x\xe3\x80\x80  x",
      " a b a b a  b ",
      "a\n\nb\tc \xc2\xa0"
      "d\xc2 e\r\n",
      "\xe2\x80\x80 \xe2\x80 \x80x y",
  };
  for (const std::string& base : texts) {
    for (std::size_t turn = 0; turn < base.size(); ++turn) {
      const std::string text = base.substr(turn) + base.substr(0, turn);
      for (const std::size_t order : {1u, 2u, 3u}) {
        expect_same(text, order, 2, 1);
        expect_same(text, order, 3, 1);
        expect_same(text, order, 8, 1);
      }
    }
  }
}

// Occurrence counts that overflow 8-bit counters on the threads' path, each
// thread making its own wide ones.
TEST(Parallel, WideCounters) {
  std::mt19937 engine(8);
  for (int run = 0; run < 10; ++run) {
    const std::string text = zipf_text(engine, 4000, 20);
    const std::size_t order = 1 + run % 2;
    SCOPED_TRACE(testing::Message() << "run " << run);
    EXPECT_EQ(
        chain_file_bytes(detail::gen_counting<std::uint8_t>(text, order, WordRule::space, 4, 64)),
        chain_file_bytes(gen(text, order, 1)));
  }
}

// A text of a million words in pieces of the size of a real build's, a
// hundredth of a million words apart.
TEST(Parallel, LargeText) {
  std::mt19937 engine(1);
  const std::string text = zipf_text(engine, 1'000'000, 200'000);
  for (const std::size_t order : {1u, 2u}) {
    const std::string one = chain_file_bytes(gen(text, order, 1));
    EXPECT_EQ(chain_file_bytes(
                  detail::gen_counting<std::uint32_t>(text, order, WordRule::space, 15, 64 << 10)),
              one);
    EXPECT_EQ(chain_file_bytes(
                  detail::gen_counting<std::uint32_t>(text, order, WordRule::space, 2, 64 << 10)),
              one);
  }
}

// The chain of the text read backwards, built beside the chain from the
// pieces' streams, and each entry's place in it.
TEST(Parallel, ReversedChains) {
  std::mt19937 engine(14);
  for (int run = 0; run < 40; ++run) {
    const std::string text = zipf_text(engine, 1 + engine() % 300, 1 + engine() % 100);
    const std::size_t order = 1 + run % 3;
    const WordRule rule = run % 2 == 0 ? WordRule::space : WordRule::blank;
    SCOPED_TRACE(testing::Message() << "run " << run);
    const auto build = [&](std::size_t threads, std::size_t piece_bytes) {
      Chain reverse;
      detail::BuildExtras extras;
      extras.reverse = &reverse;
      const Chain chain =
          detail::build_chain<std::uint32_t>(text, order, rule, &extras, threads, piece_bytes);
      return std::tuple(chain_file_bytes(chain), chain_file_bytes(reverse), extras.reverse_of);
    };
    EXPECT_EQ(build(2 + engine() % 7, 1 + engine() % 32), build(1, 0));
  }
}

TEST(Parallel, DefaultThreadsAreTheCoresTheProcessMayUse) {
  EXPECT_GE(default_threads(), 1u);
#if defined(__linux__)
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(default_threads(), static_cast<std::size_t>(CPU_COUNT(&all)));
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t limited = default_threads();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(limited, 1u);
#endif
}

}  // namespace
}  // namespace zorvend
