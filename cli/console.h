// zorvend-say's own calls to the operating system about its console: how
// its arguments come in and its bytes go out, and what a failed write means.
// The versions for each system are in console_posix.cpp and
// console_windows.cpp; CMake builds the one that fits.

#ifndef ZORVEND_CLI_CONSOLE_H_
#define ZORVEND_CLI_CONSOLE_H_

#include <string>
#include <vector>

namespace zorvend::cli::console {

// Whether `fd` is a terminal.
bool is_terminal(int fd);

// Makes a write beyond the largest file the process may write fail with an
// error (EFBIG) instead of ending the process, so that the failure is
// reported and cleaned up like any other.
void write_errors_not_signals();

// Whether a write that just failed with the error number `error` failed
// because the reading end of its pipe was closed (EPIPE; on Windows the
// C library says EINVAL, and the system tells the pipe's end apart).
bool pipe_closed(int error);

// Makes standard output and standard error take bytes as they are (no
// carriage return added before a line break), and a console show them as
// UTF-8 (on Windows written to it as UTF-16, its code page left as found).
void bytes_out();

// The program's arguments after its name, `argv` + 1 to `argv` + `argc`, as
// UTF-8 (on Windows read from the wide command line, so that any name, in any
// alphabet, comes through whatever the console's code page).
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace zorvend::cli::console

#endif  // ZORVEND_CLI_CONSOLE_H_
