#include "cli/phrase.h"

#include <string>

#include "cli/io.h"

namespace zorvend::cli {
namespace {

// "1 walk", "2 walks": `n` and the noun, in the plural but for one.
std::string count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace

Made phrase(const Chains& chains, const Plan& plan, const Draw& draw) {
  const Phrase made = walk(chains, plan, draw);
  if (!made.words) return {std::nullopt, made.failures};
  return {norm(*made.words), {}};
}

std::string failure_line(const Plan& plan, const Failures& failures) {
  std::string line = "no phrase in " + count(plan.walk.tries, "try", "tries");
  bool first = true;
  const auto add = [&](std::uint64_t n, const std::string& what) {
    if (n == 0) return;
    line += first ? ": " : ", ";
    line += std::to_string(n) + ' ' + what;
    first = false;
  };
  const auto plural = [](std::uint64_t n, const char* one, const char* many) {
    return std::string(n == 1 ? one : many);
  };
  add(failures.dead_end, plural(failures.dead_end, "walk", "walks") + " met a word with no way on");
  add(failures.too_short, plural(failures.too_short, "sentence", "sentences") +
                              " ended in fewer than " +
                              count(plan.walk.min_steps, "step", "steps"));
  add(failures.too_long, plural(failures.too_long, "walk", "walks") +
                             " found no sentence end within " +
                             count(plan.walk.max_steps, "step", "steps"));
  add(failures.copied,
      "repeated more than " + count(plan.walk.max_copy, "word", "words") + " of the text");
  return line;
}

std::string refusal_line(const Plan& plan, std::size_t order, bool loaded) {
  const std::string of = loaded ? "the chain" : "the text";
  switch (plan.refusal) {
    case Refusal::none:
      return {};
    case Refusal::too_few_words:
      return order == 1 ? "no phrase: " + of + " has no words"
                        : "no phrase: " + of + " has fewer than " + count(order, "word", "words");
    case Refusal::not_in_text:
      return "no phrase: " + quoted_value(plan.word) + " is not a word of " + of;
    case Refusal::no_run:
      return "no phrase: no run of " + count(order, "word", "words") + " of " + of +
             " begins with " + quoted_value(plan.word);
    case Refusal::no_sentence:
      return plan.word.empty() ? "no phrase: no sentence of " + of + " can begin a phrase"
                               : "no phrase: no sentence of " + of + " holds " +
                                     quoted_value(plan.word) + " where a phrase can take it";
    case Refusal::start_words:
      return "--start takes 1 to " + count(order, "word", "words") + ", not " +
             quoted_value(plan.word);
    case Refusal::through_word:
      return "--through takes one word, not " + quoted_value(plan.word);
    case Refusal::no_reverse:
      return "--through needs the text: a saved chain cannot be walked backwards";
    case Refusal::start_and_through:
      return "--start and --through cannot go together";
    case Refusal::bounds:
      return "the fewest steps are more than the most";
    case Refusal::max_copy:
      return plan.word.empty() ? "--max-copy needs the chain's copy index"
                               : "the chain's copy index is for --max-copy " + plan.word;
  }
  return {};
}

bool refusal_is_usage(Refusal refusal) {
  return refusal == Refusal::start_words || refusal == Refusal::through_word ||
         refusal == Refusal::no_reverse || refusal == Refusal::start_and_through ||
         refusal == Refusal::bounds || refusal == Refusal::max_copy;
}

}  // namespace zorvend::cli
