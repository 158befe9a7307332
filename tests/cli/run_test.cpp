// The built zorvend-say run as a user runs it: fixed phrases for fixed seeds,
// the text from files and standard input, exit statuses with their messages,
// and output to a full disk or a closed pipe.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain.h"
#include "chain/file.h"
#include "chain/walk.h"
#include "tests/support/encodings.h"
#include "tests/support/system.h"

namespace {

namespace fs = std::filesystem;
using testing::StartsWith;

// How one run of the program ended.
struct Ended {
  std::string out, err;
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;
};

// Where the program's standard output goes, and the limits it runs under.
struct Conditions {
  std::string input = {};       // its standard input
  std::string output = {};      // a file to write to instead of the captured one
  bool closed_pipe = false;     // write to a pipe that nobody reads
  bool ignore_sigpipe = false;  // as a parent that ignores SIGPIPE leaves it
  std::uint64_t memory = 0;     // an address space limit in bytes, 0: none
  std::uint64_t file_size = 0;  // the largest file it may write, in bytes, 0: no limit
};

// Why a run under a memory limit shows nothing here, or null.
const char* no_memory_limits() {
#if defined(__SANITIZE_ADDRESS__)
  return "AddressSanitizer reserves more address space than any limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return "AddressSanitizer reserves more address space than any limit leaves";
#endif
#endif
  if (!zorvend::test::memory_limits_hold()) {
    return "the system takes a memory limit and does not hold to it (Wine)";
  }
  return nullptr;
}

class Say : public testing::Test {
 protected:
  void SetUp() override { dir = zorvend::test::temporary_folder("zorvend-say"); }
  void TearDown() override { fs::remove_all(dir); }

