#include "cli/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorvend::cli {
namespace {

// Reads are at most this large, so the progress line moves while a big file is read.
constexpr std::size_t kReadChunk = std::size_t{16} << 20;
constexpr std::size_t kMinRoom = std::size_t{1} << 16;

std::string display_name(const std::string& file) { return file == "-" ? "standard input" : file; }

[[noreturn]] void cannot_read(const std::string& file, int error) {
  throw Trouble("cannot read " + display_name(file) + ": " + std::strerror(error));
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
  std::size_t expected = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset >= 0 && st.st_size > offset)
      expected = static_cast<std::size_t>(st.st_size - offset);
  }
  // One byte beyond the expected size, so the end is seen without growing.
  text.resize(used + (expected > 0 ? expected + 1 : kMinRoom));
  for (;;) {
    if (used == text.size()) text.resize(std::max(text.size() * 2, used + kMinRoom));
    const ssize_t n = ::read(fd, text.data() + used, std::min(text.size() - used, kReadChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      text.resize(used);
      cannot_read(file, error);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    show_read(progress, static_cast<std::size_t>(n));
  }
  text.resize(used);
}

// The bytes the named files hold, when every one is a regular file; else 0.
std::uint64_t expected_size(const std::vector<std::string>& files) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    struct stat st;
    const int rc = file == "-" ? fstat(STDIN_FILENO, &st) : stat(file.c_str(), &st);
    if (rc != 0 || !S_ISREG(st.st_mode)) return 0;
    total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// A closed pipe is no news to whoever closed it.
[[noreturn]] void cannot_write(int error) {
  throw Trouble(std::string("write error: ") + std::strerror(error), error == EPIPE);
}

}  // namespace

std::string read_text(const std::vector<std::string>& files, Progress& progress) {
  static const std::vector<std::string> kStandardInput{"-"};
  const auto& names = files.empty() ? kStandardInput : files;
  progress.total = expected_size(names);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ' ';
    const std::string& file = names[i];
    if (file == "-") {
      append(STDIN_FILENO, file, text, progress);
      continue;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannot_read(file, errno);
    try {
      append(fd, file, text, progress);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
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
