// Phrases with conditions: beginning with given words, passing through a
// word, whole sentences; and, when none can be made, how each walk failed.
//
//   const zorvend::Chains chains = zorvend::gen_chains(text, {.reverse = true});
//   const zorvend::Plan plan = zorvend::plan_walk(chains, {.through = "кот"});
//   if (plan.refusal == zorvend::Refusal::none) {
//     const zorvend::Phrase made = zorvend::walk(chains, plan, draw);
//     if (made.words) show(zorvend::norm(*made.words));  // else made.failures says why
//   }

#ifndef ZORVEND_CHAIN_WALK_H_
#define ZORVEND_CHAIN_WALK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain.h"
#include "chain/copies.h"

namespace zorvend {

// A chain, and when asked the chain of the same text read from its last word
// to its first (the same rules and percentages over the reversed runs), which
// a walk through a word needs, and the index of the text's runs of words that
// keeps phrases from copying the text.
struct Chains {
  Chain chain;
  std::optional<Chain> reverse{};
  // The entry of `reverse` of each entry of `chain`: the same run reversed.
  std::vector<std::uint32_t> reverse_of{};
  std::optional<CopyIndex> copies{};
};

// What `gen_chains` builds.
struct Build {
  std::size_t order = 1;
  WordRule rule = WordRule::blank;
  bool reverse = false;      // the chain of the reversed text too
  std::size_t max_copy = 0;  // N: the copy index of the text's runs of N + 1 words; 0: none
  std::size_t threads = 0;   // gen's and the copy index's threads at most; 0: `default_threads()`
};

// `gen(text, build.order, build.rule, build.threads)`, and with `build.reverse` the chain of
// the reversed text from the same cutting and interning of the runs, and with
// `build.max_copy` the copy index of the text's words (`copy_index`, built
// before the chains, so that its tables never stack onto gen's). Throws as `gen` does,
// and std::invalid_argument for a `max_copy` of 1 to the order (every run of
// order + 1 words of a phrase stands in the text) or above kMaxCopy.
Chains gen_chains(std::string_view text, const Build& build);

// The conditions a phrase must meet.
struct Walk {
  std::uint64_t min_steps = 5, max_steps = 10;  // the steps, from and to, both included
  std::uint64_t tries = 100;                    // walks at most for one phrase
  // Words the phrase begins with, 1 to the chain's order of them, cut by its
  // word rule: the phrase starts at a run that begins with them.
  std::optional<std::string> start{};
  // A word every phrase holds, walked to from a run that begins with it; not
  // with `start`.
  std::optional<std::string> through{};
  // Whole sentences: from a word that starts one to the first word that ends one.
  bool sentences = false;
  // N: no phrase holds more than N consecutive words that stand in the text
  // in that order (checked with `Chains::copies`, which may refuse a fresh
  // phrase now and then, never passes a copy); 0: no check.
  std::size_t max_copy = 0;
};

// Why no walk of a plan can give a phrase. The first four are the text's; the
// rest are the caller's (wrong conditions).
enum class Refusal {
  none,
  too_few_words,      // the text has fewer words than the chain's order
  not_in_text,        // `Plan::word` is no word of the text
  no_run,             // no run of the text begins with `Plan::word`
  no_sentence,        // no sentence of the text can begin the phrase
  start_words,        // `Walk::start` holds no word or more than the order
  through_word,       // `Walk::through` is not one word
  no_reverse,         // `Walk::through` without the reversed chain
  start_and_through,  // both given
  bounds,             // `Walk::min_steps` above `Walk::max_steps`
  max_copy,           // `Walk::max_copy` without `Chains::copies`, or of another N
};

// The failed walks of one phrase, counted by how each ended.
struct Failures {
  std::uint64_t dead_end = 0;   // met an entry it could not leave
  std::uint64_t too_short = 0;  // a sentence that ended in fewer than the fewest steps
  std::uint64_t too_long = 0;   // no sentence end within the most steps
  std::uint64_t copied = 0;     // held more than `Walk::max_copy` words of the text in a row
  std::uint64_t total() const { return dead_end + too_short + too_long + copied; }
  bool operator==(const Failures&) const = default;
};

// One phrase: its words (viewing the chains walked), or none and the failures
// of its `Walk::tries` walks.
struct Phrase {
  std::optional<Words> words;
  Failures failures;
};

// Whether `word` ends a sentence: its last character, past any closing quotes
// and brackets (" ' » ” ’ ) ]), is one of . ! ? … (so also ?! and ...).
bool ends_sentence(std::string_view word);

// A walk's conditions worked out against the chains once, for any number of
// phrases: the entries a phrase may start at, and where sentences end.
struct Plan {
  Refusal refusal = Refusal::none;
  std::string word;  // the word or words a refusal names
  Walk walk;
  // The entries a phrase starts at (through: the runs that begin with the
  // word), in chain order; every entry when `every_start`.
  bool every_start = true;
  std::vector<std::uint32_t> starts;
  // For each entry of the chain, and of the reversed one: whether its last
  // word ends a sentence (with `Walk::sentences` only).
  std::vector<bool> ends, reverse_ends;
  // The index a made phrase is checked with, or none.
  const CopyIndex* copies = nullptr;
};

// The plan of `walk` over `chains`, or its refusal (nothing else set then).
// A word to pass through needs `chains.reverse`.
Plan plan_walk(const Chains& chains, const Walk& walk);

// One phrase of `plan` over `chains` (those it was planned on), trying up to
// `plan.walk.tries` walks; the draws, in order, for each walk:
// - without sentences: the steps L from min to max; through a word, its place
//   p from 0 to L; the start entry among the plan's starts; with a place p,
//   the p steps backwards over the reversed chain, then the rest forwards;
//   each step's draws as `choice` makes them;
// - with sentences: the start entry, then through a word the steps backwards
//   until the word drawn ends a sentence (it is left out) or the text's first
//   run cannot be left, then the steps forwards until a word that ends one.
// A phrase made that the copy index flags counts as a failed walk.
Phrase walk(const Chains& chains, const Plan& plan, const Draw& draw);

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_WALK_H_
