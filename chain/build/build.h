// Inside the word chain library only: the build of a chain from a text,
// for gen, for the chains of a walk (chain/walk.cpp) and for tests.

#ifndef ZORVEND_CHAIN_BUILD_BUILD_H_
#define ZORVEND_CHAIN_BUILD_BUILD_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chain/chain.h"
#include "chain/copies.h"
#include "chain/threads.h"

namespace zorvend::detail {

// What a build makes beside the chain, when asked: the chain of the text
// read backwards and the place there of each of the chain's entries.
struct BuildExtras {
  Chain* reverse = nullptr;
  std::vector<std::uint32_t> reverse_of;
};

// The chain of `text` cut by `rule`, of order `order`, counting with
// `Count` where it fits, and what `extras` asks for, on up to `threads`
// threads (0: every usable core) for pieces of at least `piece_bytes`
// (0: gen's own size). On `crew`'s threads where given (at most `threads`
// of them), else on a crew of its own started when the text has pieces.
// `Count` is std::uint8_t or std::uint32_t.
template <class Count>
Chain build_chain(std::string_view text, std::size_t order, WordRule rule,
                  BuildExtras* extras = nullptr, std::size_t threads = 0,
                  std::size_t piece_bytes = 0, Crew* crew = nullptr);

// `copy_index(text, rule, n, threads)` on `crew`'s threads, as many as
// `threads` at most (chain/copies.cpp).
CopyIndex copy_index_on(std::string_view text, WordRule rule, std::size_t n, std::size_t threads,
                        Crew& crew);

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_BUILD_BUILD_H_
