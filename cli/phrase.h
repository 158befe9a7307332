// One phrase of zorvend-say, made as the window's Generate makes one unless
// conditions are asked, and the lines that say why none could be made.
//
//   const zorvend::Chains chains{zorvend::gen("a b a"), {}, {}};
//   const zorvend::Plan plan = zorvend::plan_walk(chains, {});
//   zorvend::Draw draw = zorvend::seeded_source(7);
//   const auto made = zorvend::cli::phrase(chains, plan, draw);

#ifndef ZORVEND_CLI_PHRASE_H_
#define ZORVEND_CLI_PHRASE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "chain/chain.h"
#include "chain/walk.h"

namespace zorvend::cli {

// A phrase's text, or none and why.
struct Made {
  std::optional<std::string> text;
  Failures failures;
};

// `walk` of `plan` over `chains`, its words made the result text with `norm`.
// Without conditions each try draws a step count and walks it with `say`'s
// draws, as the window does.
Made phrase(const Chains& chains, const Plan& plan, const Draw& draw);

// The line (without the program's name) that says why `plan.walk.tries`
// walks gave no phrase, with the count of each way they failed.
std::string failure_line(const Plan& plan, const Failures& failures);

// The line that says why `plan`, refused, cannot give a phrase, for a chain
// of order `order`, which speaks of the chain when it was `loaded` from a
// file and else of its text; and whether the refusal is a wrong option
// (status 2) rather than the text's (status 1).
std::string refusal_line(const Plan& plan, std::size_t order, bool loaded);
bool refusal_is_usage(Refusal refusal);

}  // namespace zorvend::cli

#endif  // ZORVEND_CLI_PHRASE_H_
