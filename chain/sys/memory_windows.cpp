#include "chain/sys/memory.h"

#include <windows.h>

namespace zorvend::detail {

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

}  // namespace zorvend::detail
