// Inside the word chain library only: what the systems' versions of
// chain/sys/os.h share, for os.cpp, os_posix.cpp and os_windows.cpp.

#ifndef ZORVEND_CHAIN_SYS_OS_PARTS_H_
#define ZORVEND_CHAIN_SYS_OS_PARTS_H_

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

namespace zorvend::os::detail {

[[noreturn]] inline void fail(const std::string& name, int error = errno) {
  throw std::system_error(error, std::generic_category(), name);
}

// Reads and writes of at most this many bytes at a time, which every system takes.
inline constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

// Where the own name of the file `path` starts: after the folder part, up
// to and with its last separator (each system's own).
std::size_t name_start(const std::string& path);

// A name beside `path` that no other file is likely to have: a dot, at most
// 200 bytes of `path`'s own name (cut between characters), a dot and six
// letters or digits drawn anew each time.
std::string name_beside(const std::string& path);

}  // namespace zorvend::os::detail

#endif  // ZORVEND_CHAIN_SYS_OS_PARTS_H_
