#include "cli/phrase.h"

namespace zorvend::cli {

std::optional<std::string> phrase(const Chain& chain, Steps steps, std::uint64_t tries,
                                  const Draw& draw) {
  for (std::uint64_t t = 0; t < tries; ++t) {
    const std::size_t length = draw(steps.min, steps.max);
    if (const auto words = say(chain, length, draw)) return norm(*words);
  }
  return std::nullopt;
}

}  // namespace zorvend::cli
