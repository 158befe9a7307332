#include "chain/sys/cores.h"

#include <windows.h>

#include <bitset>

namespace zorvend::detail {

std::size_t allowed_cores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 0;
  return std::bitset<sizeof process * 8>(process).count();
}

}  // namespace zorvend::detail
