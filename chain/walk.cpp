#include "chain/walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "chain/access.h"
#include "chain/chain.h"

namespace zorvend {
namespace {

// The first and the last word of a run of words joined by single spaces.
std::string_view first_word(std::string_view run) { return run.substr(0, run.find(' ')); }
std::string_view last_word(std::string_view run) { return run.substr(run.rfind(' ') + 1); }

// Whether `run` begins with the words `words` (joined by single spaces).
bool begins_with(std::string_view run, std::string_view words) {
  return run.starts_with(words) && (run.size() == words.size() || run[words.size()] == ' ');
}

// Whether some word of `chain` is `word`.
bool has_word(const Chain& chain, std::string_view word) {
  for (std::size_t e = 0; e < chain.size(); ++e) {
    bool found = false;
    detail::each_word(ChainAccess::word(chain, e), [&](std::string_view w) { found |= w == word; });
    if (found) return true;
  }
  return false;
}

// Whether a word of `run` before its last ends a sentence.
bool ends_inside(std::string_view run) {
  bool inside = false;
  const std::size_t last = run.rfind(' ');
  if (last == std::string_view::npos) return false;
  detail::each_word(run.substr(0, last), [&](std::string_view w) { inside |= ends_sentence(w); });
  return inside;
}

Plan refuse(Refusal why, std::string word = {}) {
  Plan plan;
  plan.refusal = why;
  plan.word = std::move(word);
  return plan;
}

// How one walk ended.
enum class End { made, dead_end, too_short, too_long };

// The entries of a try's steps, backwards over the reversed chain and
// forwards; words are looked up only for a walk that is made, so that the
// many that fail touch no word bytes.
struct Steps {
  std::vector<std::uint32_t> back, ahead;
};

// The last word of entry `e`'s run; at order 1 the run is that word.
std::string_view last_word_of(const Chain& chain, std::uint32_t e) {
  const std::string_view run = ChainAccess::word(chain, e);
  return chain.order() == 1 ? run : last_word(run);
}

// The walk of one try; its entries in `steps`.
class Try {
 public:
  Try(const Chains& chains, const Plan& plan, const Draw& draw, Steps& steps)
      : chains_(chains), chain_(chains.chain), plan_(plan), draw_(draw), steps_(steps) {
    steps_.back.clear();
    steps_.ahead.clear();
  }

  End run() {
    const Walk& w = plan_.walk;
    if (!w.sentences) {
      const std::uint64_t length = draw_(w.min_steps, w.max_steps);
      const std::uint64_t back = w.through ? draw_(0, length) : 0;
      start_ = start();
      std::uint32_t r = back > 0 ? chains_.reverse_of[start_] : 0;
      for (std::uint64_t step = 0; step < back; ++step) {
        const auto next = step_from(*chains_.reverse, r);
        if (!next) return End::dead_end;
        r = *next;
        steps_.back.push_back(r);
      }
      return forward(length - back, false);
    }
    start_ = start();
    if (w.through) {
      std::uint32_t r = chains_.reverse_of[start_];
      const std::uint32_t text_start = chains_.reverse_of[0];
      for (;;) {
        const auto next = step_from(*chains_.reverse, r);
        if (!next) {
          if (r == text_start) break;  // the text's first run: a sentence starts there
          return End::dead_end;
        }
        if (plan_.reverse_ends[*next]) break;  // the word before ends a sentence
        if (taken_ == w.max_steps) return End::too_long;
        r = *next;
        steps_.back.push_back(r);
        ++taken_;
      }
    }
    return forward(0, true);
  }

  // The words of the walk made: those walked backwards in the text's order,
  // the start run's, then one a step forwards.
  void words(Words& words) const {
    words.clear();
    for (auto r = steps_.back.rbegin(); r != steps_.back.rend(); ++r) {
      words.push_back(last_word_of(*chains_.reverse, *r));
    }
    const std::string_view run = ChainAccess::word(chain_, start_);
    if (chain_.order() == 1) {
      words.push_back(run);
    } else {
      detail::each_word(run, [&](std::string_view w) { words.push_back(w); });
    }
    for (const std::uint32_t e : steps_.ahead) words.push_back(last_word_of(chain_, e));
  }

 private:
  // The start entry: drawn among the plan's starts.
  std::uint32_t start() {
    if (plan_.every_start) return static_cast<std::uint32_t>(draw_(0, chain_.size() - 1));
    return plan_.starts[draw_(0, plan_.starts.size() - 1)];
  }

  std::optional<std::uint32_t> step_from(const Chain& chain, std::uint32_t e) const {
    const auto picked = ChainAccess::pick(chain, e, draw_);
    if (!picked) return std::nullopt;
    return ChainAccess::next(chain, e, *picked);
  }

  // `length` steps forwards from the start; with `sentences`, steps until a
  // word that ends a sentence instead.
  End forward(std::uint64_t length, bool sentences) {
    std::uint32_t e = start_;
    if (!sentences) {
      for (std::uint64_t step = 0; step < length; ++step) {
        const auto next = step_from(chain_, e);
        if (!next) return End::dead_end;
        e = *next;
        steps_.ahead.push_back(e);
      }
      return End::made;
    }
    while (!plan_.ends[e]) {
      if (taken_ == plan_.walk.max_steps) return End::too_long;
      const auto next = step_from(chain_, e);
      if (!next) return End::dead_end;
      e = *next;
      steps_.ahead.push_back(e);
      ++taken_;
    }
    return taken_ < plan_.walk.min_steps ? End::too_short : End::made;
  }

