// The fuzz targets' one way to fail: a message and an abort, so that libFuzzer
// saves the input and the replay programs stop where the fault shows.

#ifndef ZORVEND_FUZZ_CHECK_H_
#define ZORVEND_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

// Aborts with `what` on stderr unless `ok`.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

#endif  // ZORVEND_FUZZ_CHECK_H_