  std::string file(const std::string& name, const std::string& content) {
    const auto path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  Ended run(const std::vector<std::string>& args, const Conditions& setup = {}) {
    const auto in = file("stdin", setup.input);
    const auto out = setup.output.empty() ? (dir / "stdout").string() : setup.output;
    const auto err = (dir / "stderr").string();
    const zorvend::test::Ended ended =
        zorvend::test::run_program(ZORVEND_SAY, args,
                                   {.input = in,
                                    .output = out,
                                    .closed_pipe = setup.closed_pipe,
                                    .error = err,
                                    .ignore_sigpipe = setup.ignore_sigpipe,
                                    .memory = setup.memory,
                                    .file_size = setup.file_size});
    Ended r;
    r.status = ended.status;
    r.signal = ended.signal;
    if (setup.output.empty() && !setup.closed_pipe) r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  fs::path dir;
};

// Fixed seeds pin the generator, the bounded draw and the order of the draws
// (the step count, the start entry, the picks); a user who keeps a seed gets
// these phrases from every build on every machine.
TEST_F(Say, FixedSeedsGiveFixedPhrases) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  const auto small = file("small", "the cat sat on the mat, and the dog sat on the cat. the end");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-s", "1", "-n", "3", sample},
       "тралми фосквей и всем привет вы на канале тралми фосквей\n"
       "сво сво сво сво вы на канале тралми фосквей и всем\n"
       "канале тралми фосквей и всем вы привет всем\n"},
      {{"-s", "18446744073709551615", "-n", "2", sample},
       "и всем вы на канале тралми фосквей и всем\n"
       "привет вы на канале тралми фосквей и\n"},
      {{"--seed=42", "-n", "3", small},
       "on the cat. the dog sat\n"
       "and the cat sat on the cat. the cat. the\n"
       "and the mat and the dog sat on\n"},
      {{"-s", "7", "-n", "4", "--steps", "0-12", small},
       "cat sat on the cat. the\n"
       "and the cat\n"
       "cat sat on the mat and the cat. the cat.\n"
       "on the cat. the cat. the\n"},
      {{"-s", "3", "-n", "2", "-0", "--steps", "2", small},
       std::string("and the mat\0on the dog\0", 23)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Ended r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Say, TheSameSeedGivesTheSameOutputAndOthersDiffer) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  std::set<std::string> outputs;
  for (const char* seed : {"0", "1", "2", "3", "1000", "18446744073709551615"}) {
    const Ended first = run({"-n", "20", "-s", seed, sample});
    const Ended again = run({"-s", seed, sample, "-n", "20"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, again.out) << "seed " << seed;
    outputs.insert(first.out);
  }
  EXPECT_EQ(outputs.size(), 6u);
  // Without a seed, each run is seeded anew.
  EXPECT_NE(run({"-n", "20", sample}).out, run({"-n", "20", sample}).out);
}

TEST_F(Say, ReadsFilesAndStandardInputInOrderJoinedByOneSpace) {
  // Each word has one successor, so the only whole walk of 8 steps starts at
  // the first word and shows the text's 9 words exactly, line breaks and all.
  const auto a = file("a", "1 2\n");
  const auto b = file("b", "5 6 7 8");
  const auto empty = file("empty", "");
  const Ended r =
      run({"-w", "space", "--steps", "8", "--tries", "100000", "-0", a, "-", empty, b, "-n", "2"},
          {.input = "3 4"});
  EXPECT_EQ(r.out, std::string("1 2\n 3 4  5 6 7 8\0"
                               "1 2\n 3 4  5 6 7 8\0",
                               36));
  EXPECT_EQ(r.status, 0) << r.err;
  // No file: standard input alone.
  EXPECT_EQ(run({"--steps", "2"}, {.input = "x y z"}).out, "x y z\n");
}

// The default cuts at every run of white space, so a text's line breaks and
// tabs part words as its spaces do; --words=space cuts at spaces alone, as
// the window does.
TEST_F(Say, WordsAreCutAtWhiteSpaceUnlessTheSpaceRuleIsAsked) {
  std::string broken(zorvend::kSampleText);  // the sample, with other white space at times
  for (std::size_t at = broken.find(' '), n = 0; at != std::string::npos;
       at = broken.find(' ', at + 1), ++n) {
    if (n % 3 == 0) broken.replace(at, 1, n % 2 == 0 ? "\n" : "\t\r\n \u00a0");
  }
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  const auto lines = file("lines", broken);
  const Ended plain = run({"-s", "1", "-n", "20", sample});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-s", "1", "-n", "20", lines},
        std::vector<std::string>{"-s", "1", "-n", "20", "--words=blank", lines},
        std::vector<std::string>{"-s", "1", "-n", "20", "-w", "space", sample}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(run(args).out, plain.out);
  }
  const Ended spaced = run({"-s", "1", "-n", "20", "-w", "space", "--tries", "1000", lines});
  ASSERT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_NE(spaced.out, plain.out);
  EXPECT_NE(spaced.out.find('\t'), std::string::npos);  // words that hold white space
}

// Where the fortune packages put their texts (scripts/setup installs them).
constexpr const char* kFortunes = "/usr/share/games/fortunes";

// Whether the fortune texts are missing where they may be: on Windows, whose
// tests run under Wine, they are the build machine's files if any.
bool no_fortunes_here() { return zorvend::test::kWindows && !fs::exists(kFortunes); }

// The plain fortune files of `dir`, in name order (the .dat indexes and the
// .u8 links left out), as arguments; none when there is no such folder.
std::vector<std::string> fortune_files(const fs::path& dir) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const auto ext = entry.path().extension();
    if (entry.is_symlink() || !entry.is_regular_file() || ext == ".dat" || ext == ".u8") continue;
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A word as the result text shows it: every ', [, ] and , deleted.
std::string normed(std::string_view word) {
  std::string w;
  for (const char c : word) {
    if (c != '\'' && c != '[' && c != ']' && c != ',') w += c;
  }
  return w;
}

// The words of a phrase: its text cut at single spaces, which join them.
std::vector<std::string> phrase_words(std::string_view line) {
  const auto words = zorvend::detail::split(line);
  return {words.begin(), words.end()};
}

std::vector<std::string> lines_of(std::string_view out) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < out.size();) {
    const std::size_t end = out.find('\n', begin);
    lines.emplace_back(out.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Real texts, Russian and English: phrases through a word hold it, sentences
// run from a start of a sentence of the text to an end, phrases begin with
// the words asked, and every neighbouring pair of words stands in the text.
TEST_F(Say, ConditionsHoldOnRealTexts) {
  if (no_fortunes_here()) GTEST_SKIP() << "no fortune texts at " << kFortunes;
  for (const std::string& where : {std::string(kFortunes) + "/ru", std::string(kFortunes)}) {
    SCOPED_TRACE(where);
    const std::vector<std::string> files = fortune_files(where);
    ASSERT_FALSE(files.empty()) << "no fortunes in " << where << "; run scripts/setup";
    std::string text;
    for (const auto& f : files) {
      if (!text.empty()) text += ' ';
      text += slurp(f);
    }
    const auto raw = zorvend::detail::split(text, zorvend::WordRule::blank);
    // As the phrases show them: the text's neighbouring words, the words at
    // a sentence start, those that end one and those that do not.
    std::set<std::pair<std::string, std::string>> pairs;
    std::set<std::string> starts{normed(raw.front())}, ends, inner;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const bool end = zorvend::ends_sentence(raw[i]);
      (end ? ends : inner).insert(normed(raw[i]));
      if (i + 1 == raw.size()) break;
      if (end) starts.insert(normed(raw[i + 1]));
    }
    for (std::size_t i = 0; i + 1 < raw.size(); ++i)
      pairs.emplace(normed(raw[i]), normed(raw[i + 1]));
    const std::string word = where.ends_with("ru") ? "жизнь" : "life";
    const auto run_on = [&](std::vector<std::string> args) {
      args.insert(args.end(), files.begin(), files.end());
      const Ended r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      const auto lines = lines_of(r.out);
      EXPECT_EQ(lines.size(), 200u);
      std::vector<std::vector<std::string>> phrases;
      for (const auto& line : lines) {
        phrases.push_back(phrase_words(line));
        const auto& p = phrases.back();
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
          EXPECT_TRUE(pairs.contains({p[i], p[i + 1]}))
              << "not in the text: " << p[i] << ' ' << p[i + 1];
        }
      }
      return phrases;
    };
    for (const char* order : {"1", "2"}) {
      for (const auto& p : run_on({"-s", "1", "-n", "200", "-k", order, "--through", word})) {
        EXPECT_NE(std::find(p.begin(), p.end(), word), p.end()) << testing::PrintToString(p);
      }
    }
    for (const bool through : {false, true}) {
      std::vector<std::string> args{"-s", "2", "-n", "200", "--sentences", "--tries", "1000"};
      if (through) args.insert(args.end(), {"--through", word});
      for (const auto& p : run_on(args)) {
        SCOPED_TRACE(testing::PrintToString(p));
        ASSERT_GE(p.size(), 4u);  // 3 steps at least
        ASSERT_LE(p.size(), 41u);
        EXPECT_TRUE(starts.contains(p.front()));
        EXPECT_TRUE(ends.contains(p.back()));
        for (std::size_t i = 0; i + 1 < p.size(); ++i) EXPECT_TRUE(inner.contains(p[i])) << p[i];
        if (through) {
          EXPECT_NE(std::find(p.begin(), p.end(), word), p.end());
        }
      }
    }
    for (const auto& p : run_on({"-s", "3", "-n", "200", "-k", "2", "--start", word})) {
      EXPECT_EQ(p.front(), word);
    }
  }
}

