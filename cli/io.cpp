#include "cli/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "chain/os.h"

namespace zorvend::cli {
namespace {

// Reads are at most this large, so the progress line moves while a big file is read.
constexpr std::size_t kReadChunk = std::size_t{16} << 20;
constexpr std::size_t kMinRoom = std::size_t{1} << 16;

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
// file is read into room made for its size at once; anything else in chunks
// that double.
void append(int fd, const std::string& file, std::string& text, Progress& progress) {
  std::size_t used = text.size();
  const std::size_t expected = static_cast<std::size_t>(zorvend::os::bytes_left(fd).value_or(0));
  // One byte beyond the expected size, so the end is seen without growing.
  text.resize(used + (expected > 0 ? expected + 1 : kMinRoom));
  for (;;) {
    if (used == text.size()) text.resize(std::max(text.size() * 2, used + kMinRoom));
    std::size_t n = 0;
    try {
      n = zorvend::os::read_some(fd, text.data() + used, std::min(text.size() - used, kReadChunk),
                                 file);
    } catch (const std::system_error& e) {
      text.resize(used);
      cannot_read(file, e);
    }
    if (n == 0) break;
    used += n;
    show_read(progress, n);
  }
  text.resize(used);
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
  throw Trouble(std::string("write error: ") + std::strerror(error),
                zorvend::os::pipe_closed(error));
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

std::string shown_name(const std::string& file) {
  return file == "-" ? "standard input" : quoted_name(file);
}

std::string read_text(const std::vector<std::string>& files, Progress& progress) {
  static const std::vector<std::string> kStandardInput{"-"};
  const auto& names = files.empty() ? kStandardInput : files;
  progress.total = expected_size(names);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ' ';
    const std::string& file = names[i];
    if (file == "-") {
      append(zorvend::os::standard_input(), file, text, progress);
      continue;
    }
    int fd = -1;
    try {
      fd = zorvend::os::open_read(file);
    } catch (const std::system_error& e) {
      cannot_read(file, e);
    }
    try {
      append(fd, file, text, progress);
    } catch (...) {
      zorvend::os::close(fd);
      throw;
    }
    zorvend::os::close(fd);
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
