// The copy index: every run of the text is found, fresh runs are taken for
// copies about as rarely as the filter's size allows, and its bytes come
// back whole or are refused.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/copies.h"
#include "chain/file.h"
#include "chain/words.h"

namespace zorvend {
namespace {

Words space_words(std::string_view text) {
  Words words;
  detail::each_word(text, [&](std::string_view w) { words.push_back(w); });
  return words;
}

// Runs of ASCII white space cut words here, and there are no empty words.
Words blank_words(std::string_view text) {
  Words words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t begin = text.find_first_not_of(" \t\n\v\f\r", i);
    if (begin == std::string_view::npos) break;
    i = std::min(text.find_first_of(" \t\n\v\f\r", begin), text.size());
    words.push_back(text.substr(begin, i - begin));
  }
  return words;
}

// The first `bytes` bytes of an installed fortune file.
std::string fortune(const std::string& name, std::size_t bytes) {
  std::ifstream in("/usr/share/games/fortunes/" + name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) throw std::runtime_error("no fortune file " + name + "; run scripts/setup");
  return text.substr(0, bytes);
}

const std::string& real_text() {
  static const std::string text = fortune("ru/2001.03", 60'000) + fortune("computers", 60'000);
  return text;
}

Words slice(const Words& words, std::size_t at, std::size_t size) {
  return Words(words.begin() + static_cast<std::ptrdiff_t>(at),
               words.begin() + static_cast<std::ptrdiff_t>(at + size));
}

std::string resealed(std::string bytes) {
  const std::uint64_t sum = XXH64(bytes.data(), bytes.size() - 8, 0);
  for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(sum >> (8 * i));
  return bytes;
}

void poke(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(CopyIndex, FindsEveryRunOfRealTexts) {
  for (const auto cut : {space_words, blank_words}) {
    const Words words = cut(real_text());
    ASSERT_GT(words.size(), 10'000u);
    for (const std::size_t n : {1, 2, 4, 9}) {
      SCOPED_TRACE(n);
      const CopyIndex index(words, n);
      EXPECT_EQ(index.n(), n);
      EXPECT_GE(index.bytes().size(), index.keys());
      EXPECT_LE(index.bytes().size(), 1.5 * static_cast<double>(words.size()));
      for (std::size_t i = 0; i + n + 1 <= words.size(); ++i) {
        if (!index.copies(slice(words, i, n + 1))) FAIL() << "run at word " << i << " missed";
      }
      // A run found inside a longer phrase, wherever it stands there: among
      // the first runs looked up, past the first few batches of them, and in
      // phrases of more words than are hashed on the stack.
      for (std::size_t i = 0; i + n + 1 <= words.size(); i += 97) {
        for (const std::size_t filler : {2, 40, 150}) {
          Words phrase(filler, "·");
          const Words run = slice(words, i, n + 1);
          const auto at = static_cast<std::ptrdiff_t>(i % (filler + 1));
          phrase.insert(phrase.begin() + at, run.begin(), run.end());
          EXPECT_TRUE(index.copies(phrase)) << i << " at " << at << " of " << phrase.size();
        }
      }
    }
  }
}

// Runs of words drawn at random from the text's own words, which it rarely
// holds: the ones taken for copies are the filter's false positives, near
// 1 in 256 a run (the whole run is fixed, so the rate is too).
TEST(CopyIndex, TakesFewFreshRunsForCopies) {
  const Words words = blank_words(real_text());
  for (const std::size_t n : {1, 3}) {
    SCOPED_TRACE(n);
    const CopyIndex index(words, n);
    std::set<Words> runs;
    for (std::size_t i = 0; i + n + 1 <= words.size(); ++i) runs.insert(slice(words, i, n + 1));
    std::mt19937_64 engine(n);
    std::size_t fresh = 0, taken = 0;
    for (int t = 0; t < 100'000; ++t) {
      Words run;
      for (std::size_t k = 0; k <= n; ++k) run.push_back(words[engine() % words.size()]);
      if (runs.contains(run)) continue;
      ++fresh;
      taken += index.copies(run);
    }
    const double rate = static_cast<double>(taken) / static_cast<double>(fresh);
    EXPECT_GT(fresh, 90'000u);
    EXPECT_LT(rate, 0.01);
    EXPECT_GT(rate, 0.001);  // 8-bit fingerprints, not a filter that answers no for all
  }
}

TEST(CopyIndex, CountsDistinctRunsAndEdges) {
  struct Case {
    std::string_view text;
    std::size_t n;
    std::uint64_t keys;
  } cases[] = {
      {"", 0, 1},             // the space rule's one empty word
      {"", 1, 0},             // shorter than a run
      {"a b", 2, 0},          // still shorter
      {"a b c", 2, 1},        // exactly one run
      {"a b a b a b", 1, 2},  // "a b" and "b a", each often
      {"a a a a a a a", 3, 1},
      {"a  b", 1, 2},  // the empty word between the spaces is a word
      {"a b c d e f", 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" n " << c.n);
    const Words words = space_words(c.text);
    const CopyIndex index(words, c.n);
    EXPECT_EQ(index.keys(), c.keys);
    for (std::size_t i = 0; i + c.n + 1 <= words.size(); ++i) {
      EXPECT_TRUE(index.copies(slice(words, i, c.n + 1)));
    }
    const CopyIndex back = CopyIndex::from_bytes(index.bytes());
    EXPECT_EQ(back.keys(), c.keys);
    EXPECT_EQ(back.bytes(), index.bytes());
  }
  // No phrase of n words or fewer is a copy, even of an index of one word repeated.
  const CopyIndex same(space_words("x x x x"), 2);
  EXPECT_FALSE(same.copies({"x", "x"}));
  EXPECT_TRUE(same.copies({"x", "x", "x"}));
  EXPECT_FALSE(same.copies({}));
  EXPECT_FALSE(CopyIndex().copies({"x", "x"}));
  EXPECT_EQ(CopyIndex().n(), 0u);
  // A long n on a short text, and the greatest n.
  const Words text = space_words(real_text());
  const CopyIndex long_runs(slice(text, 0, 2000), 1000);
  EXPECT_EQ(long_runs.keys(), 1000u);
  EXPECT_TRUE(long_runs.copies(slice(text, 500, 1001)));
  EXPECT_TRUE(long_runs.copies(slice(text, 990, 1010)));
  EXPECT_EQ(CopyIndex(text, 4'294'967'294).keys(), 0u);
  EXPECT_THROW(CopyIndex(text, 4'294'967'295), std::invalid_argument);
  EXPECT_THROW(copy_index("a b", WordRule::space, std::size_t{1} << 40), std::invalid_argument);
}

// Texts that repeat a few runs very often keep each run once.
TEST(CopyIndex, KeepsRepeatedRunsOnce) {
  const std::string spaces(200'000, ' ');
  EXPECT_EQ(CopyIndex(space_words(spaces), 3).keys(), 1u);
  std::string cycle;
  for (int i = 0; i < 1'000'000; ++i) (cycle += std::to_string(i % 211)) += ' ';
  const Words words = space_words(cycle);
  const CopyIndex index(words, 2);
  EXPECT_EQ(index.keys(), 212u);  // the 211 runs of the cycle and the one with the last, empty word
  for (std::size_t i = 0; i < 300; ++i) EXPECT_TRUE(index.copies(slice(words, i, 3))) << i;
  EXPECT_TRUE(index.copies(slice(words, words.size() - 3, 3)));
}

// Key sets of every size up to a few thousand, where the construction fails
// now and then and tries the next seed.
TEST(CopyIndex, BuildsEverySmallSize) {
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) texts.push_back("w" + std::to_string(i));
  const Words words(texts.begin(), texts.end());
  std::set<std::string> seeds;
  for (std::size_t size = 1; size <= words.size(); size += size < 400 ? 1 : 97) {
    const CopyIndex index(slice(words, 0, size), 0);
    ASSERT_EQ(index.keys(), size);
    for (std::size_t i = 0; i < size; ++i) ASSERT_TRUE(index.copies({words[i]})) << size;
    seeds.insert(index.bytes().substr(24, 1));  // the one shard's seed
  }
  EXPECT_GT(seeds.size(), 1u);
}

TEST(CopyIndex, RunKeysFoldTheWordsInOrder) {
  EXPECT_EQ(detail::run_key({"a", "b"}),
            detail::mix(detail::word_hash("a") * 0x9E3779B97F4A7C15 + detail::word_hash("b")) &
                ~std::uint64_t{0xFF});
  EXPECT_NE(detail::run_key({"a", "b"}), detail::run_key({"b", "a"}));
  EXPECT_NE(detail::run_key({"ab", ""}), detail::run_key({"a", "b"}));
}

// The bytes depend on the words alone: the same on every run and machine.
TEST(CopyIndex, GivesTheSameBytesEverywhere) {
  const Words words = space_words(real_text());
  const std::string bytes = CopyIndex(words, 4).bytes();
  EXPECT_EQ(CopyIndex(words, 4).bytes(), bytes);
  EXPECT_EQ(CopyIndex::from_bytes(bytes).bytes(), bytes);
  // Fixed once on x86-64 Linux; another machine or compiler must agree. (A
  // change to the construction may give other fingerprints, as sound.)
  const std::string small = CopyIndex(space_words("раз два три два три раз два"), 1).bytes();
  EXPECT_EQ(small.size(), 20u + 5 + 16 + 8);
  EXPECT_EQ(XXH64(small.data(), small.size(), 0), 0x2b9377b4baaa8510u);
}

// A piece of more runs than one block of keys holds (a million and more):
// its shards' lists go on from block to block, and the index is the one the
// same text gives in smaller pieces.
TEST(CopyIndex, APieceOfMillionsOfRunsAsInSmallerPieces) {
  std::string text;
  for (std::size_t i = 0; i < 1'300'000; ++i) text += std::to_string(i * 7 % 1'000'003) + ' ';
  const Words words = detail::split(text, WordRule::space);
  const CopyIndex one(words, 1);  // the words in one piece
  EXPECT_EQ(copy_index(text, WordRule::space, 1, 2).bytes(), one.bytes());
  for (std::size_t i = 0; i + 2 <= words.size(); i += 997) {
    if (!one.copies(slice(words, i, 2))) FAIL() << "run at word " << i << " missed";
  }
}

// A text of some megabytes, cut into pieces for threads and its keys shared
// among shards: the same index on any number of threads as from its words
// in one piece, holding every run,
// whatever stands where a piece starts: runs of white space of every kind,
// empty words of the space rule, a word longer than a piece.
TEST(CopyIndex, TheSameFromTheTextOnAnyThreads) {
  const Words real = blank_words(real_text());
  const char* const gaps[] = {" ", "  ", "\n", "\t\r\n ", " \xC2\xA0", "\xE3\x80\x80"};
  std::string text;
  for (std::size_t i = 0; text.size() < 3'000'000; ++i) {
    text += real[i % real.size()];
    if (i % 5 == 0) text += std::to_string(i);  // runs seldom repeat
    text += gaps[(i * 7 + i / 3) % std::size(gaps)];
    if (i == 60'000) text += std::string(1'500'000, 'x') + ' ';
  }
  for (const WordRule rule : {WordRule::blank, WordRule::space}) {
    const Words words = detail::split(text, rule);
    for (const std::size_t n : {0, 3}) {
      SCOPED_TRACE(testing::Message()
                   << "n " << n << (rule == WordRule::blank ? " blank" : " space"));
      // The words alone: one piece. Their bytes joined by single spaces give
      // as many shards as the text's.
      const CopyIndex index(words, n);
      ASSERT_EQ(index.shards(), 16u);
      EXPECT_LE(index.bytes().size(), 1.5 * static_cast<double>(words.size()));
      for (const std::size_t threads : {1, 2, 8}) {
        EXPECT_EQ(copy_index(text, rule, n, threads).bytes(), index.bytes()) << threads;
      }
      for (std::size_t i = 0; i + n + 1 <= words.size(); ++i) {
        if (!index.copies(slice(words, i, n + 1))) FAIL() << "run at word " << i << " missed";
      }
      EXPECT_EQ(CopyIndex::from_bytes(index.bytes()).bytes(), index.bytes());
    }
  }
  // The words of a text cut at spaces give the text's own index, its shards
  // counted from the bytes of the words and the spaces between them.
  for (const std::size_t size : {std::size_t{1} << 18, (std::size_t{1} << 18) + 1}) {
    const std::string spaced = text.substr(0, size);
    const CopyIndex index = copy_index(spaced, WordRule::space, 2);
    EXPECT_EQ(index.shards(), size == 1u << 18 ? 1u : 2u);
    EXPECT_EQ(CopyIndex(space_words(spaced), 2).bytes(), index.bytes());
  }
}

class CopyIndexBytes : public testing::Test {
 protected:
  const Words words = space_words("one two three four five six seven eight nine ten one two");
  const CopyIndex index{words, 2};
  const std::string bytes = index.bytes();
};

TEST_F(CopyIndexBytes, RefusesEveryCutAndFlip) {
  ASSERT_EQ(index.shards(), 1u);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_THROW(CopyIndex::from_bytes(bytes.substr(0, size)), BadChainFile) << size;
  }
  EXPECT_THROW(CopyIndex::from_bytes(bytes + '\0'), BadChainFile);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      EXPECT_THROW(CopyIndex::from_bytes(damaged), BadChainFile) << at << ' ' << bit;
      // Resealed, a flip of N, of the number of runs within the same
      // sizes, of the seed or of a fingerprint leaves a sound index of other
      // runs, which must answer (a flip of the checksum is undone); any other
      // is still refused.
      const bool may_load = (at >= 12 && at < 16) || at >= 20;
      try {
        const CopyIndex other = CopyIndex::from_bytes(resealed(damaged));
        EXPECT_TRUE(may_load) << at << ' ' << bit;
        EXPECT_EQ(other.bytes(), resealed(damaged));
        for (std::size_t i = 0; i + 3 <= words.size(); ++i) other.copies(slice(words, i, 3));
      } catch (const BadChainFile&) {
        EXPECT_LT(at, 25u) << bit;
      }
    }
  }
}

TEST_F(CopyIndexBytes, RefusesUnsoundHeaders) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint64_t value;
    int size;
    const char* reason;
  } cases[] = {
      {"magic", 0, 'X', 1, "not a copy index"},
      {"version", 8, 1, 4, "version 1"},
      {"n", 12, 0xFFFFFFFF, 4, "runs too long"},
      {"shards", 16, 13, 4, "too many shards"},
      {"shards, more", 16, 1, 4, "do not fill"},
      {"shards, many more", 16, 12, 4, "cut short in its shards"},
      {"keys", 20, 100, 4, "do not fill"},
      {"keys, many", 20, 0xFFFFFFFF, 4, "too many runs"},
      {"keys, none", 20, 0, 5, "do not fill"},
      {"keys none, a seed", 20, std::uint64_t{1} << 32, 5, "a seed for a shard of no runs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    poke(damaged, c.at, c.value, c.size);
    try {
      CopyIndex::from_bytes(resealed(damaged));
      ADD_FAILURE() << "loaded";
    } catch (const BadChainFile& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // A filter of more keys with its fingerprints dropped fills less than it should.
  std::string more = CopyIndex(words, 0).bytes();
  more.erase(25, 4);
  try {
    CopyIndex::from_bytes(resealed(more));
    ADD_FAILURE() << "loaded";
  } catch (const BadChainFile& e) {
    EXPECT_NE(std::string(e.what()).find("do not fill"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zorvend
