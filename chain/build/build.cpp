// gen: the chain of a text in a few passes over it, linear in its size.
//
// The build's words:
//   piece   a stretch of the text for one thread, cut after a byte that ends
//           a word, holding the runs whose first word starts in it;
//   run     the `order` consecutive words an entry stands for;
//   record  a distinct run kept once by an interner: its entry, its count,
//           its length and its bytes, in one arena;
//   stream  the entry of every position of a text or piece, in text order,
//           as LEB128 bytes (IdStream);
//   share   a share of the hash space of the runs: one thread matches up the
//           runs of all pieces whose hash falls in it;
//   range   a stretch of entries whose pairs one thread groups and whose
//           successors it makes, as a chain of its own joined in after.
//
// The phases, each in a file of its own, each a function over named state
// (a piece's interned runs, a share, a link and its ranges):
//
//   text ─cut─▶ pieces ─intern─▶ PieceRuns ─match─▶ Shares ─number─▶ words,
//                                                                    streams
//        (one piece: intern_whole, one interner over the whole text)
//
//   streams ─plan_link─▶ Link ─group─▶ pairs by entry ─link_range─▶ a chain
//   per range ─join─▶ the chain          (reverse.cpp: the reversed chain's
//                                          streams, linked before the chain)
//
//   cut.cpp         the text cut into pieces at word bounds;
//   intern.cpp      interning, on one thread or a piece per thread;
//   match.cpp       a share's runs of all pieces matched up;
//   number.cpp      the entries numbered in order of first sight, the
//                   chain's words written, the streams renumbered;
//   group.cpp       the pairs grouped by entry, ranges cut;
//   successors.cpp  each entry's successors and pick tables;
//   join.cpp        the ranges' chains copied into the chain;
//   reverse.cpp     the chain of the text read backwards;
//   link.cpp        the later phases of a chain in turn on the crew.
//
// Every phase on threads runs on the one crew of the build (chain/threads.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "chain/access.h"
#include "chain/build/build.h"
#include "chain/build/interned.h"
#include "chain/build/link.h"
#include "chain/build/reverse.h"
#include "chain/detail/testing.h"
#include "chain/sys/cores.h"
#include "chain/words.h"

namespace zorvend {
namespace build {
namespace {

// The successors of `chain` from `interned` on `crew`, with up to `threads`
// threads of `least_pairs` pairs or more.
template <class Count>
void link(Chain& chain, Interned& interned, std::size_t threads, std::uint64_t least_pairs,
          detail::Crew& crew) {
  Link planned =
      plan_link(chain, interned, threads, least_pairs, std::numeric_limits<Count>::max());
  link_on<Count>(planned, crew);
}

}  // namespace
}  // namespace build

template <class Count>
Chain detail::build_chain(std::string_view text, std::size_t order, WordRule rule,
                          BuildExtras* extras, std::size_t threads, std::size_t piece_bytes,
                          Crew* crew) {
  using namespace build;
  if (order == 0) throw std::invalid_argument("gen: the order must be 1 or more");
  Chain chain = ChainAccess::empty(order, rule);
  if (threads == 0) threads = detail::usable_cores();
  if (piece_bytes == 0) piece_bytes = kPieceBytes;
  const std::size_t pieces =
      std::min({threads, kMaxPieces, std::max<std::size_t>(text.size() / piece_bytes, 1)});
  std::vector<std::string_view> views;
  if (pieces > 1) views = detail::cut_pieces(text, order, pieces, rule);
  const std::size_t link_threads = std::max<std::size_t>(views.size(), 1);
  const std::uint64_t least_pairs = std::max<std::size_t>(piece_bytes / kWordBytes, 1);
  std::optional<Crew> own;
  if (crew == nullptr) crew = &own.emplace(link_threads);

  Interned interned;
  if (views.size() > 1) {
    // The test build's narrow counters count the pieces' runs too.
    using Seen = std::conditional_t<sizeof(Count) == 1, std::uint8_t, std::uint32_t>;
    intern_pieces<Seen>(views, order, rule, ChainAccess::words(chain),
                        ChainAccess::word_ends(chain), interned, *crew);
  } else {
    intern_whole(text, order, rule, ChainAccess::words(chain), ChainAccess::word_ends(chain),
                 interned);
  }
  if (extras != nullptr && extras->reverse != nullptr) {
    Interned reverse;
    Chain& back = *extras->reverse;
    if (!interned.ids.empty()) {
      reversed_pieces(chain, interned, back, reverse, extras->reverse_of, *crew);
      if (reverse.runs > 0) {
        link<Count>(back, reverse, link_threads, least_pairs, *crew);
        link<Count>(chain, interned, link_threads, least_pairs, *crew);
      }
      return chain;
    }
    reversed_whole(chain, interned, back, reverse, extras->reverse_of);
    if (reverse.runs > 0) link<Count>(back, reverse, link_threads, least_pairs, *crew);
  }
  if (interned.runs == 0) return chain;  // fewer words than the order
  link<Count>(chain, interned, link_threads, least_pairs, *crew);
  return chain;
}

template Chain detail::build_chain<std::uint8_t>(std::string_view, std::size_t, WordRule,
                                                 BuildExtras*, std::size_t, std::size_t, Crew*);
template Chain detail::build_chain<std::uint32_t>(std::string_view, std::size_t, WordRule,
                                                  BuildExtras*, std::size_t, std::size_t, Crew*);

std::size_t default_threads() { return detail::usable_cores(); }

Chain gen(std::string_view text) { return gen(text, 1); }

Chain gen(std::string_view text, std::size_t order) { return gen(text, order, WordRule::space); }

Chain gen(std::string_view text, std::size_t order, WordRule rule) {
  return gen(text, order, rule, 0);
}

Chain gen(std::string_view text, std::size_t order, std::size_t threads) {
  return gen(text, order, WordRule::space, threads);
}

Chain gen(std::string_view text, std::size_t order, WordRule rule, std::size_t threads) {
  return detail::build_chain<std::uint32_t>(text, order, rule, nullptr, threads);
}

template <class Count>
Chain detail::gen_counting(std::string_view text, std::size_t order, WordRule rule,
                           std::size_t threads, std::size_t piece_bytes) {
  return build_chain<Count>(text, order, rule, nullptr, threads, piece_bytes);
}

template Chain detail::gen_counting<std::uint8_t>(std::string_view, std::size_t, WordRule,
                                                  std::size_t, std::size_t);
template Chain detail::gen_counting<std::uint32_t>(std::string_view, std::size_t, WordRule,
                                                   std::size_t, std::size_t);

int detail::percent(std::uint64_t total, std::uint64_t count) {
  if (total == 0 || count == 0) return 0;
  return build::percent_of(build::quotient(total), count);
}

}  // namespace zorvend
