// The chain and the walk in their plain, slow form, read straight off the
// rules: entries found by scanning, successors by `waw`, `find` and
// `calcprob`. Tests and fuzzers check the fast forms against these.

#ifndef ZORVEND_TESTS_REFERENCE_H_
#define ZORVEND_TESTS_REFERENCE_H_

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chain/chain.h"

namespace zorvend::reference {

// A chain written out with words in place of entry positions.
struct Entry {
  std::string word;
  std::vector<std::pair<std::string, int>> successors;
  bool operator==(const Entry&) const = default;
};
using Plain = std::vector<Entry>;

// `chain` with each successor's entry position replaced by its word.
inline Plain plain(const Chain& chain) {
  Plain out;
  for (const auto& part : chain) {
    Entry entry{part._word, {}};
    for (const auto& s : part.successors)
      entry.successors.emplace_back(chain[s.entry]._word, s.prob);
    out.push_back(std::move(entry));
  }
  return out;
}

// The chain of `text`, entry by entry, as the plain steps build it.
inline Plain gen(std::string_view text) {
  const auto words = detail::split(text);
  Plain chain;
  for (const auto word : words) {
    const bool known =
        std::any_of(chain.begin(), chain.end(), [&](const Entry& e) { return e.word == word; });
    if (known) continue;
    Entry entry{std::string(word), {}};
    auto probs = detail::calcprob(detail::waw(word, words));
    if (!probs.empty()) std::rotate(probs.begin(), probs.end() - 1, probs.end());
    for (const auto& [next, prob] : probs) {
      const bool placed = std::any_of(entry.successors.begin(), entry.successors.end(),
                                      [&n = next](const auto& s) { return s.first == n; });
      if (!placed) entry.successors.emplace_back(std::string(next), prob);
    }
    chain.push_back(std::move(entry));
  }
  return chain;
}

// The pick over an entry's percentages, drawing again until a band takes the draw.
inline std::optional<std::size_t> choice(const Entry& entry, const Draw& draw) {
  int total = 0;
  for (const auto& s : entry.successors) total += s.second;
  if (entry.successors.empty() || total == 0 || total == 1) return std::nullopt;
  for (;;) {
    const auto r = static_cast<int>(draw(1, 100));
    int t = 0;
    for (std::size_t d = 0; d < entry.successors.size(); ++d) {
      if (r < t + entry.successors[d].second) return d;
      t += entry.successors[d].second;
    }
  }
}

// The walk that finds each next entry by scanning the chain from its start.
inline std::optional<std::vector<std::string>> say(const Plain& chain, std::size_t length,
                                                   const Draw& draw) {
  const Entry* entry = &chain[draw(0, chain.size() - 1)];
  std::vector<std::string> words{entry->word};
  for (std::size_t step = 0; step < length; ++step) {
    const auto picked = choice(*entry, draw);
    if (!picked) return std::nullopt;
    const auto& next = entry->successors[*picked].first;
    entry =
        &*std::find_if(chain.begin(), chain.end(), [&](const Entry& e) { return e.word == next; });
    words.push_back(entry->word);
  }
  return words;
}

}  // namespace zorvend::reference

#endif  // ZORVEND_TESTS_REFERENCE_H_