// No phrase of --max-copy N holds N + 1 consecutive words of the text, checked
// against the text itself; the phrases are still made.
TEST_F(Say, MaxCopyPhrasesHoldNoLongerRunOfTheText) {
  if (no_fortunes_here()) GTEST_SKIP() << "no fortune texts at " << kFortunes;
  std::string text;
  for (const auto& f : fortune_files(kFortunes)) {
    if (!text.empty()) text += ' ';
    text += slurp(f);
  }
  ASSERT_FALSE(text.empty()) << "no fortunes; run scripts/setup";
  // Without the characters the result text deletes, its words are the text's.
  std::erase_if(text, [](char c) { return c == '\'' || c == '[' || c == ']' || c == ','; });
  const auto book = file("book", text);
  const auto words = zorvend::detail::split(text, zorvend::WordRule::blank);
  for (const auto& [order, n] : {std::pair{1, 2}, std::pair{1, 4}, std::pair{2, 4}}) {
    SCOPED_TRACE(testing::Message() << "order " << order << ", --max-copy " << n);
    std::set<std::vector<std::string_view>> runs;  // the text's runs of n + 1 words
    for (std::size_t p = 0; p + n < words.size(); ++p) {
      runs.emplace(words.begin() + p, words.begin() + p + n + 1);
    }
    const Ended r = run({"-k", std::to_string(order), "--max-copy", std::to_string(n), "-n", "300",
                         "-s", "8", "--tries", "10000", book});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    EXPECT_EQ(lines.size(), 300u);
    for (const auto& line : lines) {
      const auto phrase = zorvend::detail::split(line);
      for (std::size_t i = 0; i + n < phrase.size(); ++i) {
        const std::vector<std::string_view> run(phrase.begin() + i, phrase.begin() + i + n + 1);
        ASSERT_FALSE(runs.contains(run)) << "a copy of the text: " << line;
      }
    }
  }
}

// A chain saved with --max-copy keeps its copy index: loaded, it makes the
// same phrases seed for seed, with or without --max-copy of the same N; another
// N, or --max-copy over a chain saved without one, is refused.
TEST_F(Say, SavedChainsKeepTheirCopyIndex) {
  if (no_fortunes_here()) GTEST_SKIP() << "no fortune texts at " << kFortunes;
  const auto book = file("book", slurp(fs::path(kFortunes) / "ru" / "2001.04"));
  ASSERT_GT(slurp(book).size(), 1000u) << "no fortunes; run scripts/setup";
  const auto saved = (dir / "book.chain").string();
  const auto bare = (dir / "bare.chain").string();
  const Ended built =
      run({"--max-copy", "3", "-s", "4", "-n", "40", "--tries", "1000", "--save", saved, book});
  ASSERT_EQ(built.status, 0) << built.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--load", saved, "-s", "4", "-n", "40", "--tries", "1000"},
        std::vector<std::string>{"--load", saved, "--max-copy", "3", "-s", "4", "-n", "40",
                                 "--tries", "1000"}}) {
    const Ended loaded = run(args);
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, built.out);
  }
  EXPECT_NE(run({"-s", "4", "-n", "40", book}).out, built.out);  // the check shows
  const Ended other = run({"--load", saved, "--max-copy", "4"});
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.err, "zorvend-say: " + saved + ": its copy index is for --max-copy 3, not 4\n");
  ASSERT_EQ(run({"-n", "0", "--save", bare, book}).status, 0);
  const Ended none = run({"--load", bare, "--max-copy", "3"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "zorvend-say: " + bare +
                          ": no copy index was saved with this chain (save it with --max-copy)\n");
  // A file cut inside its index is refused whole.
  const std::string bytes = slurp(saved);
  const auto cut = file("cut.chain", bytes.substr(0, bytes.size() - 20));
  const Ended damaged = run({"--load", cut});
  EXPECT_EQ(damaged.status, 2);
  EXPECT_THAT(damaged.err, StartsWith("zorvend-say: " + cut + ": "));
}

