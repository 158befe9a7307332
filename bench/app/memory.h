// The process's resident memory, read from /proc/self/status.

#ifndef ZORVEND_BENCH_APP_MEMORY_H_
#define ZORVEND_BENCH_APP_MEMORY_H_

#include <cstdlib>
#include <fstream>
#include <string>

// Resident set size now (VmRSS) and at its peak so far (VmHWM), in KiB.
struct Memory {
  long rss_kib = 0;
  long peak_kib = 0;
};

inline Memory memory_now() {
  std::ifstream status("/proc/self/status");
  Memory m;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) m.rss_kib = std::atol(line.c_str() + 6);
    if (line.starts_with("VmHWM:")) m.peak_kib = std::atol(line.c_str() + 6);
  }
  return m;
}

#endif  // ZORVEND_BENCH_APP_MEMORY_H_
