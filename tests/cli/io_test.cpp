// zorvend-say's input and output in the process: files and standard input
// joined by one space exactly, the first unreadable file named, the progress
// line, and write errors of the output.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/io.h"
#include "tests/support/encodings.h"
#include "tests/support/system.h"

namespace zorvend::cli {
namespace {

namespace fs = std::filesystem;

// A temporary folder for the files of one test; standard input is put back
// if a test replaced it.
class Files : public testing::Test {
 protected:
  void SetUp() override {
    dir = test::temporary_folder("zorvend-io");
    saved_stdin = test::saved_standard_input();
  }
  void TearDown() override {
    test::restore_standard_input(saved_stdin);
    fs::remove_all(dir);
  }

  std::string file(const std::string& name, const std::string& content) {
    const auto path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Standard input reads `content` from here on.
  void stdin_from(const std::string& content) { test::standard_input_from(file("stdin", content)); }

  fs::path dir;
  int saved_stdin = -1;
};

using ReadText = Files;

TEST_F(ReadText, JoinsFilesAndStandardInputWithOneSpace) {
  const struct {
    std::vector<std::string> contents;  // "-" reads standard input
    std::string stdin_text;
    std::string text;
  } cases[] = {
      {{"a b"}, "", "a b"},
      {{"a b\n"}, "", "a b\n"},  // the line break stays, as a byte of the last word
      {{"a\r\n", "b"}, "", "a\r\n b"},
      {{"a", "b", "c"}, "", "a b c"},
      {{"a ", " b"}, "", "a   b"},
      {{""}, "", ""},
      {{"", ""}, "", " "},
      {{"a", "", "b"}, "", "a  b"},
      {{"-"}, "x y", "x y"},
      {{}, "x\ny\n", "x\ny\n"},  // no file: standard input alone
      {{"a", "-", "b"}, "x", "a x b"},
      {{"a", "-", "b"}, "", "a  b"},
      {{"-", "-"}, "x", "x "},  // the second read finds its end at once
      {{"\xfe\x80", std::string("\0\t", 2)}, "", std::string("\xfe\x80 \0\t", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
      files.push_back(c.contents[i] == "-"
                          ? "-"
                          : file(std::string(1, 'f').append(std::to_string(i)), c.contents[i]));
    }
    stdin_from(c.stdin_text);
    Progress progress;
    EXPECT_EQ(read_text(files, progress).view(), c.text);
    EXPECT_EQ(progress.read, c.text.size() - (c.contents.empty() ? 0 : c.contents.size() - 1));
  }
}

// Each file made text on its own, as --encoding says: a byte order mark
// decides and goes; by default the rest stands as it is.
TEST_F(ReadText, MakesEachFileTextAsItsEncodingSays) {
  using zorvend::Encoding;
  using zorvend::test::encoded;
  const std::string prose(zorvend::test::kProse);
  const std::string bom = "\xef\xbb\xbf";
  const std::string cp1251 = encoded(prose, Encoding::cp1251);
  const std::string mixed = "Версия 2.0: the file README.txt, раздел «Установка» — шаг 3.";
  const Reading standing, detect{.detect = true, .encoding = std::nullopt};
  const auto in = [](Encoding e) { return Reading{.detect = false, .encoding = e}; };
  const struct {
    const char* name;
    std::vector<std::string> contents;  // "-" reads standard input
    std::string stdin_text;
    Reading reading;
    std::string text;
  } cases[] = {
      {"a UTF-8 mark goes", {bom + "а б", bom}, "", standing, "а б "},
      {"a UTF-8 mark on standard input", {"x", "-"}, bom + "а", standing, "x а"},
      {"a mark only at the start", {"а" + bom}, "", standing, "а" + bom},
      {"after a mark the bytes stand", {bom + "a\xff", bom + "b\xff"}, "", standing, "a\xff b\xff"},
      {"UTF-16 LE by its mark",
       {zorvend::test::utf16(prose, true), "x"},
       "",
       standing,
       prose + " x"},
      {"UTF-16 BE by its mark", {zorvend::test::utf16(prose, false)}, "", standing, prose},
      {"cp1251 stands as it is", {cp1251}, "", standing, cp1251},
      {"binary stands as it is",
       {std::string("\0\x01\xff", 3)},
       "",
       standing,
       std::string("\0\x01\xff", 3)},
      {"each file found on its own",
       {encoded(prose, Encoding::koi8r), "-", encoded(prose, Encoding::cp866), bom + "ё"},
       cp1251,
       detect,
       prose + " " + prose + " " + prose + " ё"},
      {"UTF-8 found", {prose, mixed}, "", detect, prose + " " + mixed},
      {"Latin and Cyrillic found", {encoded(mixed, Encoding::cp1251)}, "", detect, mixed},
      {"cp1251 asked", {encoded("мир", Encoding::cp1251)}, "", in(Encoding::cp1251), "мир"},
      {"KOI8-R asked", {encoded("МИР", Encoding::koi8r)}, "", in(Encoding::koi8r), "МИР"},
      {"cp866 asked", {encoded("Мир", Encoding::cp866)}, "", in(Encoding::cp866), "Мир"},
      {"UTF-16 asked", {std::string("\x10\x04", 2)}, "", in(Encoding::utf16le), "А"},
      {"a mark over what is asked", {bom + "мир"}, "", in(Encoding::cp1251), "мир"},
      {"UTF-8 asked, what is none", {"a\xff"}, "", in(Encoding::utf8), "a\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
      files.push_back(c.contents[i] == "-" ? "-" : file("e" + std::to_string(i), c.contents[i]));
    }
    stdin_from(c.stdin_text);
    Progress progress;
    EXPECT_EQ(read_text(files, progress, 0, c.reading).view(), c.text);
  }
}

// With the encoding found, a file that is no text is refused by its name.
TEST_F(ReadText, FindsNoTextInABinaryFile) {
  const auto good = file("good", "a");
  const auto binary = file("binary", std::string("PK\x03\x04\0\0\x14\0", 8));
  stdin_from(std::string(100, '\x01'));
  const struct {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{good, binary}, binary + ": not a text: it holds NUL or control bytes"},
      {{good, "-"}, "standard input: not a text: it holds NUL or control bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Progress progress;
    try {
      read_text(c.files, progress, 0, {.detect = true, .encoding = std::nullopt});
      ADD_FAILURE() << "read";
    } catch (const Trouble& trouble) {
      EXPECT_EQ(trouble.what(), c.error);
    }
  }
}

TEST_F(ReadText, ReadsALargeFileWhole) {
  std::string content(3'000'000, 'x');
  for (std::size_t i = 0; i < content.size(); i += 7) content[i] = ' ';
  const auto path = file("big", content);
  stdin_from(content);
  Progress progress;
  EXPECT_EQ(read_text({path}, progress).view(), content);
  EXPECT_EQ(read_text({"-", path}, progress).view(), content + " " + content);
  // Its byte order mark goes in place.
  EXPECT_EQ(read_text({file("big marked", "\xef\xbb\xbf" + content)}, progress).view(), content);
  // Decoded where it stands, into room that is given back, and a file read
  // on behind it.
  std::string russian;
  while (russian.size() < 6'000'000) (russian += zorvend::test::kProse) += ' ';
  const auto cp1251 =
      file("big cp1251", zorvend::test::encoded(russian, zorvend::Encoding::cp1251));
  stdin_from("x");
  const Reading in_cp1251{.detect = false, .encoding = zorvend::Encoding::cp1251};
  EXPECT_EQ(read_text({cp1251, "-", cp1251}, progress, 0, in_cp1251).view(),
            russian + " x " + russian);
}

// A file large enough to be read in shares on threads: every byte must land
// in its place, behind what was read before it, on any number of threads.
TEST_F(ReadText, ReadsAFileInSharesOnThreadsAsOnOne) {
  std::string content(20'000'003, ' ');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  }
  const auto path = file("shares", content);
  const auto small = file("small", "x y");
  for (const std::size_t threads : {1, 2, 3, 16}) {
    SCOPED_TRACE(threads);
    Progress progress;
    EXPECT_EQ(read_text({path}, progress, threads).view(), content);
    EXPECT_EQ(progress.read, content.size());
    stdin_from("in");
    EXPECT_EQ(read_text({small, "-", path, small}, progress, threads).view(),
              "x y in " + content + " x y");
  }
}

TEST_F(ReadText, NamesTheFirstFileThatCannotBeRead) {
  const auto good = file("good", "a");
  const auto missing = (dir / "missing").string();
  const auto folder = dir.string();
  test::close_standard_input();
  const struct {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{}, "standard input: Bad file descriptor"},
      {{good, "-"}, "standard input: Bad file descriptor"},
      {{missing}, missing + ": No such file or directory"},
      {{good, missing, folder}, missing + ": No such file or directory"},
      {{good, folder, missing}, folder + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Progress progress;
    try {
      read_text(c.files, progress);
      ADD_FAILURE() << "read";
    } catch (const Trouble& trouble) {
      EXPECT_EQ(trouble.what(), c.error);
      EXPECT_FALSE(trouble.quiet);
    }
  }
}

TEST(QuotedName, ControlCharactersAndStrayBytesAreQuotedAsAShellReadsThem) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"book.txt", "book.txt"},
      {"a b/it's.txt", "a b/it's.txt"},  // printable: as it is
      {"книга.txt", "книга.txt"},
      {"", ""},
      {"a\nb", "'a'$'\\n''b'"},
      {"\nb", "$'\\n''b'"},
      {"a\t\r", "'a'$'\\t\\r'"},
      {"it's\n", "'it'\\''s'$'\\n'"},
      {"\x1b[31mred", "$'\\033''[31mred'"},
      {"del\x7f", "'del'$'\\177'"},
      {"c1\xc2\x85", "'c1'$'\\302\\205'"},     // U+0085, a control character
      {"bad\xff", "'bad'$'\\377'"},            // not UTF-8
      {"cut\xd0", "'cut'$'\\320'"},            // a character cut short
      {"\xed\xa0\x80", "$'\\355\\240\\200'"},  // a surrogate
      {std::string("nul\0", 4), "'nul'$'\\000'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(quoted_name(c.name), c.shown);
  }
  EXPECT_EQ(shown_name("-"), "standard input");
}

// What the progress line wrote, with the terminal's escapes spelled out.
std::string shown(std::FILE* out) {
  std::string text;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) {
    text += c == '\033' ? std::string("<ESC>") : std::string(1, static_cast<char>(c));
  }
  return text;
}