// Conditions that no walk can meet are refused before any walk, with one line
// and status 1 (wrong ones with status 2 and a pointer to --help); those that
// walks fail name how each failed.
TEST_F(Say, ConditionsThatCannotBeMetSayWhy) {
  const std::string help = "Try 'zorvend-say --help' for more information.\n";
  const auto book = file("book", "One two three. Four five six seven! Eight");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--through", "nine", book},
       1,
       "zorvend-say: no phrase: 'nine' is not a word of the text\n"},
      {{"--start", "two One", "-k", "2", book},
       1,
       "zorvend-say: no phrase: no run of 2 words of the text begins with 'two One'\n"},
      {{"--start", "a b c", "-k", "2", book},
       2,
       "zorvend-say: --start takes 1 to 2 words, not 'a b c'\n" + help},
      {{"--sentences", "--steps", "5-9", "--tries", "10", "-s", "1", book},
       1,
       "zorvend-say: no phrase in 10 tries: 3 walks met a word with no way on, 7 sentences ended "
       "in fewer than 5 steps\n"},
      {{"--max-copy", "1", book},
       2,
       "zorvend-say: --max-copy 1 is below the order 1 + 1: any 2 neighbouring words of a phrase "
       "stand in the text\n" +
           help},
      {{"-k", "2", "--max-copy", "2", book},
       2,
       "zorvend-say: --max-copy 2 is below the order 2 + 1: any 3 neighbouring words of a phrase "
       "stand in the text\n" +
           help},
      {{"--steps", "6", "--max-copy", "6", "--tries", "20", "-s", "1", book},
       1,
       "zorvend-say: no phrase in 20 tries: 14 walks met a word with no way on, 6 repeated more "
       "than 6 words of the text\n"},
      {{"--sentences", "--steps", "0-1", "--tries", "4", "-s", "1", "--start", "Four", book},
       1,
       "zorvend-say: no phrase in 4 tries: 4 walks found no sentence end within 1 step\n"},
      // Words that would break the line or reach a terminal as escapes are
      // quoted as a shell reads them back.
      {{"--through", "a\nb", book},
       2,
       "zorvend-say: --through takes one word, not 'a'$'\\n''b'\n" + help},
      {{"-k", "2", "--start", "One \x1b[31m", book},
       1,
       "zorvend-say: no phrase: $'\\033''[31m' is not a word of the text\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ended r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Phrases over runs of K words: every K + 1 neighbouring words of a phrase
// stand side by side in the text, after the deletions the result text makes.
TEST_F(Say, RunsOfSeveralWordsKeepTheTextsOwnSequences) {
  const std::string text =
      "It was the best of times, it was the worst of times, it was the age of wisdom, it was "
      "the age of foolishness, it was the epoch of belief, it was the epoch of incredulity, it "
      "was the season of Light, it was the season of Darkness, it was the spring of hope, it "
      "was the winter of despair, we had everything before us, we had nothing before us, we "
      "were all going direct to Heaven, we were all going direct the other way.";
  const auto book = file("book", text);
  const auto words_of = [](std::string_view s) {
    std::vector<std::string> words(1);
    for (const char c : s) {
      if (c == ' ') {
        words.emplace_back();
      } else if (c != ',' && c != '\'' && c != '[' && c != ']') {
        words.back() += c;
      }
    }
    return words;
  };
  const std::vector<std::string> text_words = words_of(text);
  for (const int order : {1, 2, 3, 5}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    std::set<std::vector<std::string>> runs;  // the text's runs of order + 1 words
    for (std::size_t p = 0; p + order < text_words.size(); ++p) {
      runs.emplace(text_words.begin() + p, text_words.begin() + p + order + 1);
    }
    const Ended r =
        run({"-k", std::to_string(order), "-n", "200", "-s", "11", "--tries", "1000", book});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t phrases = 0;
    for (std::size_t begin = 0; begin < r.out.size(); ++phrases) {
      const std::size_t end = r.out.find('\n', begin);
      const auto words = words_of(std::string_view(r.out).substr(begin, end - begin));
      begin = end + 1;
      ASSERT_GE(words.size(), static_cast<std::size_t>(order + 5));
      for (std::size_t i = 0; i + order < words.size(); ++i) {
        const std::vector<std::string> run(words.begin() + i, words.begin() + i + order + 1);
        ASSERT_TRUE(runs.contains(run)) << "not in the text: " << testing::PrintToString(run);
      }
    }
    EXPECT_EQ(phrases, 200u);
  }
}

// A saved chain makes the phrases its text makes, seed for seed; a damaged
// one is refused with status 2 and one line, however it is damaged.
TEST_F(Say, SavedChainsComeBackAndDamagedOnesAreRefused) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  for (const char* order : {"1", "2"}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    const auto saved = (dir / "sample.chain").string();
    const Ended built = run({"-k", order, "-s", "5", "-n", "30", "--save", saved, sample});
    ASSERT_EQ(built.status, 0) << built.err;
    const Ended loaded = run({"--load", saved, "-s", "5", "-n", "30"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, built.out);
  }

  const std::string bytes = slurp(dir / "sample.chain");
  const auto damaged = (dir / "damaged.chain").string();
  const auto refused = [&](const std::string& content, const std::string& what) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << content;
    const Ended r = run({"--load", damaged});
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_THAT(r.err, StartsWith("zorvend-say: " + damaged + ": ")) << what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what;
  };
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    refused(bytes.substr(0, length), "cut at " + std::to_string(length));
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string flipped = bytes;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
    refused(flipped, "byte " + std::to_string(at) + " flipped");
  }
  refused(std::string(zorvend::kSampleText), "a text, not a chain");
}

