// Inside the word chain library only: the first phase of the build, the
// interning of a text's runs, and what it hands on to the others.

#ifndef ZORVEND_CHAIN_BUILD_INTERNED_H_
#define ZORVEND_CHAIN_BUILD_INTERNED_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "chain/build/buffers.h"
#include "chain/build/id_stream.h"
#include "chain/chain.h"
#include "chain/threads.h"

namespace zorvend::build {

// Texts are cut into pieces for threads only where each piece has this many
// bytes at least: below it a thread's start and the merge cost more than it gains.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// Grouping and successors share out the pairs of a text that has a piece
// for each thread, this many text bytes to a pair as words go.
constexpr std::size_t kWordBytes = 8;

// At most this many pieces, and as many shares and ranges: their numbers
// are kept in a byte.
constexpr std::size_t kMaxPieces = 256;

// What interning hands on: the entry of every run in text order (the streams
// follow each other in the text), and each entry's number of next runs.
struct Interned {
  IdStream whole;                              // on one thread
  std::vector<std::unique_ptr<IdStream>> ids;  // on threads, a stream per piece
  Table<std::uint64_t> next_runs;              // each entry's
  std::uint64_t runs = 0;
  // On threads, unless a count wrapped: for each piece's own entries, their
  // occurrences in the pieces before it.
  std::vector<Table<std::uint32_t>> before;
};

// Interning on one thread: the runs of `text` numbered in order of first
// sight, their bytes and ends written to `words` and `ends`.
void intern_whole(std::string_view text, std::size_t order, WordRule rule,
                  detail::Array<char>& words, detail::Array<std::uint64_t>& ends, Interned& out);

// Each entry's number of next runs in `out`, from its stream and the
// occurrences `seen`, used up (an entry seen 2^32 times wraps to 0).
void count_next(Interned& out, std::vector<std::uint32_t>& seen, std::size_t entries);

// Interning on threads, a piece of the text each (`views`, which follow each
// other in the text), counting each run's occurrences in all pieces in
// `Seen` (std::uint8_t or std::uint32_t).
template <class Seen>
void intern_pieces(const std::vector<std::string_view>& views, std::size_t order, WordRule rule,
                   detail::Array<char>& words, detail::Array<std::uint64_t>& ends, Interned& out,
                   detail::Crew& crew);

// The entries of interning's streams from the last run of the text to the first.
struct Backward {
  const Interned& in;
  template <class Take>
  void each_backward(Take take) const {
    if (in.ids.empty()) return in.whole.each_backward(take);
    for (auto it = in.ids.rbegin(); it != in.ids.rend(); ++it) (*it)->each_backward(take);
  }
};

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_INTERNED_H_