TEST_F(ReadText, ProgressOnlyOnATerminalAndAboveTheThreshold) {
  const auto one = file("one", std::string(2'500'000, 'a'));
  const auto two = file("two", std::string(1'000'000, 'b'));
  const struct {
    bool terminal;
    std::uint64_t threshold;
    std::vector<std::string> files;  // "-": 2.5 MB through a pipe, whose size is not known
    std::string shown;
  } cases[] = {
      {true,
       1'000'000,
       {one, two},
       "\rzorvend-say: reading 2 of 3 MB<ESC>[K\rzorvend-say: reading 3 of 3 MB<ESC>[K"
       "\rzorvend-say: building the chain...<ESC>[K\r<ESC>[K"},
      {true,
       1'000'000,
       {"-"},
       "\rzorvend-say: reading 1 MB<ESC>[K\rzorvend-say: reading 2 MB<ESC>[K"
       "\rzorvend-say: building the chain...<ESC>[K\r<ESC>[K"},
      {true, 4'000'000, {one, two}, ""},
      {true, 4'000'000, {"-"}, ""},
      {false, 1'000'000, {one, two}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.files));
    std::thread writer;
    if (c.files[0] == "-") writer = test::standard_input_piped(std::string(2'500'000, 'p'));
    std::FILE* out = std::tmpfile();
    Progress progress{.terminal = c.terminal, .threshold = c.threshold, .out = out};
    const Text text = read_text(c.files, progress);
    if (writer.joinable()) writer.join();
    show_building(progress, text.size());
    clear(progress);
    EXPECT_EQ(shown(out), c.shown);
    std::fclose(out);
  }
}