TEST_F(Say, ExitStatusesAndTheirMessages) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  const auto missing = (dir / "missing.txt").string();
  const auto empty = file("empty", "");
  const auto two = file("two", "a b");
  const std::string help = "Try 'zorvend-say --help' for more information.\n";
  const auto line_break = (dir / "a\nb").string();
  // Windows takes no line break in a name.
  const std::string no_such_name =
      zorvend::test::kWindows ? "Invalid argument" : "No such file or directory";
  // A device of endless zeros; Windows has only the empty NUL.
  const std::string device = zorvend::test::kWindows ? "NUL" : "/dev/zero";
  const std::string device_refused =
      zorvend::test::kWindows ? "too short to be a chain file" : "not a chain file";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
    std::string out;  // the start of standard output
  } cases[] = {
      {{"-n", "0", sample}, 0, "", ""},
      {{"--help"}, 0, "", "Usage: zorvend-say [OPTION]... [FILE]...\n"},
      {{"-h"}, 0, "", "Usage: zorvend-say [OPTION]... [FILE]...\n"},
      {{"--version"}, 0, "", "zorvend-say (zorvend) "},
      {{"-n", "x"},
       2,
       "zorvend-say: invalid phrase count 'x': not a number from 0 to 18446744073709551615\n" +
           help,
       ""},
      {{"--bogus", sample}, 2, "zorvend-say: unrecognized option '--bogus'\n" + help, ""},
      {{"-x"}, 2, "zorvend-say: invalid option -- 'x'\n" + help, ""},
      {{"--steps", "9-1"},
       2,
       "zorvend-say: invalid step count '9-1': MIN is greater than MAX\n" + help,
       ""},
      {{"--load", "a.chain", sample},
       2,
       "zorvend-say: --load reads a saved chain, not the text files '" + sample + "'\n" + help,
       ""},
      {{sample, missing}, 2, "zorvend-say: " + missing + ": No such file or directory\n", ""},
      {{dir.string()}, 2, "zorvend-say: " + dir.string() + ": Is a directory\n", ""},
      {{line_break},
       2,
       "zorvend-say: '" + (dir / "a").string() + "'$'\\n''b': " + no_such_name + "\n",
       ""},
      {{"--load", device}, 2, "zorvend-say: " + device + ": " + device_refused + "\n", ""},
      {{"--load", missing}, 2, "zorvend-say: " + missing + ": No such file or directory\n", ""},
      // The empty text has no words; cut at spaces its one word, the empty
      // one, cannot be left: no phrase at all.
      {{"-n", "3", empty}, 1, "zorvend-say: no phrase: the text has no words\n", ""},
      {{"-k", "3", two}, 1, "zorvend-say: no phrase: the text has fewer than 3 words\n", ""},
      {{"-n", "3", "-w", "space", empty},
       1,
       "zorvend-say: no phrase in 100 tries: 100 walks met a word with no way on\n",
       ""},
      {{"--tries", "1", "-w", "space", empty},
       1,
       "zorvend-say: no phrase in 1 try: 1 walk met a word with no way on\n",
       ""},
      // From "a b" one step only starts well on a: with one try per phrase
      // the phrases made before the first failure are printed.
      {{"-s", "10", "-n", "100", "--steps", "1", "--tries", "1", two},
       1,
       "zorvend-say: no phrase in 1 try: 1 walk met a word with no way on\n",
       "a b\na b\na b\n"},
      {{"-n", "100", "--steps", "0", "-w", "space", empty}, 0, "", "\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ended r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_THAT(r.out, StartsWith(c.out));
  }
  // Exactly the phrases made before the failure, each whole.
  EXPECT_EQ(run({"-s", "10", "-n", "100", "--steps", "1", "--tries", "1", two}).out,
            "a b\na b\na b\n");
}

