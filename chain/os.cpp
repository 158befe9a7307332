#include "chain/os.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace zorvend::os {
namespace {

[[noreturn]] void fail(const std::string& name, int error = errno) {
  throw std::system_error(error, std::generic_category(), name);
}

// Reads and writes of at most this many bytes at a time, which every system takes.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

// The folder part of `path` (up to and with its last separator) and the rest.
std::size_t name_start(const std::string& path) {
#if defined(_WIN32)
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? 0 : slash + 1;
}

// A name beside `path` that no other file is likely to have: a dot, at most
// 200 bytes of `path`'s own name (cut between characters), a dot and six
// letters or digits drawn anew each time.
std::string name_beside(const std::string& path) {
  static std::mt19937_64 draw{std::random_device{}()};
  const std::size_t start = name_start(path);
  std::size_t keep = path.size() - start;
  if (keep > 200) {
    keep = 200;
    while (keep > 0 && (static_cast<unsigned char>(path[start + keep]) & 0xc0) == 0x80) --keep;
  }
  std::string name = path.substr(0, start) + "." + path.substr(start, keep) + ".";
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; ++i) name += kLetters[draw() % (sizeof kLetters - 1)];
  return name;
}

// The unfinished file's name, for a signal's handler, which can only read
// what is already in place: the name is written before `armed` is set and
// `armed` cleared before the name changes.
char unfinished_name[4096];
volatile std::sig_atomic_t armed = 0;

}  // namespace

void unfinished(const std::string& name) {
  armed = 0;
  if (name.size() >= sizeof unfinished_name) return;  // too long to keep: left to the caller
  std::memcpy(unfinished_name, name.c_str(), name.size() + 1);
  armed = 1;
}

void unfinished_done() { armed = 0; }

#if defined(_WIN32)

namespace {

// `path`, UTF-8, as the wide string the system's calls take.
std::wstring wide(const std::string& path) {
  if (path.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) fail(path, EINVAL);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
  return out;
}

// Windows refuses to open a folder as a file with EACCES; it is said to be a folder.
[[noreturn]] void cannot_open(const std::string& path) {
  const int error = errno;
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  fail(path, error == EACCES && folder ? EISDIR : error);
}

}  // namespace

int open_read(const std::string& path) {
  // Shared for deleting too: while a save puts a new file in its place, a
  // reader that opens it is not refused.
  const std::wstring name = wide(path);
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd >= 0) return fd;
    CloseHandle(file);
  }
  // It cannot be opened: the C library's open tells why in its error numbers.
  const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) cannot_open(path);
  return fd;
}

int standard_input() {
  _setmode(0, _O_BINARY);
  return 0;
}

std::size_t read_some(int fd, void* data, std::size_t n, const std::string& name) {
  const int got = _read(fd, data, static_cast<unsigned>(n < kMostAtOnce ? n : kMostAtOnce));
  if (got < 0) fail(name);
  return static_cast<std::size_t>(got);
}

std::size_t read_at(int fd, void* data, std::size_t n, std::uint64_t offset,
                    const std::string& name) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < n) {
    // A read at an offset of its own, from a file not opened for overlapped
    // reads: it waits for its bytes and moves the file's pointer, which
    // nothing else uses meanwhile.
    OVERLAPPED at{};
    const std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const std::size_t step = std::min(n - done, kMostAtOnce);
    DWORD got = 0;
    if (!ReadFile(file, out + done, static_cast<DWORD>(step), &got, &at)) {
      const DWORD why = GetLastError();
      if (why == ERROR_HANDLE_EOF) break;
      throw std::system_error(static_cast<int>(why), std::system_category(), name);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::optional<std::uint64_t> bytes_left(int fd) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  const __int64 at = _lseeki64(fd, 0, SEEK_CUR);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return at < 0 || static_cast<std::uint64_t>(at) > size ? size
                                                         : size - static_cast<std::uint64_t>(at);
}

void close(int fd) { _close(fd); }

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct _stat64 st;
  if (_wstat64(wide(path).c_str(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)
    return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Kind kind(const std::string& path) {
  struct _stat64 st;
  if (_wstat64(wide(path).c_str(), &st) != 0) return Kind::none;
  return (st.st_mode & _S_IFMT) == _S_IFREG ? Kind::regular : Kind::other;
}

std::string resolved(const std::string& path) { return path; }

int create_beside(const std::string& path, const std::string& /*like*/, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = name_beside(path);
    const int fd =
        _wopen(wide(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt == 100) fail(path);
  }
}

int open_write(const std::string& path) {
  const int fd = _wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) cannot_open(path);
  return fd;
}

void write_all(int fd, const void* data, std::size_t n, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const int put = _write(fd, p, static_cast<unsigned>(n < kMostAtOnce ? n : kMostAtOnce));
    if (put < 0) fail(name);
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

void sync(int fd, const std::string& name) {
  if (_commit(fd) != 0) fail(name);
}

void close_written(int fd, const std::string& name) {
  if (_close(fd) != 0) fail(name);
}

void replace(const std::string& from, const std::string& to) {
  const std::wstring source = wide(from), target = wide(to);
  // An open file cannot be replaced. Readers hold a chain file only while
  // they load it, so a refused replacement is tried again for about 2 s.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    const DWORD why = GetLastError();
    if ((why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) || attempt == 200) {
      throw std::system_error(static_cast<int>(why), std::system_category(), to);
    }
    Sleep(10);
  }
}

void remove(const std::string& path) noexcept {
  try {
    _wunlink(wide(path).c_str());
  } catch (...) {
  }
}

bool is_terminal(int fd) { return _isatty(fd) != 0; }

void write_errors_not_signals() {}

void remove_unfinished_on_signals() {}

bool pipe_closed(int error) {
  const DWORD why = GetLastError();
  // Windows says ERROR_NO_DATA, Wine ERROR_PIPE_NOT_CONNECTED.
  const bool pipe_gone =
      why == ERROR_NO_DATA || why == ERROR_BROKEN_PIPE || why == ERROR_PIPE_NOT_CONNECTED;
  return error == EPIPE || (error == EINVAL && pipe_gone);
}

void bytes_out() {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> arguments(int, char**) {
  int n = 0;
  LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; wide_args != nullptr && i < n; ++i) {
    const int length = static_cast<int>(wcslen(wide_args[i]));
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide_args[i], length, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide_args[i], length, arg.data(), bytes, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  LocalFree(wide_args);
  return args;
}

#else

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
  for (int links = 0; links < 40; ++links) {  // more: a loop, left to fail
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return path;
    const std::string target(buffer, static_cast<std::size_t>(n));
    at = target.front() == '/' ? target : at.substr(0, name_start(at)) + target;
  }
  return path;
}

int create_beside(const std::string& path, const std::string& like, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = name_beside(path);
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
  const std::size_t start = name_start(to);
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

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void write_errors_not_signals() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {

extern "C" void remove_unfinished(int signal_number) {
  if (armed) ::unlink(unfinished_name);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void remove_unfinished_on_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = remove_unfinished;
    sigemptyset(&action.sa_mask);
    struct sigaction old {};
    // A signal ignored when the program started (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool pipe_closed(int error) { return error == EPIPE; }

void bytes_out() {}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

#endif

}  // namespace zorvend::os
