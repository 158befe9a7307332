// The rules every chain of a text keeps, checked in linear time, for texts
// too long for the plain chain of tests/reference.h: the fuzzer's on any
// bytes, and the tests' on large texts.

#ifndef ZORVEND_TESTS_RULES_H_
#define ZORVEND_TESTS_RULES_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chain/chain.h"
#include "tests/reference.h"

namespace zorvend::rules {

// The first rule of the split that `words` breaks, or nullptr: joined with
// single spaces they give back `text`, and no word holds a space.
inline const char* broken_split(std::string_view text, const std::vector<std::string_view>& words) {
  if (words.empty()) return "split: no words";
  std::size_t at = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      if (!(at < text.size() && text[at] == ' ')) return "split: words not cut at a space";
      ++at;
    }
    if (words[i].find(' ') != std::string_view::npos) return "split: a word holds a space";
    if (!(words[i].size() <= text.size() - at && text.substr(at, words[i].size()) == words[i]))
      return "split: a word is not the text at its place";
    at += words[i].size();
  }
  if (at != text.size()) return "split: words do not reach the end of the text";
  return nullptr;
}

// The first rule of the blank split that `words` breaks, or nullptr: each is
// the text at its place, not empty and without white space, and only white
// space stands between them and around them.
inline const char* broken_blank_split(std::string_view text,
                                      const std::vector<std::string_view>& words) {
  std::size_t at = 0;
  const auto white_up_to = [&](std::size_t end) {
    while (at < end) {
      const std::size_t blank = reference::blank_at(text.substr(at));
      if (blank == 0) return false;
      at += blank;
    }
    return at == end;
  };
  for (const auto word : words) {
    if (word.empty()) return "split: an empty word under the blank rule";
    const auto start = static_cast<std::size_t>(word.data() - text.data());
    if (word.data() < text.data() || start < at || word.size() > text.size() - start)
      return "split: a word is not the text at its place";
    if (!white_up_to(start)) return "split: not white space alone between words";
    for (; at < start + word.size(); ++at) {
      if (reference::blank_at(text.substr(at, start + word.size() - at)) != 0)
        return "split: a word holds white space";
    }
  }
  if (!white_up_to(text.size())) return "split: not white space alone after the last word";
  return nullptr;
}

// The first rule that `chain`, made from `text` by its rule at order 1,
// breaks, or nullptr.
inline const char* broken(std::string_view text, const Chain& chain) {
  const auto words = detail::split(text, chain.rule());
  if (const char* rule = chain.rule() == WordRule::blank ? broken_blank_split(text, words)
                                                         : broken_split(text, words))
    return rule;

  // One entry per distinct word, in the order of the words' first occurrence.
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<std::uint32_t> ids;  // the entry of each word of the text
  ids.reserve(words.size());
  for (const auto word : words) {
    const auto [it, inserted] = index.try_emplace(word, static_cast<std::uint32_t>(index.size()));
    if (inserted) {
      if (!(it->second < chain.size() && chain[it->second]._word == word))
        return "gen: entries are not the distinct words in first-occurrence order";
    }
    ids.push_back(it->second);
  }
  if (chain.size() != index.size()) return "gen: more entries than distinct words";

  // The next-word occurrences of each entry, in text order.
  std::vector<std::vector<std::uint32_t>> next(chain.size());
  for (std::size_t p = 0; p + 1 < ids.size(); ++p) next[ids[p]].push_back(ids[p + 1]);

  // Each entry: exactly its distinct next words, each once with its percentage,
  // the last occurrence's word first and the rest by first occurrence.
  std::vector<std::size_t> count(chain.size(), 0);
  std::vector<std::size_t> first(chain.size(), 0);  // first place in the occurrence list
  std::vector<bool> placed(chain.size(), false);
  for (std::size_t w = 0; w < chain.size(); ++w) {
    const auto& occurrences = next[w];
    const Successors successors = chain[w].successors;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
      if (count[occurrences[i]]++ == 0) {
        first[occurrences[i]] = i;
        ++distinct;
      }
    }
    if (successors.size() != distinct) return "gen: successor count is not the distinct next words";
    for (std::size_t j = 0; j < successors.size(); ++j) {
      const Successor s = successors[j];
      if (s.entry >= chain.size()) return "gen: successor entry out of range";
      if (count[s.entry] == 0) return "gen: successor word never followed the entry's word";
      if (placed[s.entry]) return "gen: successor word twice in one entry";
      placed[s.entry] = true;
      if (!(s.prob >= 0 && s.prob <= 100)) return "gen: percentage outside 0 to 100";
      // (100 / m) * c in double, division first, rounded half to even.
      const double share =
          100.0 / static_cast<double>(occurrences.size()) * static_cast<double>(count[s.entry]);
      if (s.prob != static_cast<int>(std::nearbyint(share)))
        return "gen: percentage is not the word's share of the next words";
      if (j == 0) {
        if (s.entry != occurrences.back()) return "gen: first successor is not the last next word";
      } else if (j >= 2) {
        if (first[successors[j - 1].entry] >= first[s.entry])
          return "gen: successors after the first are not in first-occurrence order";
      }
    }
    for (const auto o : occurrences) {
      count[o] = 0;
      placed[o] = false;
    }
  }
  return nullptr;
}

}  // namespace zorvend::rules

#endif  // ZORVEND_TESTS_RULES_H_
