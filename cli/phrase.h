// One phrase of zorvend-say, made as the window's Generate makes one.
//
//   zorvend::Draw draw = zorvend::seeded_source(7);
//   auto text = zorvend::cli::phrase(zorvend::gen("a b a"), {5, 10}, 100, draw);

#ifndef ZORVEND_CLI_PHRASE_H_
#define ZORVEND_CLI_PHRASE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "chain/chain.h"
#include "cli/options.h"

namespace zorvend::cli {

// Draws a step count from `steps`, walks `chain` that many steps with `say`
// and returns `norm` of the words. A walk that is abandoned is tried again,
// each try with a fresh step count, up to `tries` walks in all; nothing when
// every one is abandoned.
std::optional<std::string> phrase(const Chain& chain, Steps steps, std::uint64_t tries,
                                  const Draw& draw);

}  // namespace zorvend::cli

#endif  // ZORVEND_CLI_PHRASE_H_
