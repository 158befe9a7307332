// Cutting text: a large text cut into pieces for threads of their own, each
// starting right after a byte that ends a word whatever stands around it.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "chain/chain.h"
#include "chain/words.h"

namespace zorvend {
namespace {

// Whether a piece may start right after the byte `c`: after a byte that
// ends a word whatever comes before it and after it.
bool ends_word(char c, WordRule rule) {
  if (rule == WordRule::space) return c == ' ';
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The end of the `k`-th word of `text` from `from` on (k >= 1), or the end
// of the text when fewer words follow. Reads a window that doubles until it
// holds the k-th word whole.
std::size_t end_of_words(std::string_view text, std::size_t from, std::size_t k, WordRule rule) {
  for (std::size_t window = 256;; window *= 2) {
    const std::size_t to = text.size() - from <= window ? text.size() : from + window;
    std::size_t seen = 0, end = to;
    detail::each_word(text.substr(from, to - from), rule, [&](std::string_view word) {
      if (++seen == k) end = static_cast<std::size_t>(word.data() + word.size() - text.data());
    });
    if (to == text.size()) return seen >= k ? end : to;
    if (seen > k) return end;  // a word starts after it: the k-th is whole
  }
}

}  // namespace

std::vector<std::string_view> detail::cut_pieces(std::string_view text, std::size_t run,
                                                 std::size_t pieces, WordRule rule) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < pieces; ++i) {
    std::size_t at = std::max(text.size() / pieces * i, starts.back());
    while (at < text.size() && !ends_word(text[at], rule)) ++at;
    if (at >= text.size()) break;
    starts.push_back(at + 1);
  }
  std::vector<std::string_view> views;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t end = text.size();
    if (i + 1 < starts.size()) {
      end = run == 1 ? starts[i + 1] - 1 : end_of_words(text, starts[i + 1], run - 1, rule);
    }
    views.push_back(text.substr(starts[i], end - starts[i]));
  }
  return views;
}

}  // namespace zorvend
