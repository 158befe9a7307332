#include "chain/sys/os.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace zorvend::os {
namespace {

// The files that saves are writing, for a signal's handler, which can only
// read what is already in place and take no lock. A place is taken
// (`kTaken`) before its name is written, and marked `kArmed` after; it is
// freed only after it is no longer armed. A handler counts itself in
// `walking` before it looks at any place, and a save that takes a place
// waits until no handler is walking before it writes the name: so a handler
// never reads a name while it changes.
constexpr int kFree = 0, kTaken = 1, kArmed = 2;
struct Place {
  std::atomic<int> state{kFree};
  char name[4096];
};
Place places[kUnfinishedPlaces];
std::atomic<int> walking{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void remove_unfinished(int signal_number) {
  walking.fetch_add(1);
  for (Place& place : places) {
    if (place.state.load() == kArmed) ::unlink(place.name);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

std::size_t unfinished(const std::string& name) {
  if (name.size() >= sizeof places[0].name) return kUnfinishedPlaces;  // left to the caller
  for (std::size_t i = 0; i < kUnfinishedPlaces; ++i) {
    int free = kFree;
    if (!places[i].state.compare_exchange_strong(free, kTaken)) continue;
    // A handler walking now ends the program soon.
    while (walking.load() != 0) std::this_thread::yield();
    std::memcpy(places[i].name, name.c_str(), name.size() + 1);
    places[i].state.store(kArmed);
    return i;
  }
  return kUnfinishedPlaces;  // all taken: left to the caller
}

void unfinished_done(std::size_t place) {
  if (place >= kUnfinishedPlaces) return;
  places[place].state.store(kTaken);
  places[place].state.store(kFree);
}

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
