#include "cli/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

namespace zorvend::cli::console {

namespace {

// Standard output and standard error, where they are the console, are
// relayed: their descriptors write into a pipe, and a thread writes what
// comes out of it to the console as UTF-16 (WriteConsoleW), so the console
// shows UTF-8 text whatever its code page, which stays as the program found
// it. One pipe for both keeps their lines in the order they were written.
struct Relay {
  HANDLE console = nullptr;                 // where the thread writes
  HANDLE from = nullptr;                    // the pipe's reading end
  HANDLE thread = nullptr;                  // nullptr: nothing relayed
  bool relayed[3] = {false, false, false};  // by descriptor
};
Relay relay;

// How many bytes at the start of `bytes` are whole UTF-8 sequences: the rest,
// at most 3, is the beginning of one that the next read completes.
std::size_t whole(const std::string& bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

// Writes UTF-8 `bytes` to the console as UTF-16; a stray byte shows as U+FFFD.
void show(const char* bytes, int size) {
  if (size <= 0) return;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, size, wide.data(), size);
  // In pieces: older consoles refuse a single write much above 64 KB.
  constexpr int kPiece = 8192;
  for (int at = 0; at < length; at += kPiece) {
    DWORD written = 0;
    const int piece = length - at < kPiece ? length - at : kPiece;
    WriteConsoleW(relay.console, wide.data() + at, static_cast<DWORD>(piece), &written, nullptr);
  }
}

DWORD WINAPI relay_thread(void*) {
  std::string pending;
  char buffer[1 << 16];
  DWORD got = 0;
  while (ReadFile(relay.from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    const std::size_t ready = whole(pending);
    show(pending.data(), static_cast<int>(ready));
    pending.erase(0, ready);
  }
  show(pending.data(), static_cast<int>(pending.size()));  // an unfinished sequence at the end
  return 0;
}

// At exit: what is written is shown before the program ends. Closing the
// relayed descriptors closes the pipe's last writing ends, which ends the
// thread once it has shown the rest.
void finish_relay() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 1; fd <= 2; ++fd) {
    if (relay.relayed[fd]) _close(fd);
  }
  WaitForSingleObject(relay.thread, INFINITE);
}

bool is_console(int fd) {
  DWORD mode = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Relays the descriptors 1 and 2 that are the console; leaves the others, and
// everything when a step fails, as they are.
void relay_console() {
  const bool console[3] = {false, is_console(1), is_console(2)};
  if (!console[1] && !console[2]) return;
  relay.console = reinterpret_cast<HANDLE>(_get_osfhandle(console[1] ? 1 : 2));
  HANDLE to = nullptr;
  if (!CreatePipe(&relay.from, &to, nullptr, 1 << 16)) return;
  const int pipe_fd = _open_osfhandle(reinterpret_cast<intptr_t>(to), _O_BINARY | _O_WRONLY);
  if (pipe_fd < 0) {
    CloseHandle(to);
    CloseHandle(relay.from);
    return;
  }
  // The console's own handle stays open for the thread: the descriptors'
  // dup2 would close it.
  HANDLE self = GetCurrentProcess();
  DuplicateHandle(self, relay.console, self, &relay.console, 0, FALSE, DUPLICATE_SAME_ACCESS);
  relay.thread = CreateThread(nullptr, 0, relay_thread, nullptr, 0, nullptr);
  if (relay.thread == nullptr) {
    _close(pipe_fd);
    CloseHandle(relay.from);
    return;
  }
  for (int fd = 1; fd <= 2; ++fd) {
    if (console[fd] && _dup2(pipe_fd, fd) == 0) relay.relayed[fd] = true;
  }
  _close(pipe_fd);
  std::atexit(finish_relay);
}

}  // namespace

bool is_terminal(int fd) {
  if (fd >= 0 && fd <= 2 && relay.relayed[fd]) return true;
  return _isatty(fd) != 0;
}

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
  relay_console();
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