// Text files as Russian users have them: the chain's words are the text's
// and the seeded phrases those of its UTF-8 file, a byte order mark and
// UTF-16 with one by default, every other encoding with --encoding.
TEST_F(Say, ReadsTextFilesInTheirEncodings) {
  using zorvend::Encoding;
  using zorvend::test::encoded;
  const std::string prose(zorvend::test::kProse);
  const std::string mixed = "Версия 2.0: the file README.txt, раздел «Установка» — шаг 3. " + prose;
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::string text;  // in UTF-8
  } cases[] = {
      {"UTF-8", prose, {}, prose},
      {"UTF-8 with a byte order mark", "\xef\xbb\xbf" + prose, {}, prose},
      {"UTF-16 LE", zorvend::test::utf16(prose, true), {}, prose},
      {"UTF-16 BE", zorvend::test::utf16(prose, false), {}, prose},
      {"UTF-8 found", prose, {"--encoding=auto"}, prose},
      {"cp1251 found", encoded(prose, Encoding::cp1251), {"--encoding=auto"}, prose},
      {"KOI8-R found", encoded(prose, Encoding::koi8r), {"--encoding=auto"}, prose},
      {"cp866 found", encoded(prose, Encoding::cp866), {"--encoding=auto"}, prose},
      {"Latin and Cyrillic found", encoded(mixed, Encoding::cp1251), {"--encoding=auto"}, mixed},
      {"cp866 asked", encoded(prose, Encoding::cp866), {"--encoding=cp866"}, prose},
      {"UTF-16 LE without a mark asked",
       zorvend::test::utf16(prose, true).substr(2),
       {"--encoding=utf-16"},
       prose},
      // What is no UTF-8 in a file asked to be UTF-8: U+FFFD for each byte.
      {"UTF-8 asked of cp1251", "a \xe4\xe0 b", {"--encoding=utf-8"}, "a \ufffd\ufffd b"},
      {"cp1251 as its bytes stand",
       encoded(prose, Encoding::cp1251),
       {},
       encoded(prose, Encoding::cp1251)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = file("text", c.bytes);
    const auto chain = (dir / "text.chain").string();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-n", "0", "--save", chain, text});
    const Ended saved = run(args);
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::vector<std::string> words, expected;
    for (const auto part : zorvend::load_chain(chain)) words.emplace_back(part._word);
    for (const auto part : zorvend::gen(c.text, 1, zorvend::WordRule::blank)) {
      expected.emplace_back(part._word);
    }
    EXPECT_EQ(words, expected);
    args = c.options;
    args.insert(args.end(), {"-s", "5", "-n", "3", text});
    EXPECT_EQ(run(args).out, run({"-s", "5", "-n", "3", file("utf-8", c.text)}).out);
  }
  const auto binary = file("binary", std::string("PK\x03\x04\0\0\x14\0", 8));
  const Ended r = run({"--encoding=auto", binary});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvend-say: " + binary + ": not a text: it holds NUL or control bytes\n");
}

// The help ends with where the manual is on this system (Windows has no
// man), and names no address the project does not have.
TEST_F(Say, HelpEndsWithWhereTheManualIs) {
  const Ended r = run({"--help"});
  const std::string manual = zorvend::test::kWindows
                                 ? "zorvend-say.html in the program's folder (or the Start menu)"
                                 : "man zorvend-say";
  EXPECT_THAT(r.out, testing::EndsWith("\nExit status:\n"
                                       " 0  if every phrase was made,\n"
                                       " 1  if a phrase could not be made from the text or the "
                                       "chain,\n"
                                       " 2  if trouble: a wrong option, an unreadable file, a "
                                       "damaged or\n"
                                       "    foreign chain file, a write error, not enough memory.\n"
                                       "\n"
                                       "Full documentation: " +
                                       manual + "\n"));
  EXPECT_THAT(r.out, testing::HasSubstr("\nExamples:\n"));
}

TEST_F(Say, PrintSeedTellsTheSeedThatMakesThePhrasesAgain) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  const Ended first = run({"--print-seed", "-n", "5", sample});
  ASSERT_EQ(first.status, 0);
  // "seed: " and a number, the whole of standard error (in plain terms: the
  // regular expressions of GoogleTest on Windows have no brackets).
  ASSERT_THAT(first.err, StartsWith("seed: "));
  const std::string seed = first.err.substr(6, first.err.find_first_not_of("0123456789", 6) - 6);
  ASSERT_FALSE(seed.empty());
  ASSERT_EQ(first.err, "seed: " + seed + "\n");
  EXPECT_EQ(run({"-s", seed, "-n", "5", sample}).out, first.out);
  EXPECT_EQ(run({"--print-seed", "-s", "42", "-n", "0", sample}).err, "seed: 42\n");
}

TEST_F(Say, LoadsASavedChainFromStandardInput) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  const auto saved = (dir / "sample.chain").string();
  const Ended built = run({"-k", "2", "-s", "3", "-n", "20", "--save", saved, sample});
  ASSERT_EQ(built.status, 0) << built.err;
  const Ended loaded = run({"--load", "-", "-s", "3", "-n", "20"}, {.input = slurp(saved)});
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out, built.out);
  const Ended text = run({"--load", "-"}, {.input = std::string(zorvend::kSampleText)});
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.err, "zorvend-say: standard input: not a chain file\n");
  // A chain without a way on, and one without words, say so.
  const auto end = (dir / "end.chain").string();
  ASSERT_EQ(run({"-w", "space", "-n", "0", "--save", end}, {.input = ""}).status, 0);
  const Ended none = run({"--load", end});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "zorvend-say: no phrase in 100 tries: 100 walks met a word with no way on\n");
  ASSERT_EQ(run({"-n", "0", "--save", end}, {.input = ""}).status, 0);
  const Ended empty = run({"--load", end});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "zorvend-say: no phrase: the chain has no words\n");
}

