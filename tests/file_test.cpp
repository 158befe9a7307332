// Chain files: a chain comes back whole, walks as before, and any damage or
// unsound content is refused before use; files of version 1 still load; a
// save replaces the old file in one step or leaves it as it was.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/chain.h"
#include "chain/file.h"
#include "chain/random.h"
#include "chain/sys/os.h"
#include "chain/walk.h"
#include "tests/reference.h"
#include "tests/support/system.h"

namespace zorvend {
namespace {

namespace fs = std::filesystem;

// Offsets in a chain file: the header's fields, then the arrays.
constexpr std::size_t kVersionAt = 8, kOrderAt = 12, kEntriesAt = 16, kSuccessorsAt = 24,
                      kRuleAt = 40, kByHandAt = 41, kSectionsAt = 44, kHeader = 48;

// `bytes` with its closing checksum worked out again, as a forger would.
std::string resealed(std::string bytes) {
  const std::uint64_t sum = XXH64(bytes.data(), bytes.size() - 8, 0);
  std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
  return bytes;
}

template <class T>
void poke(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The file of version 1 that earlier builds wrote for the chain of `bytes`
// (a file of version 2 without sections): a 40-byte header without the rule,
// the making and the sections.
std::string version_1(const std::string& bytes) {
  std::string old = bytes.substr(0, 40) + bytes.substr(kHeader);
  poke<std::uint32_t>(old, kVersionAt, 1);
  return resealed(old);
}

// The walk of `chain` for each of a few seeds.
std::vector<std::optional<std::vector<std::string>>> walks(const Chain& chain) {
  std::vector<std::optional<std::vector<std::string>>> out;
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    const auto words = say(chain, 8, seeded_source(seed));
    if (!words) {
      out.emplace_back();
    } else {
      out.emplace_back(std::vector<std::string>(words->begin(), words->end()));
    }
  }
  return out;
}

std::string many_words() {
  std::string text;
  for (int i = 0; i < 20'000; ++i) (text += 'w') += std::to_string(i * 7919 % 1009) += ' ';
  return text;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The message of the BadChainFile that loading `bytes` throws, or "loaded":
// the same whether the load's reading and checks run on one thread or share
// the arrays out among several.
std::string refusal(const std::string& bytes) {
  const auto on = [&bytes](std::size_t threads) -> std::string {
    try {
      detail::load_chain_and_index_bytes(bytes, threads);
      return "loaded";
    } catch (const BadChainFile& e) {
      return e.what();
    }
  };
  const std::string message = on(1);
  for (const std::size_t threads : {2, 5}) {
    EXPECT_EQ(on(threads), message) << "on " << threads << " threads";
  }
  return message;
}

// A folder of its own for each test, removed after it.
class Folder : public testing::Test {
 protected:
  void SetUp() override { dir = test::temporary_folder("zorvend-file"); }
  void TearDown() override { fs::remove_all(dir); }

  // The names in the folder, to see that no new file was left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST(ChainFile, ComesBackWholeAndWalksAsBefore) {
  const std::string many = many_words();
  const struct {
    std::string_view text;
    std::size_t order;
  } cases[] = {
      {kSampleText, 1}, {kSampleText, 2}, {kSampleText, 3}, {"", 1},   {"a  b ", 1}, {"   ", 2},
      {"a b", 3},       {many, 1},        {many, 2},        {many, 5}, {"x", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << ": " << c.text.substr(0, 30));
    const Chain chain = gen(c.text, c.order);
    const std::string bytes = chain_file_bytes(chain);
    EXPECT_EQ(bytes[kByHandAt], 0);
    for (const std::string& file : {bytes, version_1(bytes)}) {
      // Its pick tables too, made on one thread or on several.
      for (const std::size_t threads : {1, 3}) {
        const Chain back = detail::load_chain_and_index_bytes(file, threads).chain;
        EXPECT_EQ(back.order(), chain.order());
        EXPECT_EQ(reference::plain(back), reference::plain(chain));
        EXPECT_EQ(walks(back), walks(chain));
        EXPECT_EQ(chain_file_bytes(back), bytes) << "one chain, one file";
      }
    }
  }
}

TEST(ChainFile, HandMadeChainsComeBackWithWhatTheirMakerAllows) {
  // None of these comes from a text: words twice, words of another order,
  // entries without successors, totals far from 100, successors twice.
  const struct {
    std::vector<Entry> entries;
    std::size_t order;
  } cases[] = {
      {{}, 1},
      {{{"a", {}}, {"a", {}}, {"b c", {{0, 7}, {0, 7}}}}, 1},
      {{{"x", {{1, 100}}}, {"y", {{0, 0}}}}, 3},
  };
  for (const auto& c : cases) {
    const Chain chain(c.entries, c.order);
    const std::string bytes = chain_file_bytes(chain);
    EXPECT_EQ(bytes[kByHandAt], 1);
    const Chain back = load_chain_bytes(bytes);
    EXPECT_EQ(reference::plain(back), reference::plain(chain));
    EXPECT_EQ(chain_file_bytes(back), bytes);
    std::string as_if_from_text = bytes;
    as_if_from_text[kByHandAt] = 0;
    EXPECT_THAT(refusal(resealed(as_if_from_text)), testing::StartsWith("unsound: "));
  }
}

// The chain of the sample, with the copy index of its runs of three words.
std::string sample_with_index() {
  const Chains chains = gen_chains(kSampleText, {.max_copy = 2});
  return chain_file_bytes(chains.chain, &*chains.copies);
}

TEST(ChainFile, EveryCutAndEveryFlippedByteIsRefused) {
  for (const std::string& bytes :
       {chain_file_bytes(gen(kSampleText)), version_1(chain_file_bytes(gen(kSampleText, 2))),
        sample_with_index()}) {
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      EXPECT_THROW(load_chain_bytes(std::string_view(bytes).substr(0, length)), BadChainFile)
          << "cut at " << length;
    }
    EXPECT_THROW(load_chain_bytes(bytes + '\0'), BadChainFile) << "a byte too many";
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      for (const unsigned char flip : {0x01, 0x80, 0xff}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ flip);
        EXPECT_THROW(load_chain_bytes(damaged), BadChainFile) << "byte " << at << " ^ " << +flip;
      }
    }
  }
}

TEST(ChainFile, UnsoundContentUnderARightChecksumIsRefused) {
  // "a b a": entries a and b, one successor each.
  const std::string good = chain_file_bytes(gen("a b a"));
  const std::size_t ends = kHeader, firsts = ends + 2 * 8, nexts = firsts + 3 * 4,
                    probs = nexts + 2 * 4, words = probs + 2;
  ASSERT_EQ(good.size(), words + 2 + 8);
  const struct {
    const char* what;
    void (*edit)(std::string&);
    const char* message;
  } cases[] = {
      {"another kind", [](std::string& b) { b[0] = 'X'; }, "not a chain file"},
      {"a later version", [](std::string& b) { poke<std::uint32_t>(b, kVersionAt, 3); },
       "version 3"},
      {"order 0", [](std::string& b) { poke<std::uint32_t>(b, kOrderAt, 0); }, "order 0"},
      {"order 2 over single words", [](std::string& b) { poke<std::uint32_t>(b, kOrderAt, 2); },
       "too few word bytes"},
      {"an unknown word rule", [](std::string& b) { b[kRuleAt] = 2; }, "word rule"},
      {"an unknown making", [](std::string& b) { b[kByHandAt] = 2; }, "unknown marks"},
      {"the zero bytes set", [](std::string& b) { b[kRuleAt + 2] = 1; }, "unknown marks"},
      {"entries beyond the file",
       [](std::string& b) { poke<std::uint64_t>(b, kEntriesAt, std::uint64_t{1} << 40); },
       "past its end"},
      {"one entry fewer than the arrays hold",
       [](std::string& b) { poke<std::uint64_t>(b, kEntriesAt, 1); }, "do not fill"},
      {"a section beyond the file", [](std::string& b) { poke<std::uint32_t>(b, kSectionsAt, 1); },
       "past its end"},
      {"word places out of order", [](std::string& b) { poke<std::uint64_t>(b, kHeader, 3); },
       "word places"},
      {"a successor start past the next",
       [](std::string& b) { poke<std::uint32_t>(b, kHeader + 16 + 4, 3); }, "successor places"},
      {"a successor of no entry", [](std::string& b) { poke<std::uint32_t>(b, kHeader + 28, 2); },
       "names no entry"},
      {"a percentage of 101", [](std::string& b) { b[kHeader + 36] = 101; }, "above 100"},
      {"a space in a single word", [](std::string& b) { b[kHeader + 38] = ' '; }, "another order"},
      {"an empty word of the blank rule",
       [](std::string& b) {
         b[kRuleAt] = 1;
         poke<std::uint64_t>(b, kHeader, 0);
       },
       "empty word"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.edit(bytes);
    EXPECT_THAT(refusal(resealed(bytes)), testing::HasSubstr(c.message));
  }
  EXPECT_EQ(refusal(resealed(good)), "loaded");

  // A section of a tag this program does not know, whole and in the sum.
  std::string sectioned = good.substr(0, good.size() - 8) + "ABCD" + std::string(8, '\0') + "xyz";
  poke<std::uint64_t>(sectioned, good.size() - 8 + 4, 3);
  poke<std::uint32_t>(sectioned, kSectionsAt, 1);
  EXPECT_EQ(refusal(resealed(sectioned + std::string(8, '\0'))),
            "a section this program does not know");
  EXPECT_EQ(refusal(sectioned + std::string(8, '\0')), "damaged: its checksum does not match");
}

// The copy index saved with a chain comes back with it, the same bytes; a
// forged or doubled one is refused, with a right checksum too.
TEST(ChainFile, ACopyIndexComesBackWithItsChain) {
  const std::string text = "a b c a b d a b c";
  const Chains chains = gen_chains(text, {.order = 2, .max_copy = 3});
  const std::string bytes = chain_file_bytes(chains.chain, &*chains.copies);
  ChainAndIndex loaded = load_chain_and_index_bytes(bytes);
  EXPECT_EQ(reference::plain(loaded.chain), reference::plain(chains.chain));
  ASSERT_TRUE(loaded.copies);
  EXPECT_EQ(loaded.copies->bytes(), chains.copies->bytes());
  EXPECT_EQ(chain_file_bytes(loaded.chain, &*loaded.copies), bytes);
  EXPECT_EQ(chain_file_bytes(load_chain_bytes(bytes)), chain_file_bytes(chains.chain));
  EXPECT_FALSE(load_chain_and_index_bytes(chain_file_bytes(chains.chain)).copies);

  const std::size_t section = chain_file_bytes(chains.chain).size() - 8;  // its tag
  const std::string index = chains.copies->bytes();
  ASSERT_EQ(bytes.substr(section, 4), "CPIX");
  // The index's own bytes, its own checksum made right too, then the file's.
  const auto sealed = [&](std::string b) {
    const std::uint64_t sum = XXH64(b.data() + section + 12, index.size() - 8, 0);
    std::memcpy(b.data() + section + 12 + index.size() - 8, &sum, 8);
    return resealed(b);
  };
  const auto forged = [&](std::size_t at, char flip) {
    std::string b = bytes;
    b[section + 12 + at] = static_cast<char>(b[section + 12 + at] ^ flip);
    return sealed(b);
  };
  EXPECT_EQ(refusal(forged(0, 0)), "loaded");
  // Its header: magic, version, N, the shards' bits, and its one shard's
  // number of runs (its seed's place follows, any of which is sound). N
  // alone, above the chain's order, makes a sound index of another length
  // that only the text could tell from the true one.
  ASSERT_EQ(chains.copies->shards(), 1u);
  constexpr std::size_t kIndexHeader = 24, kN = 12;
  for (std::size_t at = 0; at < kIndexHeader; ++at) {
    if (at >= kN && at < kN + 4) continue;
    EXPECT_NE(refusal(forged(at, 0x40)), "loaded") << "byte " << at << " of the index";
  }
  // N up to the most that --max-copy takes, and no more: a saved N of 2^31
  // is refused as well.
  const std::string too_long = "unsound: a copy index of runs longer than 1000001 words";
  for (const auto& [n, outcome] : {std::pair<std::uint32_t, std::string>{1'000'000, "loaded"},
                                   {1'000'001, too_long},
                                   {std::uint32_t{1} << 31, too_long}}) {
    std::string b = bytes;
    poke<std::uint32_t>(b, section + 12 + kN, n);
    EXPECT_EQ(refusal(sealed(b)), outcome) << "N " << n;
  }
  // Nor is such an index built by gen_chains or saved.
  EXPECT_THROW(gen_chains(text, {.max_copy = kMaxCopy + 1}), std::invalid_argument);
  const CopyIndex long_runs(detail::split(text, WordRule::blank), kMaxCopy + 1);
  EXPECT_THROW(chain_file_bytes(chains.chain, &long_runs), std::invalid_argument);
  std::string twice = bytes.substr(0, bytes.size() - 8) + bytes.substr(section);
  poke<std::uint32_t>(twice, kSectionsAt, 2);
  EXPECT_EQ(refusal(resealed(twice)), "damaged: two copy indexes");
  // An index of runs of two words beside a chain of pairs: every phrase would copy.
  const CopyIndex pairs(detail::split(text, WordRule::blank), 1);
  EXPECT_EQ(refusal(chain_file_bytes(chains.chain, &pairs)),
            "unsound: a copy index of runs no longer than its own");
}

// Forged files that say they hold a chain made from a text, each breaking
// one rule of such chains under a right checksum: written as a chain made by
// hand, which keeps them, then marked as made from a text.
TEST(ChainFile, ChainsThatNoTextGivesAreRefused) {
  std::vector<Entry> ring(257);  // 257 distinct words need 257 bytes at least
  for (std::uint32_t i = 0; i < ring.size(); ++i) ring[i].successors = {{(i + 1) % 257, 100}};
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::size_t order;
    const char* message;
  } cases[] = {
      {"no entries at order 1", {}, 1, "no entries"},
      {"two entries of one word",
       {{"a", {{1, 100}}}, {"b", {{2, 100}}}, {"a", {}}},
       1,
       "same word"},
      {"a successor twice", {{"a", {{1, 50}, {1, 50}}}, {"b", {}}}, 1, "successor twice"},
      {"a total of 40", {{"a", {{1, 40}}}, {"b", {}}}, 1, "percentages"},
      {"three of 30",
       {{"a", {{1, 30}, {2, 30}, {3, 30}}}, {"b", {}}, {"c", {{0, 100}}}, {"d", {{0, 100}}}},
       1,
       "percentages"},
      {"two without successors",
       {{"a", {{1, 50}, {2, 50}}}, {"b", {}}, {"c", {}}},
       1,
       "more than one entry without successors"},
      {"an entry before its first occurrence",
       {{"a", {}}, {"b", {{0, 100}}}},
       1,
       "no earlier entry leads to"},
      {"fewer successors than entries need",
       {{"a", {{1, 100}}}, {"b", {}}, {"c", {}}},
       1,
       "fewer successors"},
      {"distinct words in too few bytes", ring, 1, "too few word bytes"},
      {"a run that does not go on from its entry",
       {{"a b", {{1, 100}}}, {"b c", {{0, 100}}}},
       2,
       "do not go on"},
      {"every successor at entry 0",
       {{"ran off", {{0, 100}}}, {"off cat", {{0, 100}}}, {"cat sat", {}}},
       2,
       "do not go on"},
      {"a single word at order 2", {{"a", {{1, 100}}}, {"b", {}}}, 2, "too few word bytes"},
      // Two faults: the one a pass in entry order meets first is refused.
      {"a successor twice, then a total of 40",
       {{"a", {{1, 50}, {1, 50}}}, {"b", {{2, 100}}}, {"c", {{3, 40}}}, {"d", {}}},
       1,
       "successor twice"},
      {"a total of 40, then an entry that no earlier one leads to",
       {{"a", {{1, 40}}}, {"b", {{0, 100}}}, {"c", {}}},
       1,
       "percentages"},
      {"an entry that no earlier one leads to, with a total of 40",
       {{"a", {{1, 100}}}, {"b", {{0, 100}}}, {"c", {{0, 40}}}},
       1,
       "no earlier entry leads to"},
      {"two without successors, then a total of 40",
       {{"a", {{1, 50}, {2, 50}}}, {"b", {}}, {"c", {}}, {"d", {{0, 40}}}},
       1,
       "more than one entry without successors"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = chain_file_bytes(Chain(c.entries, c.order));
    EXPECT_EQ(refusal(bytes), "loaded") << "as made by hand";
    bytes[kByHandAt] = 0;
    EXPECT_THAT(refusal(resealed(bytes)), testing::HasSubstr(c.message));
  }
  // Among many entries: a repeat at either end of a chain of 50 000 distinct
  // words, or a run that does not go on from its entry among 50 000 that do.
  const std::string text = many_words() + "end";
  for (const std::size_t order : {1, 2}) {
    const Chain chain = gen(text, order);
    const std::vector<std::pair<std::size_t, std::size_t>> repeats = {
        {0, 1}, {0, chain.size() - 1}, {chain.size() - 2, chain.size() - 1}};
    for (const auto& [from, to] : repeats) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", " << to << " as " << from);
      std::vector<Entry> entries;
      for (const ChainPart part : chain) {
        entries.push_back(
            {std::string(part._word), {part.successors.begin(), part.successors.end()}});
      }
      EXPECT_EQ(refusal(chain_file_bytes(chain)), "loaded");
      entries[to].word = entries[from].word;
      std::string bytes = chain_file_bytes(Chain(entries, order));
      bytes[kByHandAt] = 0;
      EXPECT_THAT(refusal(resealed(bytes)), testing::HasSubstr("same word"));
    }
  }
  {
    const Chain chain = gen(text, 2);
    std::vector<Entry> entries;
    for (const ChainPart part : chain) {
      entries.push_back(
          {std::string(part._word), {part.successors.begin(), part.successors.end()}});
    }
    // The successor of the middle entry swapped for another that its run does not go on to.
    auto& middle = entries[entries.size() / 2].successors;
    middle[0].entry = middle[0].entry == 1 ? 2 : 1;
    std::string bytes = chain_file_bytes(Chain(entries, 2));
    bytes[kByHandAt] = 0;
    EXPECT_THAT(refusal(resealed(bytes)), testing::HasSubstr("do not go on"));
  }
  // Words the blank rule never makes: empty, or holding white space of any kind.
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::size_t order;
  } blank[] = {
      {"an empty word", {{"abc", {{1, 100}}}, {"", {}}}, 1},
      {"a line break in a word", {{"a", {{1, 100}}}, {"b\nc", {}}}, 1},
      {"a tab in a word", {{"a\tb", {{1, 100}}}, {"c", {}}}, 1},
      {"a no-break space in a word", {{"a", {{1, 100}}}, {"b\u00a0c", {}}}, 1},
      {"an ideographic space in a word", {{"a\u3000b", {{1, 100}}}, {"c", {}}}, 1},
      {"an empty word in a run", {{"ab cd", {{1, 100}}}, {"cd ", {}}}, 2},
      {"a line break in a run", {{"a b", {{1, 100}}}, {"b c\nd", {}}}, 2},
  };
  for (const auto& c : blank) {
    SCOPED_TRACE(c.what);
    std::string bytes = chain_file_bytes(Chain(c.entries, c.order));
    bytes[kByHandAt] = 0;
    bytes[kRuleAt] = 1;
    EXPECT_THAT(refusal(resealed(bytes)), testing::HasSubstr("the blank rule never makes"));
  }
  {
    std::string bytes = chain_file_bytes(gen("a b\nc  d a", 2, WordRule::blank));
    EXPECT_EQ(refusal(bytes), "loaded");
  }

  // The same rules hold for files of version 1, which only chains of texts were saved in.
  std::string two = chain_file_bytes(Chain({{"a", {{1, 100}}}, {"b", {{2, 100}}}, {"a", {}}}, 1));
  two[kByHandAt] = 0;
  EXPECT_THAT(refusal(version_1(two)), testing::HasSubstr("same word"));
}

