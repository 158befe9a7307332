#include "chain/sys/memory.h"

#include <cstdint>

namespace zorvend::detail {

std::pair<void*, std::size_t> whole_pages(void* p, std::size_t bytes) {
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPageBytes - 1) & ~(kPageBytes - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPageBytes - 1);
  if (end <= begin) return {nullptr, 0};
  return {reinterpret_cast<void*>(begin), end - begin};
}

void give_back_whole_pages(void* p, std::size_t bytes) {
  const auto [at, n] = whole_pages(p, bytes);
  if (n > 0) give_back(at, n);
}

}  // namespace zorvend::detail
