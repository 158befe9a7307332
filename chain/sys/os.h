// Inside the project only, not installed: the few calls to the operating
// system that reading and saving files need, each with one meaning: one
// version for POSIX systems (os_posix.cpp, signals_posix.cpp) and one for
// Windows (os_windows.cpp, signals_windows.cpp), which CMake picks, and what
// they share (os.cpp).
//
//   const int fd = zorvend::os::open_read("book.chain");
//   char head[8];
//   const std::size_t got = zorvend::os::read_some(fd, head, sizeof head, "book.chain");
//   zorvend::os::close(fd);
//
// Paths are UTF-8. Failures throw std::system_error with the error number
// and the path as its text.

#ifndef ZORVEND_CHAIN_SYS_OS_H_
#define ZORVEND_CHAIN_SYS_OS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvend::os {

// Opens the file `path` for reading and returns its descriptor.
int open_read(const std::string& path);

// The descriptor of standard input, read as bytes (no translation of line ends).
int standard_input();

// Reads up to `n` bytes of `fd` into `data` and returns how many came: 0 only
// at the end. A read interrupted by a signal is made again; `name` goes into
// the text of the error.
std::size_t read_some(int fd, void* data, std::size_t n, const std::string& name);

// Reads up to `n` bytes of the regular file open as `fd`, from its byte
// `offset` on, into `data`, and returns how many came: fewer only at the
// end. It leaves alone where `read_some` reads, so that several threads may
// read parts of one file at once.
std::size_t read_at(int fd, void* data, std::size_t n, std::uint64_t offset,
                    const std::string& name);

// The bytes from `fd`'s offset to its end when it is a regular file, whose
// length is known before reading; nothing for a pipe, a terminal or a device.
std::optional<std::uint64_t> bytes_left(int fd);

// Whether the regular file open as `fd` takes less room on the disk than its
// length (holes read as zeros, a sparse file): a file the library wrote has
// none, a forged one often many.
bool has_holes(int fd);

void close(int fd);

// The length of the regular file `path` (links followed); nothing for
// anything else or nothing at all.
std::optional<std::uint64_t> file_size(const std::string& path);

// What stands at `path`, links followed.
enum class Kind { none, regular, other };
Kind kind(const std::string& path);

// `path` with its symbolic links followed, when it names one, to the file
// they end at, there or not; else `path`. Throws std::system_error (ELOOP)
// when the links go round.
std::string resolved(const std::string& path);

// A new file in the folder of `path`, made for writing by this process alone
// (nobody else's file is ever opened), with a name of its own that starts
// with a dot and `path`'s own name; `name` is set to it. When `like` names a
// file, the new one gets its permissions.
int create_beside(const std::string& path, const std::string& like, std::string& name);

// Opens `path`, a device or a pipe, for writing in place.
int open_write(const std::string& path);

// Writes all `n` bytes of `data` to `fd`.
void write_all(int fd, const void* data, std::size_t n, const std::string& name);

// Flushes what was written to `fd` to the disk.
void sync(int fd, const std::string& name);

// Closes `fd`, to which was written, reporting a failure of the last writes.
void close_written(int fd, const std::string& name);

// Puts the file `from` in the place of `to` in one step, replacing it: a
// reader of `to` finds the old file or the new one, never neither. Returns
// once the replacement is on the disk; a failure to flush it there is
// reported, though `to` is then already the new file.
void replace(const std::string& from, const std::string& to);

// Removes the file `path`, if it can; nothing is reported.
void remove(const std::string& path) noexcept;

// The files that saves are writing, removed by remove_unfinished_on_signals'
// handlers if the program is ended meanwhile. `unfinished` adds `name` and
// returns its place, which `unfinished_done` takes to leave the file alone
// again. Safe from several threads at once; up to kUnfinishedPlaces files
// at a time, and names of fewer than 4096 bytes: any other is left to the
// caller (its place is kUnfinishedPlaces, which unfinished_done ignores).
inline constexpr std::size_t kUnfinishedPlaces = 64;
std::size_t unfinished(const std::string& name);
void unfinished_done(std::size_t place);

// Makes SIGINT, SIGTERM and SIGHUP remove the unfinished file, if there is
// one, before they end the program as they would have.
void remove_unfinished_on_signals();

}  // namespace zorvend::os

#endif  // ZORVEND_CHAIN_SYS_OS_H_