  const Chains& chains_;
  const Chain& chain_;
  const Plan& plan_;
  const Draw& draw_;
  Steps& steps_;
  std::uint32_t start_ = 0;
  std::uint64_t taken_ = 0;
};

}  // namespace

Chains gen_chains(std::string_view text, const Build& build) {
  if (build.max_copy != 0 && build.max_copy <= build.order) {
    throw std::invalid_argument("gen_chains: max_copy must be above the order");
  }
  if (build.max_copy > kMaxCopy) {
    throw std::invalid_argument("gen_chains: max_copy must be at most " + std::to_string(kMaxCopy));
  }
  Chains chains;
  // The copy index before the chains: its working tables are given back
  // before gen's are taken, and only the finished index, a byte or so a
  // word, stands beside gen's peak.
  if (build.max_copy != 0)
    chains.copies = copy_index(text, build.rule, build.max_copy, build.threads);
  if (!build.reverse) {
    chains.chain = gen(text, build.order, build.rule, build.threads);
  } else {
    ChainAccess::BuildExtras extras;
    chains.reverse.emplace();
    extras.reverse = &*chains.reverse;
    chains.chain =
        ChainAccess::build<std::uint32_t>(text, build.order, build.rule, &extras, build.threads);
    chains.reverse_of = std::move(extras.reverse_of);
  }
  return chains;
}

bool ends_sentence(std::string_view word) {
  // Closing quotes and brackets, as UTF-8.
  constexpr std::string_view kClosing[] = {"\"", "'", ")", "]", "»", "”", "’"};
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const auto c : kClosing) {
      if (word.ends_with(c)) {
        word.remove_suffix(c.size());
        stripped = true;
      }
    }
  }
  return word.ends_with('.') || word.ends_with('!') || word.ends_with('?') || word.ends_with("…");
}

Plan plan_walk(const Chains& chains, const Walk& walk) {
  const Chain& chain = chains.chain;
  if (walk.min_steps > walk.max_steps) return refuse(Refusal::bounds);
  if (walk.max_copy != 0 && (!chains.copies || chains.copies->n() != walk.max_copy)) {
    return refuse(Refusal::max_copy, chains.copies ? std::to_string(chains.copies->n()) : "");
  }
  if (walk.start && walk.through) return refuse(Refusal::start_and_through);
  if (walk.through && !chains.reverse) return refuse(Refusal::no_reverse);
  if (chain.empty()) return refuse(Refusal::too_few_words);

  // The words the phrase begins with, joined by single spaces as in runs
  // (the empty word among them under the space rule).
  const bool begins = walk.start || walk.through;
  std::string begin;
  if (begins) {
    const std::string_view given = walk.start ? *walk.start : *walk.through;
    const auto words = detail::split(given, chain.rule());
    if (walk.through && words.size() != 1) return refuse(Refusal::through_word, std::string(given));
    if (words.empty() || words.size() > chain.order()) {
      return refuse(Refusal::start_words, std::string(given));
    }
    for (const auto word : words) {
      if (!has_word(chain, word)) return refuse(Refusal::not_in_text, std::string(word));
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) begin += ' ';
      begin += words[i];
    }
  }

  Plan plan;
  plan.walk = walk;
  if (walk.max_copy != 0) plan.copies = &*chains.copies;
  std::vector<bool> sentence_start;
  if (walk.sentences) {
    // A run starts a sentence at the text's start and after a word that ends
    // one: when it follows a run whose first word ends a sentence.
    plan.ends.resize(chain.size());
    sentence_start.resize(chain.size());
    sentence_start[0] = true;
    for (std::size_t e = 0; e < chain.size(); ++e) {
      const ChainPart part = chain[e];
      plan.ends[e] = ends_sentence(last_word(part._word));
      if (!ends_sentence(first_word(part._word))) continue;
      for (const Successor s : part.successors) sentence_start[s.entry] = true;
    }
    if (chains.reverse) {
      const Chain& reverse = *chains.reverse;
      plan.reverse_ends.resize(reverse.size());
      for (std::size_t r = 0; r < reverse.size(); ++r) {
        plan.reverse_ends[r] = ends_sentence(last_word(ChainAccess::word(reverse, r)));
      }
    }
  }
  if (!walk.sentences && !begins) return plan;

  plan.every_start = false;
  for (std::size_t e = 0; e < chain.size(); ++e) {
    const std::string_view run = ChainAccess::word(chain, e);
    if (begins && !begins_with(run, begin)) continue;
    // A sentence begins here (through a word: it may begin before), and does
    // not end before the run's last word.
    if (walk.sentences && ((!walk.through && !sentence_start[e]) || ends_inside(run))) continue;
    plan.starts.push_back(static_cast<std::uint32_t>(e));
  }
  if (plan.starts.empty()) {
    return walk.sentences ? refuse(Refusal::no_sentence, begin) : refuse(Refusal::no_run, begin);
  }
  return plan;
}

Phrase walk(const Chains& chains, const Plan& plan, const Draw& draw) {
  Phrase phrase;
  if (plan.refusal != Refusal::none) return phrase;
  Steps steps;
  Words words;
  for (std::uint64_t t = 0; t < plan.walk.tries; ++t) {
    Try walked(chains, plan, draw, steps);
    switch (walked.run()) {
      case End::made:
        walked.words(words);
        if (plan.copies != nullptr && plan.copies->copies(words)) {
          ++phrase.failures.copied;
          break;
        }
        phrase.words = std::move(words);
        return phrase;
      case End::dead_end:
        ++phrase.failures.dead_end;
        break;
      case End::too_short:
        ++phrase.failures.too_short;
        break;
      case End::too_long:
        ++phrase.failures.too_long;
        break;
    }
  }
  return phrase;
}

}  // namespace zorvend
