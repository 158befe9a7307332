#include "cli/io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

#include "chain/chain.h"
#include "chain/sys/memory.h"
#include "chain/sys/os.h"
#include "chain/threads.h"
#include "cli/console.h"

namespace zorvend::cli {
namespace {

// Reads are at most this large, so the progress line moves while a big file is read.
constexpr std::size_t kReadChunk = std::size_t{16} << 20;
constexpr std::size_t kMinRoom = std::size_t{1} << 16;
// Room this large and more is asked for on huge pages.
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
// A file is read on several threads where each has this many bytes at least.
constexpr std::uint64_t kShareAtLeast = std::uint64_t{8} << 20;

[[noreturn]] void cannot_read(const std::string& file, const std::system_error& e) {
  throw Trouble(shown_name(file) + ": " + e.code().message());
}

// The length of the UTF-8 character at the start of `s` when it is a valid
// one and no control character (C0, DEL, C1); else 0.
std::size_t printable(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(0);
  if (b < 0x20 || b == 0x7f) return 0;
  if (b < 0x80) return 1;
  const std::size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
  if (n == 0 || b > 0xf4 || s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  const unsigned char second = byte(1);
  if ((b == 0xe0 && second < 0xa0) || (b == 0xed && second >= 0xa0) ||  // overlong, surrogate
      (b == 0xf0 && second < 0x90) || (b == 0xf4 && second >= 0x90) ||  // overlong, too high
      (b == 0xc2 && second < 0xa0)) {                                   // C1 controls
    return 0;
  }
  return n;
}

// The escape of one byte inside $'...'.
std::string escaped(unsigned char b) {
  constexpr char kLetters[] = "abtnvfr";  // bytes 7 to 13
  if (b >= 7 && b <= 13) return {'\\', kLetters[b - 7]};
  const char digits[] = {'\\', static_cast<char>('0' + (b >> 6)),
                         static_cast<char>('0' + ((b >> 3) & 7)), static_cast<char>('0' + (b & 7))};
  return {digits, sizeof digits};
}

void draw_line(Progress& progress, const std::string& line) {
  // \r and "erase to the end of the line": one line, overwritten in place.
  std::fprintf(progress.out, "\rzorvend-say: %s\033[K", line.c_str());
  std::fflush(progress.out);
  progress.shown = true;
}

void show_read(Progress& progress, std::size_t bytes) {
  const std::uint64_t before = progress.read;
  progress.read += bytes;
  if (!progress.terminal) return;
  if (std::max(progress.total, progress.read) <= progress.threshold) return;
  constexpr std::uint64_t kMB = 1'000'000;
  if (progress.shown && before / kMB == progress.read / kMB) return;
  std::string line = "reading " + std::to_string(progress.read / kMB);
  if (progress.total >= progress.read) line += " of " + std::to_string(progress.total / kMB);
  draw_line(progress, line + " MB");
}

// Appends everything `fd` holds from its current offset to `text`. A regular
// file, `expected` bytes from there, is read into room made for its size at
// once; anything else (`expected` 0) in chunks that double.
void append(int fd, const std::string& file, std::uint64_t expected, Text& text,
            Progress& progress) {
  // One byte beyond the expected size, so the end is seen without growing.
  std::size_t room = expected > 0 ? static_cast<std::size_t>(expected) + 1 : kMinRoom;
  for (;;) {
    char* const out = text.room(room);
    std::size_t n = 0;
    try {
      n = zorvend::os::read_some(fd, out, std::min(room, kReadChunk), file);
    } catch (const std::system_error& e) {
      cannot_read(file, e);
    }
    if (n == 0) break;
    text.grew(n);
    show_read(progress, n);
    room = room > n ? room - n : std::max(text.size(), kMinRoom);
  }
}

// Appends the regular file `fd`, just opened and `expected` bytes long, to
// `text`, in shares read by `threads` threads at once: the copying and the
// making of the room's fresh pages are shared out. A file that has grown
// since is read on to its end; one that has shrunk, to its first gap.
void append_at_once(int fd, const std::string& file, std::uint64_t expected, std::size_t threads,
                    Text& text, Progress& progress) {
  char* const out = text.room(static_cast<std::size_t>(expected) + 1);
  // A share for each thread the system gave, which may be fewer than asked.
  zorvend::detail::Crew crew(threads);
  const std::size_t shares = crew.size();
  const auto bound = [&](std::size_t p) { return p == shares ? expected : expected / shares * p; };
  std::vector<std::uint64_t> got(shares, 0);
  std::atomic<std::uint64_t> done{0};
  std::uint64_t shown = 0;
  try {
    crew.run([&](std::size_t p) {
      const std::uint64_t to = bound(p + 1);
      for (std::uint64_t at = bound(p); at < to;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kReadChunk));
        const std::size_t n = zorvend::os::read_at(fd, out + at, want, at, file);
        got[p] += n;
        at += n;
        done += n;
        if (p == 0) {  // the caller's thread alone draws the progress line
          const std::uint64_t now = done.load();
          show_read(progress, static_cast<std::size_t>(now - shown));
          shown = now;
        }
        if (n < want) break;  // the file's end came early
      }
    });
  } catch (const std::system_error& e) {
    cannot_read(file, e);
  }
  std::uint64_t used = 0;
  bool whole = true;
  for (std::size_t p = 0; p < shares && whole; ++p) {
    used += got[p];
    whole = used == bound(p + 1);
  }
  text.grew(static_cast<std::size_t>(used));
  // The room's spare byte first: a file that has not grown needs no more room.
  for (std::size_t want = 1; whole; want = kMinRoom) {
    std::size_t n = 0;
    try {
      n = zorvend::os::read_at(fd, text.room(want), want, used, file);
    } catch (const std::system_error& e) {
      cannot_read(file, e);
    }
    if (n == 0) break;
    text.grew(n);
    used += n;
  }
  if (used > shown) show_read(progress, static_cast<std::size_t>(used - shown));
}

// The bytes of `file`, from `start` to the end of `text`, made text as
// `reading` says: in place when at most a byte order mark goes (by default
// UTF-8's, whatever follows it), else replaced by their decoding.
void decode_file(Text& text, std::size_t start, const std::string& file, const Reading& reading) {
  const std::string_view bytes = text.view().substr(start);
  const auto mark = zorvend::byte_order_mark(bytes);
  std::optional<zorvend::Encoding> encoding = mark ? mark->encoding : reading.encoding;
  if (reading.detect) {
    encoding = zorvend::detect(bytes);
    if (!encoding) throw Trouble(shown_name(file) + ": not a text: it holds NUL or control bytes");
  }
  if (!encoding) return;  // as the bytes stand
  const std::size_t skip = mark ? mark->size : 0;
  const bool standing = !reading.detect && !reading.encoding;
  if (*encoding == zorvend::Encoding::utf8 && (standing || zorvend::is_utf8(bytes.substr(skip)))) {
    text.erase(start, skip);
    return;
  }
  // Decoded into room after the bytes, then moved down over them: the bytes
  // and their text are held at once, and nothing more.
  const std::size_t size = zorvend::decoded_size(bytes, *encoding);
  char* const out = text.room(size);  // which may move the bytes
  zorvend::decode_to(text.view().substr(start), *encoding, out);
  std::memmove(out - (text.size() - start), out, size);
  text.resize(start + size);
}

// The bytes the named files hold, when every one is a regular file; else 0.
std::uint64_t expected_size(const std::vector<std::string>& files) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    const auto size = file == "-" ? zorvend::os::bytes_left(zorvend::os::standard_input())
                                  : zorvend::os::file_size(file);
    if (!size) return 0;
    total += *size;
  }
  return total;
}

