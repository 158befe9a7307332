// The word chain: which words follow each word of a text, and how often, and
// short random phrases walked from it. No state, no user interface.
//
//   zorvend::Chain chain = zorvend::gen("a b a");
//   zorvend::Draw draw = zorvend::random_source();
//   // "a b a b a b" or "b a b a b a":
//   if (auto words = zorvend::say(chain, 5, draw)) show(zorvend::norm(*words));

#ifndef ZORVEND_CHAIN_CHAIN_H_
#define ZORVEND_CHAIN_CHAIN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvend {

// One successor of an entry: the word that followed the entry's word, named by
// the position of that word's own entry in the chain (so each word's text is
// kept once), and its integer percentage from 0 to 100.
struct Successor {
  std::uint32_t entry;
  int prob;
};

// One chain entry: a distinct word of the text and the words that follow it,
// in the order the walk maps draws onto them. `successors` may be empty.
struct ChainPart {
  std::string _word;
  std::vector<Successor> successors;
};

// One entry per distinct word, in order of the words' first occurrence; never
// empty. The word of `chain[i].successors[j]` is `chain[chain[i].successors[j].entry]._word`.
using Chain = std::vector<ChainPart>;

// A random source: a uniform integer from `lo` to `hi`, both included.
using Draw = std::function<std::size_t(std::size_t lo, std::size_t hi)>;

// The visited words of a walk, viewing the `_word` texts of the chain walked.
using Words = std::vector<std::string_view>;

// The text the program's start-up chain is built from.
inline constexpr std::string_view kSampleText =
    "привет всем вы на канале тралми фосквей и всем привет вы соверма сво сво вы привет";

// Builds the chain of `text`, cut into words at every U+0020 and nowhere else
// (so "" is one empty word, and two spaces hold an empty word between them).
// A word's percentage among its successors is (100 / m) * c rounded half to
// even, for c of its m next-word occurrences; successors come in the order of
// those occurrences with the last one moved to the front, each word at its
// first place there. Linear in the size of `text`; every text is accepted.
Chain gen(std::string_view text);

// Picks a successor of `part` by the percentages: a draw r from 1 to 100 goes
// to the first successor whose running total of percentages exceeds r, and is
// drawn again when none does. Returns its position in `part.successors`, or
// nothing, without drawing, when no draw can land (no successors, total 0 or 1).
std::optional<std::size_t> choice(const ChainPart& part, const Draw& draw);

// Walks `chain` for `length` steps from an entry drawn uniformly, picking each
// next word with `choice`, and returns the `length` + 1 visited words. Returns
// nothing when a step has to leave an entry that `choice` cannot leave. The
// words view `chain` and live as long as it does.
std::optional<Words> say(const Chain& chain, std::size_t length, const Draw& draw);

// Joins `words` with single spaces and deletes every ', [, ] and , from the
// result, inside words too. Nothing else changes.
std::string norm(const Words& words);

// The program's random source, seeded unpredictably. Keep one and pass it
// around: a copy carries on the same sequence separately.
Draw random_source();

// The construction steps in their plain, quadratic form: the reference that
// `gen` is checked against. Not for use on long texts.
namespace detail {

// The words of `text`, cut at every U+0020.
std::vector<std::string_view> split(std::string_view text);

// The zero-based position of the `n`-th occurrence (counting from 1) of `item`
// in `list`, or -1 when it occurs fewer than `n` times.
std::ptrdiff_t find(const std::vector<std::string_view>& list, std::string_view item,
                    std::size_t n);

// The words that follow each occurrence of `word` in `list`, in text order,
// repeats included; an occurrence in the last position adds nothing.
std::vector<std::string_view> waw(std::string_view word, const std::vector<std::string_view>& list);

// One (word, percentage) pair for each element of `occurrences`, in the same
// order, repeats included.
std::vector<std::pair<std::string_view, int>> calcprob(
    const std::vector<std::string_view>& occurrences);

// The percentage of a word that stands `count` times among `total` occurrences.
int percent(std::size_t total, std::size_t count);

}  // namespace detail

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_CHAIN_H_
