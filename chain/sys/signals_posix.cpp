#include "chain/sys/os.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace zorvend::os {
namespace {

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

}  // namespace zorvend::os
