#include "cli/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zorvend::cli::console {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void write_errors_not_signals() { ::signal(SIGXFSZ, SIG_IGN); }

bool pipe_closed(int error) { return error == EPIPE; }

void bytes_out() {}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace zorvend::cli::console
