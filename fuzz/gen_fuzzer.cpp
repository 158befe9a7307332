// Builds the chain of arbitrary bytes and checks what every chain must hold,
// in linear time; on short inputs also that it is exactly the plain chain,
// and the chains of runs of several words the plain chains of runs.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chain/chain.h"
#include "fuzz/check.h"
#include "tests/reference.h"

namespace zorvend {
namespace {

// The plain construction is quadratic in the number of words.
constexpr std::size_t kReferenceBytes = 4096;

// `words` joined with single spaces must give back `text`, and no word holds a space.
void check_split(std::string_view text, const std::vector<std::string_view>& words) {
  check(!words.empty(), "split: no words");
  std::size_t at = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      check(at < text.size() && text[at] == ' ', "split: words not cut at a space");
      ++at;
    }
    check(words[i].find(' ') == std::string_view::npos, "split: a word holds a space");
    check(words[i].size() <= text.size() - at && text.substr(at, words[i].size()) == words[i],
          "split: a word is not the text at its place");
    at += words[i].size();
  }
  check(at == text.size(), "split: words do not reach the end of the text");
}

}  // namespace
}  // namespace zorvend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvend;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Chain chain = gen(text);
  const auto words = detail::split(text);
  check_split(text, words);

  // One entry per distinct word, in the order of the words' first occurrence.
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<std::uint32_t> ids;  // the entry of each word of the text
  ids.reserve(words.size());
  for (const auto word : words) {
    const auto [it, inserted] = index.try_emplace(word, static_cast<std::uint32_t>(index.size()));
    if (inserted) {
      check(it->second < chain.size() && chain[it->second]._word == word,
            "gen: entries are not the distinct words in first-occurrence order");
    }
    ids.push_back(it->second);
  }
  check(chain.size() == index.size(), "gen: more entries than distinct words");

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
    const auto& successors = chain[w].successors;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
      if (count[occurrences[i]]++ == 0) {
        first[occurrences[i]] = i;
        ++distinct;
      }
    }
    check(successors.size() == distinct, "gen: successor count is not the distinct next words");
    for (std::size_t j = 0; j < successors.size(); ++j) {
      const Successor s = successors[j];
      check(s.entry < chain.size(), "gen: successor entry out of range");
      check(count[s.entry] > 0, "gen: successor word never followed the entry's word");
      check(!placed[s.entry], "gen: successor word twice in one entry");
      placed[s.entry] = true;
      check(s.prob >= 0 && s.prob <= 100, "gen: percentage outside 0 to 100");
      // (100 / m) * c in double, division first, rounded half to even.
      const double share =
          100.0 / static_cast<double>(occurrences.size()) * static_cast<double>(count[s.entry]);
      check(s.prob == static_cast<int>(std::nearbyint(share)),
            "gen: percentage is not the word's share of the next words");
      if (j == 0) {
        check(s.entry == occurrences.back(), "gen: first successor is not the last next word");
      } else if (j >= 2) {
        check(first[successors[j - 1].entry] < first[s.entry],
              "gen: successors after the first are not in first-occurrence order");
      }
    }
    for (const auto o : occurrences) {
      count[o] = 0;
      placed[o] = false;
    }
  }

  if (size <= kReferenceBytes) {
    check(reference::plain(chain) == reference::gen(text), "gen: differs from the plain chain");
    // Runs of several words, on shorter texts still: the plain chain of runs
    // compares strings of up to eight words.
    if (size <= kReferenceBytes / 4) {
      for (const std::size_t order : {2u, 3u, 8u}) {
        check(reference::plain(gen(text, order)) == reference::gen(text, order),
              "gen: differs from the plain chain of runs");
      }
    }
  }
  return 0;
}
