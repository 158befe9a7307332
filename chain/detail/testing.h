// Inside the project only, not installed: the hooks tests and fuzzers build
// chains through, beyond what a library user calls.

#ifndef ZORVEND_CHAIN_DETAIL_TESTING_H_
#define ZORVEND_CHAIN_DETAIL_TESTING_H_

#include <cstddef>
#include <string_view>

#include "chain/build/build.h"
#include "chain/chain.h"

namespace zorvend::detail {

// `gen` with the occurrence counters of `Count` where an entry's occurrences
// fit in it, and 64-bit counters elsewhere; gen itself uses 32-bit ones. Tests
// use 8-bit counters to reach the wide paths on small texts (with 8-bit ones
// the threads also count each run's occurrences in all pieces in 8 bits,
// and count them all again when one wraps). `threads` as for
// gen; `piece_bytes` (0: gen's own) is the least size of a thread's piece of
// the text, small in tests and fuzzing so that small texts take the threads'
// path. `Count` is std::uint8_t or std::uint32_t.
template <class Count>
Chain gen_counting(std::string_view text, std::size_t order, WordRule rule = WordRule::space,
                   std::size_t threads = 1, std::size_t piece_bytes = 0);

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_DETAIL_TESTING_H_
