#include "chain/sys/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zorvend::detail {

void* map_zeroed(std::size_t bytes, bool huge) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  madvise(p, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
  return p;
}

void unmap(void* p, std::size_t bytes) { munmap(p, bytes); }

// ThreadSanitizer does not follow mremap: at their new place the pages would
// keep the access history of whatever was mapped there before, and show
// races that are not.
#if defined(__SANITIZE_THREAD__)
#define ZORVEND_NO_REMAP
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORVEND_NO_REMAP
#endif
#endif

void* remap(void* p, std::size_t bytes, std::size_t new_bytes) {
#if defined(MREMAP_MAYMOVE) && !defined(ZORVEND_NO_REMAP)
  void* q = mremap(p, bytes, new_bytes, MREMAP_MAYMOVE);
  return q == MAP_FAILED ? nullptr : q;
#else
  (void)p, (void)bytes, (void)new_bytes;
  return nullptr;
#endif
}

void give_back(void* p, std::size_t bytes) { madvise(p, bytes, MADV_DONTNEED); }

void advise_huge(void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  const auto [at, n] = whole_pages(p, bytes);
  if (n > 0) madvise(at, n, MADV_HUGEPAGE);
#endif
}

void populate(void* p, std::size_t bytes) {
  advise_huge(p, bytes);
  const auto [at, n] = whole_pages(p, bytes);
  if (n == 0) return;
#if defined(MADV_POPULATE_WRITE)
  madvise(at, n, MADV_POPULATE_WRITE);
#endif
}

namespace {

#if defined(__linux__)
// The number after `key` in the text file `path` (as /proc/meminfo has
// them), times `unit`; nothing when the file or the key is not there or the
// value is not a number ("max").
std::uint64_t number_in(const char* path, const char* key, std::uint64_t unit) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return UINT64_MAX;
  char line[256];
  unsigned long long value = 0;
  bool found = false;
  const std::size_t key_length = std::strlen(key);
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    found = std::strncmp(line, key, key_length) == 0 &&
            std::sscanf(line + key_length, " %llu", &value) == 1;
  }
  std::fclose(file);
  return found && value <= UINT64_MAX / unit ? value * unit : UINT64_MAX;
}
#endif

}  // namespace

std::uint64_t memory_limit() {
  std::uint64_t most = UINT64_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) most = static_cast<std::uint64_t>(pages) * page;
#if defined(__linux__)
  // What the system can free for a new comer, page cache included; and the
  // room left in the control group, which ends a process that goes past it.
  most = std::min(most, number_in("/proc/meminfo", "MemAvailable:", 1024));
  const std::uint64_t group = number_in("/sys/fs/cgroup/memory.max", "", 1);
  const std::uint64_t used = number_in("/sys/fs/cgroup/memory.current", "", 1);
  if (group != UINT64_MAX && used != UINT64_MAX)
    most = std::min(most, group - std::min(group, used));
#endif
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      most = std::min<std::uint64_t>(most, limit.rlim_cur);
    }
  }
  return most;
}

}  // namespace zorvend::detail
