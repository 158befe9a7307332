#include "chain/sys/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "chain/sys/os_parts.h"

namespace zorvend::os {

using detail::fail;
using detail::kMostAtOnce;

std::size_t detail::name_start(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

int open_read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  return fd;
}

int standard_input() { return STDIN_FILENO; }

std::size_t read_some(int fd, void* data, std::size_t n, const std::string& name) {
  for (;;) {
    const ssize_t got = ::read(fd, data, n < kMostAtOnce ? n : kMostAtOnce);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail(name);
  }
}

std::size_t read_at(int fd, void* data, std::size_t n, std::uint64_t offset,
                    const std::string& name) {
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got =
        ::pread(fd, out + done, std::min(n - done, kMostAtOnce), static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(name);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::optional<std::uint64_t> bytes_left(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return at < 0 || static_cast<std::uint64_t>(at) > size ? size
                                                         : size - static_cast<std::uint64_t>(at);
}

bool has_holes(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A file system may keep a block or so of a file's end unallocated, or
  // compress it; a mebibyte missing is a hole.
  constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return static_cast<std::uint64_t>(st.st_blocks) * 512 + kSlack < size;
}

void close(int fd) { ::close(fd); }

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Kind kind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Kind::none;
  return S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

std::string resolved(const std::string& path) {
  // Link by link, so that a link to a file not there yet names where it goes.
  std::string at = path;
  for (int links = 0; links < 40; ++links) {  // more, as the system counts: a loop
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return path;
    const std::string target(buffer, static_cast<std::size_t>(n));
    at = target.front() == '/' ? target : at.substr(0, detail::name_start(at)) + target;
  }
  // Renamed over, the link would go, and with it where it led.
  detail::fail(path, ELOOP);
}

int create_beside(const std::string& path, const std::string& like, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = detail::name_beside(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat st;
      if (!like.empty() && ::stat(like.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST || attempt == 100) fail(path);
  }
}

int open_write(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  return fd;
}

void write_all(int fd, const void* data, std::size_t n, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n < kMostAtOnce ? n : kMostAtOnce);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(name);
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

void sync(int fd, const std::string& name) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) fail(name);
  }
}

void close_written(int fd, const std::string& name) {
  if (::close(fd) != 0 && errno != EINTR) fail(name);
}

void replace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail(to);
  // The rename is an entry of the folder: flushed too, or a crash may bring
  // the old file back. A folder this process may not read, or a file
  // system that cannot flush folders (EINVAL), leaves it to the system.
  const std::size_t start = detail::name_start(to);
  const std::string folder = start == 0 ? std::string(".") : to.substr(0, start);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EINVAL) return;
    fail(to, error);
  }
  ::close(fd);
}

void remove(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace zorvend::os
