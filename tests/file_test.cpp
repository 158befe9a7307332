// Chain files: a chain comes back whole, walks as before, and any damage or
// unsound content is refused before use.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/chain.h"
#include "chain/file.h"
#include "chain/random.h"
#include "tests/reference.h"

namespace zorvend {
namespace {

// Offsets in a chain file: the header's fields, then the arrays.
constexpr std::size_t kVersionAt = 8, kOrderAt = 12, kEntriesAt = 16, kHeader = 40;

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

TEST(ChainFile, ComesBackWholeAndWalksAsBefore) {
  const std::string many = many_words();
  const struct {
    std::string_view text;
    std::size_t order;
  } cases[] = {
      {kSampleText, 1}, {kSampleText, 2}, {kSampleText, 3}, {"", 1},  {"a  b ", 1},
      {"a b", 3},       {many, 1},        {many, 2},        {"x", 8},
  };
  const auto dir = std::filesystem::temp_directory_path() / "zorvend-file-test";
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << ": " << c.text.substr(0, 30));
    const Chain chain = gen(c.text, c.order);
    const std::string bytes = chain_file_bytes(chain);
    const Chain back = load_chain_bytes(bytes);
    EXPECT_EQ(back.order(), chain.order());
    EXPECT_EQ(reference::plain(back), reference::plain(chain));
    EXPECT_EQ(walks(back), walks(chain));
    EXPECT_EQ(chain_file_bytes(back), bytes) << "one chain, one file";

    const std::string path = (dir / "chain").string();
    save_chain(chain, path);
    EXPECT_EQ(reference::plain(load_chain(path)), reference::plain(chain));
  }
  std::filesystem::remove_all(dir);
}

TEST(ChainFile, EveryCutAndEveryFlippedByteIsRefused) {
  const std::string bytes = chain_file_bytes(gen(kSampleText));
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
      {"a later version", [](std::string& b) { poke<std::uint32_t>(b, kVersionAt, 2); },
       "version 2"},
      {"order 0", [](std::string& b) { poke<std::uint32_t>(b, kOrderAt, 0); }, "order 0"},
      {"order 2 over single words", [](std::string& b) { poke<std::uint32_t>(b, kOrderAt, 2); },
       "another order"},
      {"entries beyond the file",
       [](std::string& b) { poke<std::uint64_t>(b, kEntriesAt, std::uint64_t{1} << 40); },
       "past its end"},
      {"one entry fewer than the arrays hold",
       [](std::string& b) { poke<std::uint64_t>(b, kEntriesAt, 1); }, "do not fill"},
      {"word places out of order", [](std::string& b) { poke<std::uint64_t>(b, 40, 3); },
       "word places"},
      {"a successor start past the next",
       [](std::string& b) { poke<std::uint32_t>(b, 40 + 16 + 4, 3); }, "successor places"},
      {"a successor of no entry", [](std::string& b) { poke<std::uint32_t>(b, 40 + 28, 2); },
       "names no entry"},
      {"a percentage of 101", [](std::string& b) { b[40 + 36] = 101; }, "above 100"},
      {"a space in a single word", [](std::string& b) { b[40 + 38] = ' '; }, "another order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.edit(bytes);
    try {
      load_chain_bytes(resealed(bytes));
      ADD_FAILURE() << "loaded";
    } catch (const BadChainFile& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(reference::plain(load_chain_bytes(resealed(good))), reference::plain(gen("a b a")));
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
  } saves[] = {{"/nonexistent/chain", ENOENT}, {"/dev/full", ENOSPC}};
  for (const auto& c : saves) {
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
