// Numbering: the entries first seen in each piece come after those of the
// pieces before it, in the piece's order of first sight, which is the
// text's; each piece's thread then writes the runs it owns into the chain's
// words and puts its own entries into the text's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "chain/build/pieces.h"
#include "chain/numbers.h"

namespace zorvend::build {

template <class Seen>
EntryStarts number_entries(std::size_t pieces, Shares<Seen>& shares) {
  EntryStarts starts;
  starts.entry.assign(pieces + 1, 0);
  starts.byte.assign(pieces + 1, 0);
  for (std::size_t p = 0; p < pieces; ++p) {
    starts.entry[p + 1] = starts.entry[p];
    starts.byte[p + 1] = starts.byte[p];
    for (const Share<Seen>& share : shares) {
      starts.entry[p + 1] += share.fresh[p];
      starts.byte[p + 1] += share.fresh_bytes[p];
    }
  }
  if (starts.entry[pieces] > detail::kMaxIndex) {
    throw std::length_error("gen: too many distinct words");
  }
  starts.wrapped = std::any_of(shares.begin(), shares.end(),
                               [](const Share<Seen>& share) { return share.wrapped; });
  // What is no longer read goes before anything new is taken.
  for (Share<Seen>& share : shares) share.owners = Table<std::uint64_t>();
  return starts;
}

template <class Seen>
void write_words(std::size_t p, const EntryStarts& starts, PieceRuns& piece, Shares<Seen>& shares,
                 detail::Array<char>& words, detail::Array<std::uint64_t>& ends) {
  constexpr std::size_t kGiveBack = std::size_t{1} << 20;  // record bytes read
  auto e = static_cast<std::uint32_t>(starts.entry[p]);
  std::uint64_t byte = starts.byte[p];
  std::size_t l = 0, read = 0;
  if (!starts.wrapped) piece.before = Table<std::uint32_t>(piece.number.size(), true);
  piece.intern->each_record([&](std::string_view run, std::size_t place) {
    if (place - read >= kGiveBack) {
      piece.intern->give_back_before(place);
      read = place;
    }
    const std::size_t at = l++;
    if (!starts.wrapped) piece.before[at] = piece.intern->count(place);
    if (piece.first_here[at] == 0) return;
    shares[piece.share[at]].entry[piece.number[at]] = e;
    if (!run.empty()) std::memcpy(words.data() + byte, run.data(), run.size());
    byte += run.size();
    ends[e++] = byte;
  });
  piece.intern.reset();  // the records, copied
  piece.first_here = Table<std::uint8_t>();
}

template <class Seen>
void renumber(std::size_t p, PieceRuns& piece, const Shares<Seen>& shares, Interned& out) {
  for (std::size_t l = 0; l < piece.number.size(); ++l) {
    piece.number[l] = shares[piece.share[l]].entry[piece.number[l]];
  }
  piece.share = Table<std::uint8_t>();
  piece.ids->renumber(std::move(piece.number));
  out.ids[p] = std::move(piece.ids);
  for (std::size_t r = p; r < shares.size(); r += out.ids.size()) {
    const Share<Seen>& share = shares[r];
    for (std::size_t i = 0; i < share.distinct; ++i) out.next_runs[share.entry[i]] = share.seen[i];
  }
}

template EntryStarts number_entries<std::uint8_t>(std::size_t, Shares<std::uint8_t>&);
template EntryStarts number_entries<std::uint32_t>(std::size_t, Shares<std::uint32_t>&);
template void write_words<std::uint8_t>(std::size_t, const EntryStarts&, PieceRuns&,
                                        Shares<std::uint8_t>&, detail::Array<char>&,
                                        detail::Array<std::uint64_t>&);
template void write_words<std::uint32_t>(std::size_t, const EntryStarts&, PieceRuns&,
                                         Shares<std::uint32_t>&, detail::Array<char>&,
                                         detail::Array<std::uint64_t>&);
template void renumber<std::uint8_t>(std::size_t, PieceRuns&, const Shares<std::uint8_t>&,
                                     Interned&);
template void renumber<std::uint32_t>(std::size_t, PieceRuns&, const Shares<std::uint32_t>&,
                                      Interned&);

}  // namespace zorvend::build
