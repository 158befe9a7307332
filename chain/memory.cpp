#include "chain/memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace zorvend::detail {

#if defined(_WIN32)

// Committed pages come zeroed from Windows; large pages would need a
// privilege that programs do not have, so none are asked for.
void* map_zeroed(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }

// Decommitted and committed again: the memory goes back, and the pages are
// zero when next touched.
void give_back(void* p, std::size_t bytes) {
  if (VirtualFree(p, bytes, MEM_DECOMMIT)) VirtualAlloc(p, bytes, MEM_COMMIT, PAGE_READWRITE);
}

#else

void* map_zeroed(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void unmap(void* p, std::size_t bytes) { munmap(p, bytes); }

void give_back(void* p, std::size_t bytes) { madvise(p, bytes, MADV_DONTNEED); }

#endif

}  // namespace zorvend::detail
