// Interning: the entry of every run of the text in text order, runs numbered
// in order of first sight, and how often each entry is followed by another.
// On one thread the text's runs go through one interner; on threads each
// piece's go through its own and the pieces' entries are matched up after.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "chain/build/interned.h"
#include "chain/build/interner.h"
#include "chain/build/pieces.h"
#include "chain/build/word_hash.h"
#include "chain/numbers.h"
#include "chain/threads.h"
#include "chain/words.h"

namespace zorvend::build {
namespace {

// The shares of the hash space for each piece of the text where the
// shares' tables would outweigh the text (a text of short, varied words):
// the threads then match up one share at a time, and only theirs have
// tables at once, each a quarter the size. Else one: each share's tables
// cost a few calls to the system, and given back, every thread's address
// translations flushed.
constexpr std::size_t kSharesPerPiece = 4;

// About the bytes of the shares' tables for each distinct run of a piece.
constexpr std::size_t kShareBytesPerRun = 16;

std::size_t shares_for(const Pieces& pieces, std::size_t text_bytes) {
  std::size_t runs = 0;
  for (const auto& piece : pieces) runs += piece->intern->entries();
  const std::size_t per_piece = runs > text_bytes / kShareBytesPerRun ? kSharesPerPiece : 1;
  return std::min(pieces.size() * per_piece, kMaxPieces);
}

}  // namespace

void intern_whole(std::string_view text, std::size_t order, WordRule rule,
                  detail::Array<char>& words, detail::Array<std::uint64_t>& ends, Interned& out) {
  IdStream& ids = out.whole;
  std::vector<std::uint32_t> seen;
  {
    const detail::Runs runs(text, order, rule);
    Interner intern(ids);
    runs.each([&](std::string_view run) { intern.push(run); });
    intern.finish(words, ends, seen);
  }
  count_next(out, seen, ends.size());
}

// An entry's next runs are its occurrences, less the text's last one. An
// entry seen 2^32 times or more wrapped its counter; then all are counted
// again, in 64 bits.
void count_next(Interned& out, std::vector<std::uint32_t>& seen, std::size_t entries) {
  IdStream& ids = out.whole;
  out.runs = ids.count();
  if (out.runs == 0) return;
  out.next_runs = Table<std::uint64_t>(entries);
  if (std::find(seen.begin(), seen.end(), 0u) == seen.end()) {
    for (std::size_t e = 0; e < entries; ++e) out.next_runs[e] = seen[e];
    std::vector<std::uint32_t>().swap(seen);
    --out.next_runs[ids.last()];
  } else {
    std::vector<std::uint32_t>().swap(seen);
    ids.each_pair([&](std::uint32_t a, std::uint32_t) { ++out.next_runs[a]; });
  }
}

void intern_piece(std::string_view view, std::size_t order, WordRule rule, PieceRuns& piece) {
  piece.ids->reserve(view.size() / 2);
  piece.intern.emplace(*piece.ids, true, view.size());
  {
    const detail::Runs runs(view, order, rule);  // may hold a copy the runs view
    runs.each([&](std::string_view run) { piece.intern->push(run); });
    piece.intern->settle();
    piece.ids->trim();
  }
}

void sort_records(std::size_t shares, PieceRuns& piece) {
  const std::size_t n = piece.intern->entries();
  piece.share = Table<std::uint8_t>(n, true);
  piece.first_here = Table<std::uint8_t>(n, true);
  piece.number = Table<std::uint32_t>(n, true);
  piece.in_share.assign(shares, 0);
  piece.places = std::vector<Bytes>(shares);
  // A few steps a share at first: a text of few distinct runs has some
  // pieces times shares of these, nearly empty.
  for (Bytes& places : piece.places) places.start_at(64);
  std::vector<std::size_t> last_place(shares, 0);
  std::size_t l = 0;
  const HashKeys& keys = hash_keys();
  piece.intern->each_record([&](std::string_view run, std::size_t place) {
    const std::size_t r = share_of(hash_word(run, keys), shares);
    piece.share[l++] = static_cast<std::uint8_t>(r);
    ++piece.in_share[r];
    put_wide_number(piece.places[r], place - last_place[r]);
    last_place[r] = place;
  });
}

// Each piece interned alone, a share of the hashes matched up per thread,
// the entries numbered, each piece's owned runs written out and its
// entries put into the text's. A run's occurrences in all pieces are
// counted in `Seen`; when one of them wraps, every entry's are counted
// again from the streams. Else each piece's entries' occurrences in the
// pieces before it are handed on, for the pieces to group their own pairs.
template <class Seen>
void intern_pieces(const std::vector<std::string_view>& views, std::size_t order, WordRule rule,
                   detail::Array<char>& words, detail::Array<std::uint64_t>& ends, Interned& out,
                   detail::Crew& crew) {
  const std::size_t pieces = views.size();
  Pieces piece(pieces);
  for (auto& p : piece) p = std::make_unique<PieceRuns>();
  crew.share(pieces, [&](std::size_t p) { intern_piece(views[p], order, rule, *piece[p]); });
  std::size_t text_bytes = 0;
  for (const std::string_view view : views) text_bytes += view.size();
  const std::size_t shares = shares_for(piece, text_bytes);
  crew.share(pieces, [&](std::size_t p) { sort_records(shares, *piece[p]); });
  Shares<Seen> share(shares);
  // On a thread a piece at most, as the other phases, whatever the crew's size.
  crew.share(
      shares, [&](std::size_t r) { match_share(r, piece, share[r]); }, pieces);
  const EntryStarts starts = number_entries(pieces, share);
  const std::uint64_t entries = starts.entry[pieces];
  resize_huge(words, starts.byte[pieces]);
  resize_huge(ends, entries);
  crew.share(pieces, [&](std::size_t p) { write_words(p, starts, *piece[p], share, words, ends); });
  out.ids.resize(pieces);
  out.next_runs = Table<std::uint64_t>(entries);
  crew.share(pieces, [&](std::size_t p) { renumber(p, *piece[p], share, out); });
  share.clear();
  if (starts.wrapped) {  // all are counted again, in 64 bits
    std::fill(out.next_runs.data(), out.next_runs.data() + entries, std::uint64_t{0});
    for (const auto& ids : out.ids) ids->each_id([&](std::uint32_t id) { ++out.next_runs[id]; });
  } else {
    for (auto& runs : piece) out.before.push_back(std::move(runs->before));
  }
  for (const auto& ids : out.ids) out.runs += ids->count();
  for (auto it = out.ids.rbegin(); it != out.ids.rend(); ++it) {
    if ((*it)->count() > 0) {
      --out.next_runs[(*it)->last()];  // the text's last run has no next one
      break;
    }
  }
}

template void intern_pieces<std::uint8_t>(const std::vector<std::string_view>&, std::size_t,
                                          WordRule, detail::Array<char>&,
                                          detail::Array<std::uint64_t>&, Interned&, detail::Crew&);
template void intern_pieces<std::uint32_t>(const std::vector<std::string_view>&, std::size_t,
                                           WordRule, detail::Array<char>&,
                                           detail::Array<std::uint64_t>&, Interned&, detail::Crew&);

}  // namespace zorvend::build