// A file large enough that its arrays are read, checked and derived in
// shares on several threads comes back as saved: from the file, from its
// bytes in memory, and on one thread; a word twice among its 700 000 is
// found on any number of threads.
TEST_F(Folder, ALargeChainComesBackOnEveryNumberOfThreads) {
  std::string text;
  for (int i = 0; i < 700'000; ++i) (text += 'w') += std::to_string(i) += ' ';
  text += "w0";
  const Chain chain = gen(text);
  const std::string file = path("large.chain");
  save_chain(chain, file);
  const std::string bytes = slurp(file);
  ASSERT_GT(bytes.size(), std::size_t{12} << 20);
  EXPECT_EQ(chain_file_bytes(load_chain(file)), bytes);
  for (const std::size_t threads : {1, 4, 9}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EXPECT_EQ(chain_file_bytes(detail::load_chain_and_index_bytes(bytes, threads).chain), bytes);
  }
  // A word made another's, at either end of the words.
  std::uint64_t word_bytes;
  std::memcpy(&word_bytes, bytes.data() + kSuccessorsAt + 8, sizeof word_bytes);
  const std::size_t words = bytes.size() - 8 - word_bytes;
  for (const auto& [at, was, made] : {std::tuple{words + 2, "w1", "w0"},
                                      std::tuple{bytes.size() - 8 - 7, "w699999", "w600000"}}) {
    SCOPED_TRACE(made);
    std::string twice = bytes;
    ASSERT_EQ(twice.substr(at, std::strlen(was)), was);
    twice.replace(at, std::strlen(made), made);
    EXPECT_THAT(refusal(resealed(twice)), testing::HasSubstr("same word"));
  }
}

TEST(ChainFile, AHeaderAloneTakesNoMemory) {
  // Sizes that a text's chain could have, of 100 MB and more, in a pipe
  // that ends after the header: refused as cut short, having read only what
  // came. (Sizes beyond the memory there is are refused before; see below.)
  std::string header = chain_file_bytes(gen("a b a")).substr(0, kHeader);
  poke<std::uint64_t>(header, kEntriesAt, 1u << 22);
  poke<std::uint64_t>(header, kSuccessorsAt, 1u << 22);
  poke<std::uint64_t>(header, kSuccessorsAt + 8, std::uint64_t{1} << 26);
  test::NamedPipe pipe = test::pipe_holding(header);
  const std::uint64_t before = test::peak_memory_kb();
  try {
    load_chain(pipe.name);
    ADD_FAILURE() << "loaded";
  } catch (const BadChainFile& e) {
    EXPECT_STREQ(e.what(), "cut short");
  }
  EXPECT_LT(test::peak_memory_kb() - before, 64u << 10) << "kilobytes";
  test::close_pipe(pipe);
  if (test::kWindows) {
    // Windows has no device of endless bytes; its empty one is refused too.
    try {
      load_chain("NUL");
      ADD_FAILURE() << "NUL";
    } catch (const BadChainFile& e) {
      EXPECT_STREQ(e.what(), "too short to be a chain file");
    }
    return;
  }
  // Devices of endless bytes are refused after their first bytes.
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    try {
      load_chain(device);
      ADD_FAILURE() << device;
    } catch (const BadChainFile& e) {
      EXPECT_STREQ(e.what(), "not a chain file") << device;
    }
  }
}

