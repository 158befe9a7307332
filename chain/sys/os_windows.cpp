#include "chain/sys/os.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "chain/sys/os_parts.h"

namespace zorvend::os {

using detail::fail;
using detail::kMostAtOnce;

std::size_t detail::name_start(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? 0 : slash + 1;
}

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

bool has_holes(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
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
    name = detail::name_beside(path);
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

}  // namespace zorvend::os