TEST(Output, WritesEverythingInOrder) {
  std::FILE* file = std::tmpfile();
  Output out{file, {}};
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "phrase " + std::to_string(i) + (i % 2 ? '\n' : '\0');
    put(out, line);
    expected += line;
  }
  flush(out);
  std::string written(expected.size() + 1, '?');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  EXPECT_EQ(written, expected);
  close(out);
}

TEST(Output, WriteErrorsAreTroubleAndAClosedPipeIsQuiet) {
  if (!test::kWindows) {  // Windows has no device that is always full
    Output out{std::fopen("/dev/full", "w"), {}};
    ASSERT_NE(out.file, nullptr);
    put(out, "a phrase\n");  // kept in the buffer so far
    try {
      close(out);
      ADD_FAILURE() << "closed";
    } catch (const Trouble& trouble) {
      EXPECT_STREQ(trouble.what(), "write error: No space left on device");
      EXPECT_FALSE(trouble.quiet);
    }
  }
  {
    const bool old = test::broken_pipe_signal(false);
    Output out{test::pipe_nobody_reads(), {}};
    ASSERT_NE(out.file, nullptr);
    try {
      put(out, std::string(kOutputChunk, 'x'));  // a full buffer is written at once
      ADD_FAILURE() << "written";
    } catch (const Trouble& trouble) {
      // Windows's C library tells of an invalid argument; the program shows neither.
      EXPECT_STREQ(trouble.what(),
                   test::kWindows ? "write error: Invalid argument" : "write error: Broken pipe");
      EXPECT_TRUE(trouble.quiet);
    }
    test::broken_pipe_signal(old);
    std::fclose(out.file);
  }
}

}  // namespace
}  // namespace zorvend::cli
