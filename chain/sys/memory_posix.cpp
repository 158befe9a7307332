#include "chain/sys/memory.h"

#include <sys/mman.h>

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

}  // namespace zorvend::detail
