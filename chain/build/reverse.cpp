// The reversed chain: the chain of the same text read from its last run to
// its first, for walks that end at a given word. Its runs are the chain's
// with their words in the other order, numbered in order of first sight
// from the end; its streams are the chain's read backwards.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "chain/access.h"
#include "chain/build/buffers.h"
#include "chain/build/reverse.h"
#include "chain/words.h"

namespace zorvend::build {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The words of `reverse`'s entries, each that of `chain`'s entry
// `forward_of` names with its words in the other order.
void reverse_words(const Chain& chain, const std::vector<std::uint32_t>& forward_of,
                   Chain& reverse) {
  const std::size_t entries = forward_of.size();
  detail::Array<char>& out = ChainAccess::words(reverse);
  detail::Array<std::uint64_t>& ends = ChainAccess::word_ends(reverse);
  out.reserve(ChainAccess::words(chain).size());
  ends.reserve(entries);
  std::vector<std::string_view> words;
  for (const std::uint32_t e : forward_of) {
    const std::string_view run = ChainAccess::word(chain, e);
    if (chain.order() == 1) {
      append(out, run.data(), run.size());
    } else {
      words.clear();
      detail::each_word(run, [&](std::string_view w) { words.push_back(w); });
      for (std::size_t i = words.size(); i-- > 0;) {
        append(out, words[i].data(), words[i].size());
        if (i > 0) out.push_back(' ');
      }
    }
    ends.push_back(out.size());
  }
}

// Each piece's entries in order of first sight from its end, a thread a
// piece; then numbered from the last piece to the first, which is the
// order of first sight from the text's end. Returns each reversed entry's entry.
std::vector<std::uint32_t> number_backward(const Interned& in, std::size_t entries,
                                           std::vector<std::uint32_t>& reverse_of,
                                           detail::Crew& crew) {
  const std::size_t pieces = in.ids.size();
  std::vector<std::vector<std::uint32_t>> firsts(pieces);
  crew.share(pieces, [&](std::size_t p) {
    std::vector<std::uint64_t> seen((entries + 63) / 64);
    in.ids[p]->each_backward([&](std::uint32_t id) {
      std::uint64_t& bits = seen[id / 64];
      const std::uint64_t bit = std::uint64_t{1} << (id % 64);
      if ((bits & bit) != 0) return;
      bits |= bit;
      firsts[p].push_back(id);
    });
  });
  reverse_of.assign(entries, kNone);
  std::vector<std::uint32_t> forward_of;
  forward_of.reserve(entries);
  for (std::size_t p = pieces; p-- > 0;) {
    for (const std::uint32_t id : firsts[p]) {
      if (reverse_of[id] != kNone) continue;
      reverse_of[id] = static_cast<std::uint32_t>(forward_of.size());
      forward_of.push_back(id);
    }
    std::vector<std::uint32_t>().swap(firsts[p]);
  }
  return forward_of;
}

}  // namespace

void reversed_whole(const Chain& chain, const Interned& in, Chain& reverse, Interned& out,
                    std::vector<std::uint32_t>& reverse_of) {
  reverse = ChainAccess::empty(chain.order(), chain.rule());
  const std::size_t entries = ChainAccess::word_ends(chain).size();  // no pick tables yet
  reverse_of.assign(entries, kNone);
  std::vector<std::uint32_t> forward_of;  // each reversed entry's entry
  forward_of.reserve(entries);
  std::vector<std::uint32_t> seen;
  Backward{in}.each_backward([&](std::uint32_t id) {
    std::uint32_t& r = reverse_of[id];
    if (r == kNone) {
      r = static_cast<std::uint32_t>(forward_of.size());
      forward_of.push_back(id);
      seen.push_back(0);
    }
    ++seen[r];  // wraps to 0 at 2^32, as interning's counts do
    out.whole.put(r);
  });
  reverse_words(chain, forward_of, reverse);
  count_next(out, seen, ChainAccess::word_ends(reverse).size());
}

void reversed_pieces(const Chain& chain, const Interned& in, Chain& reverse, Interned& out,
                     std::vector<std::uint32_t>& reverse_of, detail::Crew& crew) {
  reverse = ChainAccess::empty(chain.order(), chain.rule());
  const std::size_t entries = ChainAccess::word_ends(chain).size();
  const std::size_t pieces = in.ids.size();
  const std::vector<std::uint32_t> forward_of = number_backward(in, entries, reverse_of, crew);
  // The reversed text's pieces: the pieces from the last, each read
  // backwards, so that the pairs across their bounds come out reversed too.
  out.ids.resize(pieces);
  crew.share(pieces, [&](std::size_t q) {
    const IdStream& from = *in.ids[pieces - 1 - q];
    auto to = std::make_unique<IdStream>(true);
    from.each_backward([&](std::uint32_t id) { to->put(reverse_of[id]); });
    out.ids[q] = std::move(to);
  });
  // A reversed run occurs as often as its run; the text's first run is the
  // reversed text's last, the one without a next run.
  out.runs = in.runs;
  if (out.runs > 0) {
    const auto first = std::find_if(in.ids.begin(), in.ids.end(),
                                    [](const auto& ids) { return ids->count() > 0; });
    const auto last = std::find_if(in.ids.rbegin(), in.ids.rend(),
                                   [](const auto& ids) { return ids->count() > 0; });
    const std::uint32_t text_last = (*last)->last();
    out.next_runs = Table<std::uint64_t>(entries);
    for (std::size_t r = 0; r < entries; ++r) {
      const std::uint32_t e = forward_of[r];
      out.next_runs[r] = in.next_runs[e] + (e == text_last ? 1 : 0);
    }
    --out.next_runs[reverse_of[(*first)->first()]];
  }
  reverse_words(chain, forward_of, reverse);
}

}  // namespace zorvend::build
