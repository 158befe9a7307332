#include "chain/sys/cores.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace zorvend::detail {

// Linux tells the process's affinity set; other systems are taken at their word.
std::size_t allowed_cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<std::size_t>(CPU_COUNT(&set));
#else
  return 0;
#endif
}

}  // namespace zorvend::detail
