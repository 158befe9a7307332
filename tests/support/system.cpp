#include "tests/support/system.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zorvend::test {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

fs::path temporary_folder(std::string_view prefix) {
  // The clock as well, in case the random device repeats itself.
  static std::mt19937_64 draw{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    name += '-';
    for (int i = 0; i < 8; ++i) name += kLetters[draw() % (sizeof kLetters - 1)];
    const fs::path dir = fs::temp_directory_path() / name;
    if (fs::create_directory(dir)) {
      fs::permissions(dir, fs::perms::owner_all);
      return dir;
    }
  }
  fail("no new folder in " + fs::temp_directory_path().string(), EEXIST);
}

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

[[noreturn]] void fail_system(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// `arg` as the C runtime's parser of a command line gives it back: in
// quotes, with each quote and the backslashes before it escaped.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// A handle the child inherits, of the file `path` opened for reading or made anew for writing.
HANDLE inherited_file(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file =
      CreateFileW(wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                  write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail_system(path);
  return file;
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

int saved_standard_input() { return _dup(0); }

void restore_standard_input(int saved) {
  if (saved < 0) return;
  _dup2(saved, 0);
  _close(saved);
}

void standard_input_from(const std::string& path) {
  const int fd = _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) fail(path);
  _dup2(fd, 0);
  _close(fd);
}

std::thread standard_input_piped(std::string content) {
  int fds[2];
  if (_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) fail("pipe");
  _dup2(fds[0], 0);
  _close(fds[0]);
  return std::thread([fd = fds[1], content = std::move(content)] {
    for (std::size_t done = 0; done < content.size();) {
      const int n = _write(fd, content.data() + done, static_cast<unsigned>(content.size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _close(fd);
  });
}

void close_standard_input() { _close(0); }

std::FILE* pipe_nobody_reads() {
  int fds[2];
  if (_pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) != 0) fail("pipe");
  _close(fds[0]);
  return _fdopen(fds[1], "wb");
}

bool broken_pipe_signal(bool) { return false; }

const int kBrokenPipeSignal = 0;

std::uint64_t peak_memory_kb() {
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize / 1024;
}

NamedPipe pipe_holding(std::string bytes) {
  static int made = 0;
  NamedPipe pipe;
  pipe.name = "\\\\.\\pipe\\zorvend-test-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++made);
  const HANDLE server =
      CreateNamedPipeW(wide(pipe.name).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                       1 << 16, 1 << 16, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) fail_system(pipe.name);
  pipe.writer = std::thread([server, bytes = std::move(bytes)] {
    if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      DWORD put = 0;
      WriteFile(server, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
      FlushFileBuffers(server);  // until the reader has every byte
    }
    CloseHandle(server);
  });
  return pipe;
}

void close_pipe(NamedPipe& pipe) {
  if (pipe.writer.joinable()) pipe.writer.join();
}

int in_child_with_file_limit(std::uint64_t, const std::function<int()>&) {
  fail("a child process with a limit of its files' size", ENOSYS);
}

Ended in_child(const std::function<int()>&) { fail("a child process", ENOSYS); }

Ended run_program(const std::string& program, const std::vector<std::string>& args,
                  const Launch& launch) {
  std::wstring line = quoted(wide(program));
  for (const auto& arg : args) line += L" " + quoted(wide(arg));

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = inherited_file(launch.input, false);
  if (launch.closed_pipe) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr;
    if (!CreatePipe(&reader, &start.hStdOutput, &inherit, 0)) fail_system("pipe");
    CloseHandle(reader);
  } else {
    start.hStdOutput = inherited_file(launch.output, true);
  }
  start.hStdError = inherited_file(launch.error, true);

  // A job holds the memory limit; the program starts once it is in the job.
  HANDLE job = nullptr;
  if (launch.memory > 0) {
    job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limit.ProcessMemoryLimit = static_cast<SIZE_T>(launch.memory);
    if (job == nullptr ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit)) {
      fail_system("job object");
    }
  }
  PROCESS_INFORMATION process{};
  // Wine's server, busy on a loaded machine, now and then fails a start
  // with ERROR_INTERNAL_ERROR that a second try gets through.
  BOOL started = FALSE;
  DWORD why = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(static_cast<DWORD>(250 * attempt));
    started =
        CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                       job != nullptr ? CREATE_SUSPENDED : 0, nullptr, nullptr, &start, &process);
    why = GetLastError();
    if (started || why != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(start.hStdInput);
  CloseHandle(start.hStdOutput);
  CloseHandle(start.hStdError);
  if (!started) {
    SetLastError(why);
    fail_system(program);
  }
  if (job != nullptr) {
    if (!AssignProcessToJobObject(job, process.hProcess)) {
      TerminateProcess(process.hProcess, 127);
      fail_system("job object");
    }
    ResumeThread(process.hThread);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job != nullptr) CloseHandle(job);
  return {.status = static_cast<int>(code)};
}

bool memory_limits_hold() { return !under_wine(); }

#else

int saved_standard_input() { return ::dup(STDIN_FILENO); }

void restore_standard_input(int saved) {
  if (saved < 0) return;
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

void standard_input_from(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail(path);
  ::dup2(fd, STDIN_FILENO);
  ::close(fd);
}

std::thread standard_input_piped(std::string content) {
  int fds[2];
  if (::pipe(fds) != 0) fail("pipe");
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  return std::thread([fd = fds[1], content = std::move(content)] {
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
}

void close_standard_input() { ::close(STDIN_FILENO); }

std::FILE* pipe_nobody_reads() {
  int fds[2];
  if (::pipe(fds) != 0) fail("pipe");
  ::close(fds[0]);
  return ::fdopen(fds[1], "w");
}

bool broken_pipe_signal(bool on) { return ::signal(SIGPIPE, on ? SIG_DFL : SIG_IGN) != SIG_IGN; }

const int kBrokenPipeSignal = SIGPIPE;

std::uint64_t peak_memory_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

NamedPipe pipe_holding(std::string bytes) {
  int fds[2];
  if (::pipe(fds) != 0) fail("pipe");
  const bool whole = ::write(fds[1], bytes.data(), bytes.size()) ==
                     static_cast<ssize_t>(bytes.size());  // a pipe holds a few pages at once
  ::close(fds[1]);
  if (!whole) fail("pipe");
  NamedPipe pipe;
  pipe.name = "/dev/fd/" + std::to_string(fds[0]);
  pipe.fd = fds[0];
  return pipe;
}

void close_pipe(NamedPipe& pipe) {
  if (pipe.fd >= 0) ::close(pipe.fd);
  pipe.fd = -1;
}

Ended in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  if (child < 0) fail("fork");
  int status = -1;
  if (::waitpid(child, &status, 0) != child) fail("waitpid");
  Ended ended;
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

int in_child_with_file_limit(std::uint64_t file_size, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{file_size, file_size};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    ::_exit(body());
  }
  if (child < 0) fail("fork");
  int status = -1;
  if (::waitpid(child, &status, 0) != child) fail("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Ended run_program(const std::string& program, const std::vector<std::string>& args,
                  const Launch& launch) {
  int fds[2] = {-1, -1};
  if (launch.closed_pipe) {
    if (::pipe(fds) != 0) fail("pipe");
    ::close(fds[0]);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int i = ::open(launch.input.c_str(), O_RDONLY);
    const int o = launch.closed_pipe
                      ? fds[1]
                      : ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(launch.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
      ::_exit(127);
    }
    ::signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (launch.memory > 0) {
      const rlimit limit{launch.memory, launch.memory};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    if (launch.file_size > 0) {
      const rlimit limit{launch.file_size, launch.file_size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (launch.closed_pipe) ::close(fds[1]);
  if (pid < 0) fail("fork");
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
  Ended ended;
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

bool memory_limits_hold() { return true; }

#endif

}  // namespace zorvend::test
