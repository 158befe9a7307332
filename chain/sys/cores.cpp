#include "chain/sys/cores.h"

#include <algorithm>
#include <thread>

namespace zorvend::detail {

std::size_t usable_cores() {
  std::size_t cores = std::thread::hardware_concurrency();
  if (const std::size_t allowed = allowed_cores(); allowed > 0 && (cores == 0 || allowed < cores)) {
    cores = allowed;
  }
  return std::max<std::size_t>(cores, 1);
}

}  // namespace zorvend::detail
