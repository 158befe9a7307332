// Inside the word chain library only, not installed: how many cores the
// process may run the library's threads on, asked of the system in one place.

#ifndef ZORVEND_CHAIN_SYS_CORES_H_
#define ZORVEND_CHAIN_SYS_CORES_H_

#include <cstddef>

namespace zorvend::detail {

// The cores this process may run on: the machine's, bounded by the set the
// process is allowed to use where the system tells it; at least 1.
std::size_t usable_cores();

// The number of cores in the process's affinity set, or 0 when unknown
// (cores_posix.cpp and cores_windows.cpp, which CMake picks).
std::size_t allowed_cores();

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_SYS_CORES_H_
