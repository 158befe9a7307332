// Inside the word chain library only: the reversed chain's interning, made
// from the chain's (reverse.cpp).

#ifndef ZORVEND_CHAIN_BUILD_REVERSE_H_
#define ZORVEND_CHAIN_BUILD_REVERSE_H_

#include <cstdint>
#include <vector>

#include "chain/build/interned.h"
#include "chain/chain.h"
#include "chain/threads.h"

namespace zorvend::build {

// The chain of the text read backwards, its words into `reverse` and its
// interning into `out`, from `chain`'s words and its text interned whole in
// `in`; each of `chain`'s entries' reversed one in `reverse_of`.
void reversed_whole(const Chain& chain, const Interned& in, Chain& reverse, Interned& out,
                    std::vector<std::uint32_t>& reverse_of);

// The same from a text interned in pieces, a thread a piece: the reversed
// text's streams, a piece each.
void reversed_pieces(const Chain& chain, const Interned& in, Chain& reverse, Interned& out,
                     std::vector<std::uint32_t>& reverse_of, detail::Crew& crew);

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_REVERSE_H_
