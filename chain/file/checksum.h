// Inside the word chain library only: the XXH64 (seed 0) that ends a chain
// file, of every byte before it as it stands in the file.

#ifndef ZORVEND_CHAIN_FILE_CHECKSUM_H_
#define ZORVEND_CHAIN_FILE_CHECKSUM_H_

#include <cstddef>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zorvend::file {

// Adds `n` bytes at `data` to the checksum `hash`. Out of line, so that no
// compiler looks into the hash of a few bytes it knows and warns of the
// branches for longer ones.
[[gnu::noinline]] inline void add_to(XXH64_state_t* hash, const void* data, std::size_t n) {
  XXH64_update(hash, data, n);
}

}  // namespace zorvend::file

#endif  // ZORVEND_CHAIN_FILE_CHECKSUM_H_
