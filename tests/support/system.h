// The tests' own calls to the operating system, POSIX and Windows side by
// side in tests/support/system.cpp: a folder of a test's own, standard input
// from a file or a pipe, a pipe nobody reads, and a program run with its
// standard streams on files and under limits.
//
//   const auto dir = zorvend::test::temporary_folder("zorvend-say");
//   const auto ended = zorvend::test::run_program(program, {"-n", "3"},
//                                                 {.input = in, .output = out, .error = err});
//
// Paths are UTF-8.

#ifndef ZORVEND_TESTS_SUPPORT_SYSTEM_H_
#define ZORVEND_TESTS_SUPPORT_SYSTEM_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvend::test {

// Whether the tests run on Windows, for the cases whose meaning differs there.
#if defined(_WIN32)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// A new empty folder in the system's temporary folder, named `prefix`, a dash
// and letters drawn anew; the caller removes it.
std::filesystem::path temporary_folder(std::string_view prefix);

// A descriptor of the process's standard input as it is now, for
// restore_standard_input; -1 when standard input is closed.
int saved_standard_input();

// Puts back the standard input that `saved` holds, and closes `saved`.
void restore_standard_input(int saved);

// Standard input reads the file `path`, as bytes, from here on.
void standard_input_from(const std::string& path);

// Standard input reads `content` from here on through a pipe, written by the
// returned thread, which the caller joins once standard input is read.
std::thread standard_input_piped(std::string content);

// Closes standard input: reading it fails.
void close_standard_input();

// A stream that writes to a pipe whose reading end is closed, so that its
// writes fail. Closed with std::fclose.
std::FILE* pipe_nobody_reads();

// Sets whether a write to a pipe nobody reads ends the process with SIGPIPE
// (`on`) or only fails, and returns the setting before. Windows has no such
// signal: there it is always off.
bool broken_pipe_signal(bool on);

// That signal's number, SIGPIPE; 0 on Windows.
extern const int kBrokenPipeSignal;

// The most memory the process has held at once so far, in kilobytes.
std::uint64_t peak_memory_kb();

// A pipe that holds `bytes` and then ends, which a file's name opens:
// /dev/fd/N on POSIX systems, a named pipe on Windows.
struct NamedPipe {
  std::string name;
  int fd = -1;         // its reading end (POSIX)
  std::thread writer;  // the thread that gives a reader the bytes (Windows)
};
NamedPipe pipe_holding(std::string bytes);

// Closes what is left of `pipe`, once it was read.
void close_pipe(NamedPipe& pipe);

// How a program run or a child process ended.
struct Ended {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it (POSIX)
};

// Runs `body` in a child process, whose exit status is what `body` returns,
// and tells how the child ended. POSIX systems only.
Ended in_child(const std::function<int()>& body);

// Runs `body` in a child process that may write files of at most
// `file_size` bytes, where a larger write fails (EFBIG) instead of ending the
// process, and returns what `body` returns as the child's exit status.
// POSIX systems only: Windows limits no process's files.
int in_child_with_file_limit(std::uint64_t file_size, const std::function<int()>& body);

// Where a program run takes its standard streams from, and its limits: the
// memory limit bounds the address space on POSIX systems, the committed
// memory (in a job) on Windows.
struct Launch {
  std::string input;            // the file read as standard input
  std::string output;           // the file standard output goes to
  bool closed_pipe = false;     // instead, a pipe whose reading end is closed
  std::string error;            // the file standard error goes to
  bool ignore_sigpipe = false;  // as a parent that ignores SIGPIPE leaves it (POSIX)
  std::uint64_t memory = 0;     // its most memory in bytes (see below), 0: no limit
  std::uint64_t file_size = 0;  // the largest file it may write (POSIX), 0: no limit
};

// Runs `program` with the arguments `args` as `launch` says and waits for its end.
Ended run_program(const std::string& program, const std::vector<std::string>& args,
                  const Launch& launch);

// Whether the system keeps a memory limit of run_program (Wine, for one,
// takes the limit and lets the program go beyond it).
bool memory_limits_hold();

}  // namespace zorvend::test

#endif  // ZORVEND_TESTS_SUPPORT_SYSTEM_H_
