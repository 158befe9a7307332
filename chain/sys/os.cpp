#include "chain/sys/os.h"

#include <random>

#include "chain/random.h"
#include "chain/sys/os_parts.h"

namespace zorvend::os::detail {

std::string name_beside(const std::string& path) {
  // Each thread's own draws, so that saves on several threads at once need no lock.
  thread_local std::mt19937_64 draw{zorvend::detail::system_seed()};
  const std::size_t start = name_start(path);
  std::size_t keep = path.size() - start;
  if (keep > 200) {
    keep = 200;
    while (keep > 0 && (static_cast<unsigned char>(path[start + keep]) & 0xc0) == 0x80) --keep;
  }
  std::string name = path.substr(0, start) + "." + path.substr(start, keep) + ".";
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; ++i) name += kLetters[draw() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace zorvend::os::detail