// Without its text at hand, the lines that say why no phrase can be made
// speak of the loaded chain.
TEST_F(Say, ALoadedChainIsWhatNoPhraseLinesSpeakOf) {
  const auto few = (dir / "few.chain").string();
  ASSERT_EQ(run({"-k", "3", "-n", "0", "--save", few}, {.input = "a b"}).status, 0);
  const auto pairs = (dir / "pairs.chain").string();
  ASSERT_EQ(run({"-k", "2", "-n", "0", "--save", pairs}, {.input = "a. b. c."}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--load", few}, "no phrase: the chain has fewer than 3 words"},
      {{"--load", pairs, "--start", "z"}, "no phrase: 'z' is not a word of the chain"},
      {{"--load", pairs, "--start", "b. a."},
       "no phrase: no run of 2 words of the chain begins with 'b. a.'"},
      {{"--load", pairs, "--sentences"}, "no phrase: no sentence of the chain can begin a phrase"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ended r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorvend-say: " + c.err + "\n");
  }
}

// --save replaces an earlier chain file; another file only with --force.
TEST_F(Say, SaveRefusesToReplaceAFileThatIsNotAChain) {
  const std::string words = "a text that took long to write";
  const auto text = file("en.txt", words);
  const Ended refused = run({"--save", text});  // the text forgotten, standard input empty
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "zorvend-say: " + text + ": not a chain file; use --force to replace it\n");
  EXPECT_EQ(slurp(text), words);

  EXPECT_EQ(run({"-n", "0", "-f", "--save", text}, {.input = "a b"}).status, 0);
  const std::string chain = slurp(text);
  EXPECT_TRUE(chain.starts_with(std::string("ZVCHAIN\0", 8)));
  EXPECT_EQ(run({"-n", "0", "--save", text}, {.input = "c d"}).status, 0);
  EXPECT_NE(slurp(text), chain);
}

// A link names where the chain goes, even to a file not there yet; the link stays.
TEST_F(Say, SaveThroughALinkMakesItsTarget) {
  if (zorvend::test::kWindows) {
    GTEST_SKIP() << "a symbolic link needs a privilege that a Windows user does not have";
  }
  const auto link = (dir / "l.chain").string();
  fs::create_symlink("missing.chain", link);
  const Ended r = run({"-n", "0", "--save", link}, {.input = "a b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(slurp(dir / "missing.chain").starts_with(std::string("ZVCHAIN\0", 8)));

  // A link to itself leads nowhere: refused before the text (missing here)
  // is read, with --force too, and it stays a link.
  const auto round = (dir / "round.chain").string();
  fs::create_symlink("round.chain", round);
  for (const std::vector<std::string>& force : {std::vector<std::string>{}, {"--force"}}) {
    std::vector<std::string> args = force;
    args.insert(args.end(), {"-n", "0", "--save", round, (dir / "missing.txt").string()});
    const Ended refused = run(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "zorvend-say: " + round + ": Too many levels of symbolic links\n");
    EXPECT_TRUE(fs::is_symlink(round));
  }
}

// A folder this process cannot make a file in, or none: one without write
// permission, or where root may write anywhere, /sys, where no file is made.
std::string unwritable_folder(const fs::path& dir) {
  const auto can_make_in = [](const fs::path& folder) {
    const fs::path probe = folder / "probe";
    const bool made = std::ofstream(probe).is_open();
    fs::remove(probe);
    return made;
  };
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (!can_make_in(locked)) return locked.string();
  std::error_code unused;
  return fs::is_directory("/sys", unused) && !can_make_in("/sys") ? "/sys" : "";
}

// Whatever keeps --save from writing its file is said before the text is
// read: here the text is missing, and its message would come first.
TEST_F(Say, SaveTargetsThatCannotBeWrittenAreRefusedBeforeTheText) {
  const auto missing = (dir / "missing.txt").string();
  fs::create_directory(dir / "folder");
  std::vector<std::pair<std::string, std::string>> cases = {
      {(dir / "folder").string(), (dir / "folder").string() + ": Is a directory"},
      {(dir / "none" / "a.chain").string(),
       (dir / "none").string() + ": No such file or directory"},
  };
  // A folder that cannot be written to is named, not the file.
  if (const std::string locked = unwritable_folder(dir); !locked.empty()) {
    // The reason in /sys is the system's: a read-only one says so.
    const std::string reason = locked == "/sys" ? "" : "Permission denied";
    cases.push_back({(fs::path(locked) / "a.chain").string(), locked + ": " + reason});
  }
  for (const auto& [save, err] : cases) {
    SCOPED_TRACE(save);
    const Ended r = run({"-n", "0", "--save", save, missing});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, StartsWith("zorvend-say: " + err));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());  // the check's own file is gone
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "locked", "stderr", "stdin", "stdout"}));
}

// "-" is standard output for --save as it is standard input for --load.
TEST_F(Say, SaveToStandardOutput) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  const auto saved = (dir / "sample.chain").string();
  ASSERT_EQ(run({"-k", "2", "-n", "0", "--save", saved, sample}).status, 0);
  const Ended r = run({"-k", "2", "-n", "0", "--save", "-", sample});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, slurp(saved));
  EXPECT_FALSE(fs::exists(dir / "-"));
  EXPECT_EQ(run({"--load", "-", "-s", "4", "-n", "5"}, {.input = r.out}).out,
            run({"-k", "2", "-s", "4", "-n", "5", sample}).out);
  if (!zorvend::test::kWindows) {
    const Ended full = run({"-n", "0", "--save", "-", sample}, {.output = "/dev/full"});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "zorvend-say: write error: No space left on device\n");
  }
}