// A pipe shows its length only at its end: the arrays grow as their bytes
// come, and a pipe cut short or with bytes past the end is refused. Through
// standard input, as `--load -` reads it.
TEST(ChainFile, ComesThroughAPipe) {
  std::string text = many_words();
  for (int i = 0; i < 100'000; ++i) (text += 'd') += std::to_string(i) += ' ';
  const Chain chain = gen(text, 2);
  const std::string bytes = chain_file_bytes(chain);
  ASSERT_GT(bytes.size(), std::size_t{1} << 18);
  const auto through_pipe = [](const std::string& content) {
    const int saved = test::saved_standard_input();
    std::thread writer = test::standard_input_piped(content);
    std::string outcome;
    try {
      outcome = chain_file_bytes(load_chain_stdin());
    } catch (const BadChainFile& e) {
      outcome = e.what();
    }
    test::restore_standard_input(saved);  // the pipe's reading end closed, so the writer ends
    writer.join();
    return outcome;
  };
  EXPECT_EQ(through_pipe(bytes), bytes);
  EXPECT_EQ(through_pipe(version_1(bytes)), bytes);
  EXPECT_EQ(through_pipe(bytes.substr(0, bytes.size() - 1)), "cut short");
  EXPECT_EQ(through_pipe(bytes.substr(0, bytes.size() / 2)), "cut short");
  EXPECT_EQ(through_pipe(bytes + "x"), "its sizes do not fill it: damaged");
}

// A header that asks for more memory than the system can give is refused
// before anything after it is read, from a pipe too, where its sizes cannot
// be held against the file's length: it asks for 10^12 word bytes.
TEST(ChainFile, AHeaderAskingForMoreMemoryThanThereIsIsRefusedAtOnce) {
  std::string bytes = chain_file_bytes(gen("a b a"));
  poke<std::uint64_t>(bytes, kSuccessorsAt + 8, 1'000'000'000'000);
  const int saved = test::saved_standard_input();
  std::thread writer = test::standard_input_piped(bytes.substr(0, kHeader));
  EXPECT_THROW(load_chain_stdin(), std::bad_alloc);
  test::restore_standard_input(saved);
  writer.join();
}

// A file with holes, which no save makes, has its checksum checked before
// any of it is held: a sparse file of 1 GiB whose header's sizes agree with
// its length, and which would fit in memory, is refused as damaged having
// taken next to nothing (it was held whole before). In a child process, so
// that its peak is its own.
TEST_F(Folder, AFileWithHolesIsSummedBeforeItIsHeld) {
  if (test::kWindows) GTEST_SKIP() << "a file made longer here is no sparse file";
  const std::string bytes = chain_file_bytes(gen("a b a"));
  std::string header = bytes.substr(0, kHeader);
  const std::uint64_t entries = std::uint64_t{1} << 24, words = std::uint64_t{1} << 29;
  poke<std::uint64_t>(header, kEntriesAt, entries);
  poke<std::uint64_t>(header, kSuccessorsAt, entries);
  poke<std::uint64_t>(header, kSuccessorsAt + 8, words);
  poke<std::uint32_t>(header, kSectionsAt, 0);
  const std::string sparse = path("sparse.chain");
  std::ofstream(sparse, std::ios::binary) << header;
  fs::resize_file(sparse, kHeader + 12 * entries + 4 + 5 * entries + words + 8);
  const int fd = os::open_read(sparse);
  const bool holes = os::has_holes(fd);
  os::close(fd);
  ASSERT_TRUE(holes) << "the file system keeps no holes";
  const test::Ended ended = test::in_child([&] {
    const std::uint64_t before = test::peak_memory_kb();
    try {
      load_chain(sparse);
      return 1;
    } catch (const BadChainFile& e) {
      if (std::string_view(e.what()) != "damaged: its checksum does not match") return 2;
    }
    return test::peak_memory_kb() - before < (64u << 10) ? 0 : 3;
  });
  EXPECT_EQ(ended.status, 0) << "1 loaded, 2 refused otherwise, 3 held";
}

using Saving = Folder;

TEST_F(Saving, ReplacesChainFilesAndNothingElseUnlessAsked) {
  const Chain chain = gen(kSampleText);
  const std::string bytes = chain_file_bytes(chain);
  const std::string text = path("book.txt"), empty = path("empty"), old = path("old.chain");
  std::ofstream(text) << "a text, not a chain";
  std::ofstream(empty) << "";
  std::ofstream(old) << chain_file_bytes(gen("a b a"));
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  EXPECT_FALSE(may_replace(text));
  EXPECT_THROW(save_chain(chain, text), NotReplaced);
  EXPECT_EQ(slurp(text), "a text, not a chain");
  for (const std::string& file : {empty, old, path("new.chain")}) {
    EXPECT_TRUE(may_replace(file)) << file;
    save_chain(chain, file);
    EXPECT_EQ(slurp(file), bytes) << file;
  }
  if (!test::kWindows) {  // Windows keeps no permissions beyond a read-only mark
    EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the replaced file's permissions";
  }
  save_chain(chain, text, Replace::any);
  EXPECT_EQ(slurp(text), bytes);
  if (test::kWindows) {
    // There a symbolic link needs a privilege that a user does not have by default.
    EXPECT_EQ(names(), (std::vector<std::string>{"book.txt", "empty", "new.chain", "old.chain"}));
    return;
  }

  // Through a link the link's target is replaced, and the link stays.
  const std::string link = path("link.chain");
  fs::create_symlink(old, link);
  save_chain(gen("x y"), link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(old), chain_file_bytes(gen("x y")));
  EXPECT_EQ(names(), (std::vector<std::string>{"book.txt", "empty", "link.chain", "new.chain",
                                               "old.chain"}));

  // A link to a file not there yet makes it, through a link to a link and
  // a name relative to the link's folder as well.
  fs::create_directory(path("sub"));
  fs::create_symlink("sub/made.chain", path("ahead.chain"));
  fs::create_symlink("ahead.chain", path("twice.chain"));
  save_chain(gen("p q"), path("twice.chain"));
  EXPECT_TRUE(fs::is_symlink(path("twice.chain")));
  EXPECT_TRUE(fs::is_symlink(path("ahead.chain")));
  EXPECT_EQ(slurp(path("sub/made.chain")), chain_file_bytes(gen("p q")));

  // Links that go round lead nowhere: refused, and they stay links.
  fs::create_symlink("round.chain", path("round.chain"));
  fs::create_symlink("there.chain", path("back.chain"));
  fs::create_symlink("back.chain", path("there.chain"));
  for (const char* name : {"round.chain", "back.chain"}) {
    SCOPED_TRACE(name);
    try {
      save_chain(gen("r s"), path(name));
      ADD_FAILURE() << "saved through links that go round";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    }
    EXPECT_TRUE(fs::is_symlink(path(name)));
  }
  EXPECT_TRUE(fs::is_symlink(path("there.chain")));
}

TEST_F(Saving, AFailedSaveLeavesTheOldFileAsItWas) {
  if (test::kWindows) GTEST_SKIP() << "Windows sets no limit of the size of a process's files";
  const std::string file = path("book.chain");
  const std::string old = chain_file_bytes(gen("a b a"));
  std::ofstream(file, std::ios::binary) << old;
  // In a child limited to files of 10 KB, whose save of a larger chain fails.
  const int status = test::in_child_with_file_limit(10'240, [&] {
    try {
      save_chain(gen(many_words()), file);
    } catch (const std::system_error& e) {
      return e.code().value() == EFBIG ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp(file), old);
  EXPECT_EQ(names(), std::vector<std::string>{"book.chain"}) << "the new file removed";
}

TEST_F(Saving, ReadersSeeTheOldFileOrTheNewNeverAMixture) {
  const std::string file = path("book.chain");
  const Chain one = gen(many_words()), two = gen(many_words(), 2);
  save_chain(one, file);
  std::atomic<bool> done{false};
  std::thread saver([&] {
    for (int i = 0; i < 40; ++i) save_chain(i % 2 ? one : two, file);
    done = true;
  });
  int loads = 0, failures = 0;
  while (!done || loads < 40) {
    try {
      const Chain back = load_chain(file);
      EXPECT_TRUE(back.order() == 1 || back.order() == 2);
    } catch (const std::exception&) {
      ++failures;
    }
    ++loads;
    // Windows replaces no file while it is open, and a save waits for a
    // moment without readers: this reader gives it one between its loads.
    if (test::kWindows) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  saver.join();
  EXPECT_EQ(failures, 0) << "of " << loads << " loads";
  EXPECT_EQ(names(), std::vector<std::string>{"book.chain"});
}

// Saves on several threads at once, of the same file and of files of their
// own: each file ends as one of the chains saved to it, whole, and nothing
// else is left in the folder.
TEST_F(Saving, SavesOnSeveralThreadsAtOnce) {
  const std::vector<Chain> chains{gen(many_words()), gen(many_words(), 2), gen(kSampleText)};
  std::vector<std::string> bytes;
  for (const Chain& chain : chains) bytes.push_back(chain_file_bytes(chain));
  const std::string shared = path("shared.chain");
  constexpr int kThreads = 6, kSaves = 12;
  std::vector<std::thread> savers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    savers.emplace_back([&, t] {
      const std::string own = path("own" + std::to_string(t) + ".chain");
      for (int i = 0; i < kSaves; ++i) {
        try {
          save_chain(chains[(t + i) % chains.size()], i % 2 == 0 ? shared : own);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& saver : savers) saver.join();
  EXPECT_EQ(failures, 0);
  std::vector<std::string> expected{"shared.chain"};
  for (int t = 0; t < kThreads; ++t) {
    const std::string own = "own" + std::to_string(t) + ".chain";
    expected.push_back(own);
    EXPECT_EQ(slurp(path(own)), bytes[(t + kSaves - 1) % chains.size()]) << own;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected) << "no unfinished file left";
  EXPECT_THAT(bytes, testing::Contains(slurp(shared)));
}

// Files that saves on several threads are writing are all removed when a
// signal ends the program; those whose saves are done are left alone.
TEST_F(Saving, ASignalThatEndsTheProgramRemovesTheUnfinishedFiles) {
  if (test::kWindows) GTEST_SKIP() << "Windows ends a program by no such signal";
  const std::vector<std::string> files{path(".a.chain.abcdef"), path(".b.chain.ghijkl"),
                                       path(".c.chain.mnopqr")};
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const test::Ended ended = test::in_child([&] {
      os::remove_unfinished_on_signals();
      std::vector<std::thread> saves;
      std::vector<std::size_t> places(files.size());
      for (std::size_t i = 0; i < files.size(); ++i) {
        saves.emplace_back([&, i] {
          std::ofstream(files[i]) << "half a chain";
          places[i] = os::unfinished(files[i]);
        });
      }
      for (std::thread& save : saves) save.join();
      os::unfinished_done(places[1]);  // this save is done
      std::raise(signal_number);
      return 0;
    });
    EXPECT_EQ(ended.signal, signal_number);
    EXPECT_EQ(names(), std::vector<std::string>{".b.chain.ghijkl"});
    fs::remove(files[1]);
  }
}

TEST(ChainFile, SystemErrorsNameTheFile) {
  const struct {
    const char* path;
    int error;
  } loads[] = {{"/nonexistent/chain", ENOENT}, {"/", EISDIR}};
  for (const auto& c : loads) {
    SCOPED_TRACE(c.path);
    try {
      load_chain(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error);
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  const Chain chain = gen(kSampleText);
  const struct {
    const char* path;
    int error;
  } saves[] = {{"/nonexistent/chain", ENOENT}, {"/dev/full", ENOSPC}, {"/", EISDIR}};
  for (const auto& c : saves) {
    if (test::kWindows && std::string_view(c.path) == "/dev/full") continue;  // no such device
    SCOPED_TRACE(c.path);
    try {
      save_chain(chain, c.path);
      ADD_FAILURE() << "saved";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error);
    }
  }
}

}  // namespace
}  // namespace zorvend
