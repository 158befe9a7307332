#include "chain/memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdint>
#include <utility>

namespace zorvend::detail {
namespace {

// The whole pages within the `bytes` bytes at `p`: the first one and the
// bytes they hold, 0 when there are none. The pages at the edges may hold
// other data.
std::pair<void*, std::size_t> whole_pages(void* p, std::size_t bytes) {
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPageBytes - 1) & ~(kPageBytes - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPageBytes - 1);
  if (end <= begin) return {nullptr, 0};
  return {reinterpret_cast<void*>(begin), end - begin};
}

}  // namespace

void give_back_whole_pages(void* p, std::size_t bytes) {
  const auto [at, n] = whole_pages(p, bytes);
  if (n > 0) give_back(at, n);
}

#if defined(_WIN32)

// Committed pages come zeroed from Windows; large pages would need a
// privilege that programs do not have, so none are asked for.
void* map_zeroed(std::size_t bytes, bool) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }

void* remap(void*, std::size_t, std::size_t) { return nullptr; }

void advise_huge(void*, std::size_t) {}

void populate(void*, std::size_t) {}

// Decommitted and committed again: the memory goes back, and the pages are
// zero when next touched.
void give_back(void* p, std::size_t bytes) {
  if (VirtualFree(p, bytes, MEM_DECOMMIT)) VirtualAlloc(p, bytes, MEM_COMMIT, PAGE_READWRITE);
}

#else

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

#endif

}  // namespace zorvend::detail
