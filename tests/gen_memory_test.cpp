// Memory running out on one of gen's threads: gen throws std::bad_alloc as
// on one thread, no thread of it is left running, and (under AddressSanitizer)
// nothing leaks. The program's own operator new fails the n-th allocation
// made off the main thread once armed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "chain/chain.h"
#include "chain/detail/testing.h"
#include "chain/file.h"

namespace {

std::atomic<long> allocations_left{-1};  // below 0: never fail
std::thread::id main_thread;

}  // namespace

void* operator new(std::size_t size) {
  if (std::this_thread::get_id() != main_thread && allocations_left.load() >= 0 &&
      allocations_left.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zorvend {
namespace {

// Threads of this process that have not begun to exit. pthread_join returns
// once the kernel clears the thread's id, a moment before the task leaves
// /proc/self/task; by then the task carries PF_EXITING in its flags, the
// ninth field of its stat.
std::size_t threads_running() {
#if defined(__linux__)
  constexpr unsigned long exiting = 0x4;  // PF_EXITING
  std::size_t running = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "stat");
    const std::string stat{std::istreambuf_iterator<char>(file), {}};
    if (stat.empty()) continue;             // reaped since the listing
    const auto name_end = stat.rfind(')');  // the name may hold spaces
    std::istringstream fields(name_end == std::string::npos ? "" : stat.substr(name_end + 1));
    std::string state, ppid, pgrp, session, tty, tpgid;
    unsigned long flags = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags) ||
        (flags & exiting) == 0) {
      ++running;
    }
  }
  return running;
#else
  return 1;
#endif
}

TEST(GenMemory, OneThreadOutOfMemory) {
  main_thread = std::this_thread::get_id();
  std::string text;
  for (int i = 0; i < 30000; ++i) text += std::to_string(i * 7919 % 5000) + ' ';
  const std::string whole = chain_file_bytes(gen(text, 2, 1));
  ASSERT_EQ(threads_running(), 1u);
  int failed = 0;
  for (long n = 0; n < 200; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " off the main thread fails");
    allocations_left = n;
    try {
      const Chain chain = detail::gen_counting<std::uint32_t>(text, 2, WordRule::space, 4, 4096);
      allocations_left = -1;
      EXPECT_EQ(chain_file_bytes(chain), whole);  // fewer allocations than n
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    allocations_left = -1;
    EXPECT_EQ(threads_running(), 1u);
  }
  EXPECT_GT(failed, 10);
}

}  // namespace
}  // namespace zorvend
