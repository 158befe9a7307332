// Memory running out on one of gen's threads: gen throws std::bad_alloc as
// on one thread, no thread of it is left running, and (under AddressSanitizer)
// nothing leaks. The program's own operator new fails the n-th allocation
// made off the main thread once armed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "chain/chain.h"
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

std::size_t threads_running() {
#if defined(__linux__)
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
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
