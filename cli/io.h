// The input and output of zorvend-say: files and standard input read whole
// as bytes and made UTF-8 as --encoding asks, a progress line on a terminal while a large text is
// read and built, and phrases gathered into large writes whose failures are caught.
//
//   Progress progress{.terminal = console::is_terminal(2)};
//   Text text = read_text({"a.txt", "-"}, progress);  // a.txt, a space, stdin
//   Output out{stdout};
//   put(out, "a phrase\n");
//   close(out);

#ifndef ZORVEND_CLI_IO_H_
#define ZORVEND_CLI_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chain/text/encoding.h"

namespace zorvend::cli {

// A failure that ends the program with exit status 2. `what()` is its one
// line for standard error, without the program's name; a `quiet` one (the
// reader of the output has gone away) is not shown.
struct Trouble : std::runtime_error {
  explicit Trouble(const std::string& message, bool is_quiet = false)
      : std::runtime_error(message), quiet(is_quiet) {}
  bool quiet;
};

// The progress line: drawn on `out` only when it is a terminal and the input
// is larger than `threshold` bytes, overwritten in place and cleared at the end.
struct Progress {
  bool terminal = false;
  std::uint64_t threshold = 50'000'000;
  std::FILE* out = stderr;
  std::uint64_t total = 0;  // bytes of input expected, 0 when not known
  std::uint64_t read = 0;
  bool shown = false;
};

// `name` as messages show it: as it is, unless it holds a control character
// (a line break, say) or bytes that are not UTF-8; then quoted as a shell
// reads it back, those characters escaped: 'a'$'\n''b' for a, line break, b.
std::string quoted_name(std::string_view name);

// `value`, an option's value or a word, as messages show it: in '...' as it
// is, unless quoted_name would quote it; then as quoted_name shows it, so
// that a message stays one line and a terminal is sent no escapes.
std::string quoted_value(std::string_view value);

// The name of `file` in messages: "standard input" for "-", else quoted_name.
std::string shown_name(const std::string& file);

// Bytes read whole, in room that is never cleared before the bytes are read
// into it: clearing a large text's room first would cost as much as its reading.
class Text {
 public:
  std::string_view view() const { return {data_.get() + front_, size_ - front_}; }
  std::size_t size() const { return size_ - front_; }

  // Room for `n` more bytes at the end, returned; the caller writes them and
  // then calls `grew(written)`.
  char* room(std::size_t n);
  void grew(std::size_t n) { size_ += n; }

  // Removes the `n` bytes from `at` on: at the start by skipping them, else
  // by moving the rest down in place.
  void erase(std::size_t at, std::size_t n);
  // Makes the text its first `n` bytes, those written into its room
  // included, and gives back the room after them.
  void resize(std::size_t n);

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0, capacity_ = 0;
  std::size_t front_ = 0;  // bytes skipped at the start (a byte order mark)
};

// How each file's bytes become text (--encoding). A byte order mark decides
// and is dropped, whatever is asked; else by default the bytes stay as they
// stand, `detect` (auto) finds each file's encoding, and `encoding` names one.
// All but bytes as they stand give UTF-8, what cannot be decoded as U+FFFD.
struct Reading {
  bool detect = false;
  std::optional<zorvend::Encoding> encoding;
  bool operator==(const Reading&) const = default;
};

// The text of `files` joined by one space between neighbours, each read
// whole as bytes and made text as `reading` says; "-" is standard input, and
// no files at all is standard input alone. A large file is read on up to
// `threads` threads at once (0: every usable core). Shows the bytes read on
// `progress`. Throws Trouble naming the first file that cannot be read, e.g.
// "a.txt: No such file or directory", or that `detect` finds no text in.
// UTF-8 as it stands is never copied; a file decoded from another encoding
// holds its bytes and its UTF-8 text at once for a moment.
Text read_text(const std::vector<std::string>& files, Progress& progress, std::size_t threads = 0,
               const Reading& reading = {});

// Shows that the chain of a text of `bytes` bytes is being built, and clears
// the progress line again.
void show_building(Progress& progress, std::uint64_t bytes);
void clear(Progress& progress);

// Output gathered in `buffer` and written to `file` in chunks of about
// kOutputChunk bytes.
inline constexpr std::size_t kOutputChunk = 1 << 16;
struct Output {
  std::FILE* file;
  std::string buffer;
};

// Appends `text` to `out`, and writes the buffer once it is full.
void put(Output& out, std::string_view text);

// Writes what is buffered and closes the file. Both of these throw Trouble on
// a write error ("write error: No space left on device"), a quiet one when
// the reader of a pipe has gone.
void flush(Output& out);
void close(Output& out);

}  // namespace zorvend::cli

#endif  // ZORVEND_CLI_IO_H_