// A closed pipe is no news to whoever closed it.
[[noreturn]] void cannot_write(int error) {
  throw Trouble(std::string("write error: ") + std::strerror(error), console::pipe_closed(error));
}

}  // namespace

std::string quoted_name(std::string_view name) {
  bool plain = true;
  for (std::size_t i = 0, n = 0; plain && i < name.size(); i += n) {
    n = printable(name.substr(i));
    plain = n > 0;
  }
  if (plain) return std::string(name);
  // Runs of printable characters in '...', a quote as '\'', the rest in $'...'.
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    if (printable(name.substr(i)) > 0) {
      out += '\'';
      for (std::size_t n; i < name.size() && (n = printable(name.substr(i))) > 0; i += n) {
        if (name[i] == '\'') {
          out += "'\\''";
        } else {
          out.append(name.substr(i, n));
        }
      }
      out += '\'';
    } else {
      out += "$'";
      for (; i < name.size() && printable(name.substr(i)) == 0; ++i) {
        out += escaped(static_cast<unsigned char>(name[i]));
      }
      out += '\'';
    }
  }
  return out;
}

std::string quoted_value(std::string_view value) {
  std::string shown = quoted_name(value);
  if (shown != value) return shown;
  // Appended piece by piece: gcc 12 warns falsely (-Wrestrict) on "'" + string.
  std::string q(1, '\'');
  q += shown;
  q += '\'';
  return q;
}

