#include "cli/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>
#include <cwchar>
#include <utility>

namespace zorvend::cli::console {

bool is_terminal(int fd) { return _isatty(fd) != 0; }

void write_errors_not_signals() {}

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

}  // namespace zorvend::cli::console