TEST_F(Say, AFailedSaveLeavesTheOldChainAsItWas) {
  if (zorvend::test::kWindows) {
    GTEST_SKIP() << "Windows sets no limit of the size of a process's files";
  }
  const auto saved = (dir / "book.chain").string();
  ASSERT_EQ(run({"-n", "0", "--save", saved}, {.input = "a b a"}).status, 0);
  const std::string old = slurp(saved);
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "w" + std::to_string(i) + " ";
  const Ended r = run({"-n", "0", "--save", saved}, {.input = big, .file_size = 10'240});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvend-say: " + saved + ": File too large\n");
  EXPECT_EQ(slurp(saved), old);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"book.chain", "stderr", "stdin", "stdout"}));
}

TEST_F(Say, WriteErrorsEndWithStatusTwoAndAClosedPipeQuietly) {
  const auto sample = file("sample", std::string(zorvend::kSampleText));
  if (zorvend::test::kWindows) {
    // Windows has no device that is always full, and no SIGPIPE: a write to a
    // pipe nobody reads fails, and the program ends at once, quietly.
    const Ended r = run({"-n", "1000000", sample}, {.closed_pipe = true});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    return;
  }
  Ended r = run({"-n", "1000000", sample}, {.output = "/dev/full"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvend-say: write error: No space left on device\n");
  // A short output is still in the buffer at the end and fails there.
  r = run({sample}, {.output = "/dev/full"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvend-say: write error: No space left on device\n");
  r = run({"--help"}, {.output = "/dev/full"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvend-say: write error: No space left on device\n");

  // As with `| head`: SIGPIPE ends the program without a word; where it is
  // ignored, the failed write does.
  r = run({"-n", "1000000", sample}, {.closed_pipe = true});
  EXPECT_EQ(r.signal, zorvend::test::kBrokenPipeSignal);
  EXPECT_EQ(r.err, "");
  r = run({"-n", "1000000", sample}, {.closed_pipe = true, .ignore_sigpipe = true});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
}

TEST_F(Say, NotEnoughMemoryIsStatusTwo) {
  if (const char* why = no_memory_limits()) GTEST_SKIP() << why;
  // 16 MB of spaces read fine in 64 MB, but their chain needs more.
  const auto spaces = file("spaces", std::string(16'000'000, ' '));
  const Ended r = run({"-w", "space", spaces}, {.memory = 64 << 20});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvend-say: not enough memory\n");
}

// The header of a chain file of `entries` entries, as many successors and
// `words` word bytes: version 2, order 1, made from a text with the space
// rule, no sections.
std::string chain_header(std::uint64_t entries, std::uint64_t words) {
  std::string head = "ZVCHAIN";
  head += '\0';
  for (const std::uint32_t n : {2u, 1u}) head.append(reinterpret_cast<const char*>(&n), 4);
  for (const std::uint64_t n : {entries, entries, words}) {
    head.append(reinterpret_cast<const char*>(&n), 8);
  }
  head.append(8, '\0');
  return head;
}

// A chain file of that header alone: all zeros after it, to its length,
// which the header's sizes bear out; a sparse file, however large.
std::string sparse_chain(const fs::path& path, std::uint64_t entries, std::uint64_t words) {
  std::ofstream(path, std::ios::binary) << chain_header(entries, words);
  fs::resize_file(path, 60 + 17 * entries + words);
  return path.string();
}

// A chain file whose header's sizes agree with its length but which cannot
// fit in the memory the process may take is refused at once, after its
// header, however large it is: sparse files of 2 and 20 GiB under an
// address space limit of 256 MB. One that fits, but in more than half of
// that, has its checksum checked before any of it is held: 150 MB of words
// in 160 MB, the program's own memory besides. So is a pipe whose header
// asks for 10^12 word bytes, where no length bears it out: it ends after the
// header, which a reader of what it asks would find cut short.
TEST_F(Say, AChainFileTooLargeForMemoryIsRefusedAtOnce) {
  if (const char* why = no_memory_limits()) GTEST_SKIP() << why;
  zorvend::test::NamedPipe pipe = zorvend::test::pipe_holding(chain_header(1, 1'000'000'000'000));
  const Ended piped = run({"--load", pipe.name}, {.memory = 256 << 20});
  zorvend::test::close_pipe(pipe);
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.err, "zorvend-say: not enough memory\n");
  const struct {
    std::uint64_t entries, words, memory;
    const char* err;
  } cases[] = {
      {(std::uint64_t{2} << 30) / 24, (std::uint64_t{2} << 30) / 4, 256 << 20,
       "zorvend-say: not enough memory\n"},
      {(std::uint64_t{20} << 30) / 24, (std::uint64_t{20} << 30) / 4, 256 << 20,
       "zorvend-say: not enough memory\n"},
      {1000, 150'000'000, 160'000'000, ": damaged: its checksum does not match\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.words << " word bytes");
    const std::string huge = sparse_chain(dir / "huge.chain", c.entries, c.words);
    const Ended r = run({"--load", huge}, {.memory = c.memory});
    fs::remove(huge);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, testing::EndsWith(c.err));
  }
}

}  // namespace