std::string shown_name(const std::string& file) {
  return file == "-" ? "standard input" : quoted_name(file);
}

char* Text::room(std::size_t n) {
  if (capacity_ - size_ >= n) return data_.get() + size_;
  if (n > std::numeric_limits<std::size_t>::max() / 2 - size_) throw std::bad_alloc();
  const std::size_t capacity = std::max(capacity_ * 2, size_ + n);
  // realloc moves the pages of a large block without copying them.
  char* const data = static_cast<char*>(std::realloc(data_.get(), capacity));
  if (data == nullptr) throw std::bad_alloc();
  (void)data_.release();
  data_.reset(data);
  // A large text, written once and in order, on huge pages where the system
  // has them: on small ones, giving 100 MB back took 20 ms.
  if (capacity >= kHugeFrom) zorvend::detail::advise_huge(data + size_, capacity - size_);
  capacity_ = capacity;
  return data + size_;
}

void Text::erase(std::size_t at, std::size_t n) {
  if (at == 0) {
    front_ += n;
    return;
  }
  char* const from = data_.get() + front_ + at;
  std::memmove(from, from + n, size_ - front_ - at - n);
  size_ -= n;
}

void Text::resize(std::size_t n) {
  size_ = front_ + n;
  if (capacity_ - size_ < kHugeFrom) return;
  // The pages a decoding was written to before it moved down stay the
  // process's until the block shrinks.
  if (char* const data = static_cast<char*>(std::realloc(data_.get(), size_ + 1))) {
    (void)data_.release();
    data_.reset(data);
    capacity_ = size_ + 1;
  }
}

Text read_text(const std::vector<std::string>& files, Progress& progress, std::size_t threads,
               const Reading& reading) {
  static const std::vector<std::string> kStandardInput{"-"};
  const auto& names = files.empty() ? kStandardInput : files;
  progress.total = expected_size(names);
  if (threads == 0) threads = zorvend::default_threads();
  Text text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      *text.room(1) = ' ';
      text.grew(1);
    }
    const std::string& file = names[i];
    const std::size_t start = text.size();
    if (file == "-") {
      const int in = zorvend::os::standard_input();
      append(in, file, zorvend::os::bytes_left(in).value_or(0), text, progress);
      decode_file(text, start, file, reading);
      continue;
    }
    int fd = -1;
    try {
      fd = zorvend::os::open_read(file);
    } catch (const std::system_error& e) {
      cannot_read(file, e);
    }
    try {
      const std::uint64_t size = zorvend::os::bytes_left(fd).value_or(0);
      const std::size_t shares =
          static_cast<std::size_t>(std::min<std::uint64_t>(threads, size / kShareAtLeast));
      if (shares > 1) {
        append_at_once(fd, file, size, shares, text, progress);
      } else {
        append(fd, file, size, text, progress);
      }
    } catch (...) {
      zorvend::os::close(fd);
      throw;
    }
    zorvend::os::close(fd);
    decode_file(text, start, file, reading);
  }
  return text;
}

void show_building(Progress& progress, std::uint64_t bytes) {
  if (progress.terminal && bytes > progress.threshold) draw_line(progress, "building the chain...");
}

void clear(Progress& progress) {
  if (!progress.shown) return;
  std::fputs("\r\033[K", progress.out);
  std::fflush(progress.out);
  progress.shown = false;
}

void put(Output& out, std::string_view text) {
  out.buffer += text;
  if (out.buffer.size() >= kOutputChunk) flush(out);
}

void flush(Output& out) {
  const std::size_t size = out.buffer.size();
  if (size == 0) return;
  if (std::fwrite(out.buffer.data(), 1, size, out.file) != size || std::fflush(out.file) != 0) {
    cannot_write(errno);
  }
  out.buffer.clear();
}

void close(Output& out) {
  flush(out);
  std::FILE* file = out.file;
  out.file = nullptr;
  if (std::fclose(file) != 0) cannot_write(errno);
}

}  // namespace zorvend::cli
