#include "chain/cores.h"

#include <algorithm>
#include <bitset>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace zorvend::detail {

namespace {

// The number of cores in the process's affinity set, or 0 when unknown.
std::size_t allowed_cores() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 0;
  return std::bitset<sizeof process * 8>(process).count();
#elif defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<std::size_t>(CPU_COUNT(&set));
#else
  return 0;
#endif
}

}  // namespace

std::size_t usable_cores() {
  std::size_t cores = std::thread::hardware_concurrency();
  if (const std::size_t allowed = allowed_cores(); allowed > 0 && (cores == 0 || allowed < cores)) {
    cores = allowed;
  }
  return std::max<std::size_t>(cores, 1);
}

}  // namespace zorvend::detail
