// A memory limit for a stretch of a test, as `prlimit --as` sets one for a
// program: while a MemoryRoom lives, the address space may grow by `room`
// bytes beyond what the process maps when it is made, and an allocation
// beyond that fails (std::bad_alloc) as it does when the memory is used up.
// Linux (glibc) only, as the widget tests are.
//
//   {
//     const MemoryRoom room(1 << 20);
//     entry.pasteText(huge);  // fails, unless it needs less than 1 MiB more
//   }

#ifndef ZORVEND_TESTS_APP_MEMORY_ROOM_H_
#define ZORVEND_TESTS_APP_MEMORY_ROOM_H_

#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

// From the start of the tests, allocations of 64 KiB and more are mapped each
// on their own and unmapped when freed, and every thread allocates from the
// one heap: no free space that needs no more address space (a freed large
// block in the heap, a thread's heap reserved ahead) can serve a large block
// under the limit.
inline const bool kLargeBlocksMappedApart =
    mallopt(M_MMAP_THRESHOLD, 64 * 1024) == 1 && mallopt(M_ARENA_MAX, 1) == 1;

class MemoryRoom {
 public:
  explicit MemoryRoom(std::size_t room) {
    getrlimit(RLIMIT_AS, &before_);
    rlimit tight = before_;
    tight.rlim_cur = mapped() + room;
    set_ = setrlimit(RLIMIT_AS, &tight) == 0;
  }
  ~MemoryRoom() { setrlimit(RLIMIT_AS, &before_); }
  MemoryRoom(const MemoryRoom&) = delete;
  MemoryRoom& operator=(const MemoryRoom&) = delete;

  // Whether the limit was set.
  bool set() const { return set_; }

 private:
  // The bytes the process maps now (VmSize in /proc/self/status).
  static rlim_t mapped() {
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
      if (key == "VmSize:") {
        rlim_t kib = 0;
        status >> kib;
        return kib << 10;
      }
    }
    return RLIM_INFINITY;
  }

  rlimit before_{};
  bool set_ = false;
};

#endif  // ZORVEND_TESTS_APP_MEMORY_ROOM_H_
