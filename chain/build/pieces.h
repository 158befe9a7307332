// Inside the word chain library only: the state of interning on threads,
// and its phases, each a function over it.
//
//   intern_piece   a piece's runs interned alone, into entries of its own;
//   sort_records   its records' places sorted into the shares of the hashes;
//   match_share    a share's runs of all pieces matched up, each distinct
//                  run's first piece owning it (match.cpp);
//   number_entries the entries numbered piece by piece in order of first
//                  sight, which is the text's order (number.cpp);
//   write_words    a piece's owned runs written into the chain's words;
//   renumber       a piece's own entries put into the text's.

#ifndef ZORVEND_CHAIN_BUILD_PIECES_H_
#define ZORVEND_CHAIN_BUILD_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "chain/build/buffers.h"
#include "chain/build/id_stream.h"
#include "chain/build/interned.h"
#include "chain/build/interner.h"
#include "chain/chain.h"

namespace zorvend::build {

// A piece's interned runs. On cache lines of its own, as each share is: their
// threads write their state at every run, and two threads writing one line
// slow each other down (by half in interning, when a change of the layout
// once put two pieces' interners on one).
struct alignas(64) PieceRuns {
  std::unique_ptr<IdStream> ids = std::make_unique<IdStream>(true);
  std::optional<Interner> intern;
  Table<std::uint8_t> share;            // each entry's share of the hashes
  Table<std::uint8_t> first_here;       // 1 for the entries first seen in this piece
  std::vector<std::uint64_t> in_share;  // each share's number of entries
  // Each share's records, their places as LEB128 steps from the one
  // before: a share's thread reads its own records alone.
  std::vector<Bytes> places;
  Table<std::uint32_t> number;  // each entry's place in its share, then in the text
  // Each entry's occurrences in the pieces before, put in its record's
  // count as its run is matched, and here as the records are freed.
  Table<std::uint32_t> before;
};

using Pieces = std::vector<std::unique_ptr<PieceRuns>>;

// One share of the hash space: a table of the distinct runs whose hash falls
// in it, with their occurrences in all pieces counted in `Seen`, wrapping.
template <class Seen>
struct alignas(64) Share {
  Table<std::uint64_t> slots;  // (owner index + 1) | hash tag, as the interner's
  // The share's distinct runs, `distinct` of them, in room for all of its
  // runs; mapped, as the slots, so that they go back to the system when freed
  // instead of staying in the thread's heap.
  Table<std::uint64_t> owners;  // piece << kPieceShift | place, or the run (see kWhole)
  Table<Seen> seen;             // occurrences in all pieces, wrapping
  std::size_t distinct = 0;
  Table<std::uint32_t> entry;                     // the entry in the text
  std::vector<std::uint64_t> fresh, fresh_bytes;  // per piece: entries first seen there
  // Whether a count wrapped: a record's at 2^32, or one of `seen`.
  bool wrapped = false;
};

template <class Seen>
using Shares = std::vector<Share<Seen>>;

// The share of the hash space of `shares` shares that `hash` falls in.
inline std::size_t share_of(std::uint64_t hash, std::size_t shares) {
  return static_cast<std::size_t>((hash >> 32 & 0xffffff) * shares >> 24);
}

// Where each piece's first-seen entries and their bytes start in the text's.
struct EntryStarts {
  std::vector<std::uint64_t> entry, byte;  // a piece's, then the end of all
  bool wrapped = false;                    // whether any share's count wrapped
};

// Interns `view`, a piece's runs of `order` words by `rule`, into `piece`.
void intern_piece(std::string_view view, std::size_t order, WordRule rule, PieceRuns& piece);

// Sorts `piece`'s records into `shares` shares of the hashes.
void sort_records(std::size_t shares, PieceRuns& piece);

// Matches up share `r`'s runs of all `pieces` into `share` (match.cpp).
template <class Seen>
void match_share(std::size_t r, Pieces& pieces, Share<Seen>& share);

// Numbers the entries first seen in each piece after those of the pieces
// before it, and frees the shares' owners (number.cpp).
template <class Seen>
EntryStarts number_entries(std::size_t pieces, Shares<Seen>& shares);

// Writes piece `p`'s owned runs and their ends into `words` and `ends` at
// `starts`, and records each of its entries' text entry in its share;
// frees the piece's records as it reads them.
template <class Seen>
void write_words(std::size_t p, const EntryStarts& starts, PieceRuns& piece, Shares<Seen>& shares,
                 detail::Array<char>& words, detail::Array<std::uint64_t>& ends);

// Puts piece `p`'s own entries into the text's on its stream, hands the
// stream to `out` (whose `ids` has room for every piece's), and writes the
// occurrences of shares p, p + pieces, p + 2 pieces ... into `out.next_runs`.
template <class Seen>
void renumber(std::size_t p, PieceRuns& piece, const Shares<Seen>& shares, Interned& out);

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_PIECES_H_
