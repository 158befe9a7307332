// The chain and the walk in their plain, slow form, read straight off the
// rules: the text cut by a loop of its own, entries found by scanning,
// successors through `waw`, percentages worked in double precision.
// Tests and fuzzers check the fast forms against these.

#ifndef ZORVEND_TESTS_REFERENCE_H_
#define ZORVEND_TESTS_REFERENCE_H_

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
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
  for (const ChainPart part : chain) {
    Entry entry{std::string(part._word), {}};
    for (const Successor s : part.successors)
      entry.successors.emplace_back(std::string(chain[s.entry]._word), s.prob);
    out.push_back(std::move(entry));
  }
  return out;
}

// The words of `text`: a cut at each space, character by character.
inline std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> words(1);
  for (const char c : text) {
    if (c == ' ') {
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  return words;
}

// The white space of the blank rule, as UTF-8.
inline constexpr std::string_view kBlanks[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// The length of the white space character that `text` begins with, or 0.
inline std::size_t blank_at(std::string_view text) {
  if (text.empty() || (text[0] > ' ' && text[0] < 0x7f)) return 0;  // printable ASCII: none
  for (const auto b : kBlanks) {
    if (text.starts_with(b)) return b.size();
  }
  return 0;
}

// The words of `text` under the blank rule: at each place, a character of
// white space ends the word before it, any other byte joins the word.
inline std::vector<std::string> split_blank(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t blank = blank_at(text.substr(at))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      at += blank;
    } else {
      word += text[at++];
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

inline std::vector<std::string> split(std::string_view text, WordRule rule) {
  return rule == WordRule::blank ? split_blank(text) : split(text);
}

// 100 / total * count in double precision, rounded half to even.
inline int percent(std::size_t total, std::size_t count) {
  return static_cast<int>(
      std::nearbyint(100.0 / static_cast<double>(total) * static_cast<double>(count)));
}

// The runs of `order` consecutive words of `text`, joined by single spaces.
inline std::vector<std::string> runs(std::string_view text, std::size_t order,
                                     WordRule rule = WordRule::space) {
  const auto words = split(text, rule);
  std::vector<std::string> out;
  for (std::size_t p = 0; p + order <= words.size(); ++p) {
    std::string run = words[p];
    for (std::size_t k = 1; k < order; ++k) run += ' ' + words[p + k];
    out.push_back(std::move(run));
  }
  return out;
}

// The chain of order `order` of `text`, entry by entry, as the plain steps build it.
inline Plain gen(std::string_view text, std::size_t order = 1, WordRule rule = WordRule::space) {
  const auto owned = runs(text, order, rule);
  const std::vector<std::string_view> list(owned.begin(), owned.end());
  Plain chain;
  for (const auto run : list) {
    const bool known =
        std::any_of(chain.begin(), chain.end(), [&](const Entry& e) { return e.word == run; });
    if (known) continue;
    Entry entry{std::string(run), {}};
    const auto next = detail::waw(run, list);
    std::vector<std::pair<std::string_view, int>> probs;
    for (const auto word : next) {
      const auto c = static_cast<std::size_t>(std::count(next.begin(), next.end(), word));
      probs.emplace_back(word, percent(next.size(), c));
    }
    if (!probs.empty()) std::rotate(probs.begin(), probs.end() - 1, probs.end());
    for (const auto& [word, prob] : probs) {
      const bool placed = std::any_of(entry.successors.begin(), entry.successors.end(),
                                      [&w = word](const auto& s) { return s.first == w; });
      if (!placed) entry.successors.emplace_back(std::string(word), prob);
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

// The walk that finds each next entry by scanning the chain from its start:
// the start run's words, then the last word of each run stepped to.
inline std::optional<std::vector<std::string>> say(const Plain& chain, std::size_t length,
                                                   const Draw& draw) {
  if (chain.empty()) return std::nullopt;
  const Entry* entry = &chain[draw(0, chain.size() - 1)];
  std::vector<std::string> words = split(entry->word);
  for (std::size_t step = 0; step < length; ++step) {
    const auto picked = choice(*entry, draw);
    if (!picked) return std::nullopt;
    const auto& next = entry->successors[*picked].first;
    entry =
        &*std::find_if(chain.begin(), chain.end(), [&](const Entry& e) { return e.word == next; });
    words.push_back(split(entry->word).back());
  }
  return words;
}

}  // namespace zorvend::reference

#endif  // ZORVEND_TESTS_REFERENCE_H_
