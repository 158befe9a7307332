#include "chain/sys/memory.h"

#include <windows.h>

#include <algorithm>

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

// Windows gives no more than its commit charge allows and ends no process
// for memory: what is left of the charge, of the address space, and of the
// job's limits.
std::uint64_t memory_limit() {
  std::uint64_t most = UINT64_MAX;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    most = std::min<std::uint64_t>(status.ullAvailPageFile, status.ullAvailVirtual);
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                nullptr)) {
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
      most = std::min<std::uint64_t>(most, job.ProcessMemoryLimit);
    }
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
      most = std::min<std::uint64_t>(most, job.JobMemoryLimit);
    }
  }
  return most;
}

}  // namespace zorvend::detail
