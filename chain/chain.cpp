#include "chain/chain.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/access.h"

namespace zorvend {

Chain::Chain(const std::vector<Entry>& entries, std::size_t order) : order_(order), by_hand_(true) {
  if (order == 0) throw std::invalid_argument("Chain: the order must be 1 or more");
  if (entries.size() > detail::kMaxIndex) throw std::length_error("Chain: too many entries");
  for (const auto& entry : entries) {
    words_.insert(words_.end(), entry.word.begin(), entry.word.end());
    word_end_.push_back(words_.size());
    for (const auto& s : entry.successors) {
      if (s.entry >= entries.size())
        throw std::invalid_argument("Chain: a successor names no entry");
      if (s.prob < 0 || s.prob > 100)
        throw std::invalid_argument("Chain: a percentage beyond 0 to 100");
      ChainAccess::add_successor(*this, s.entry, s.prob);
    }
    ChainAccess::end_entry(*this);
  }
  derive();
}

void Chain::derive() {
  total_.clear();
  total_.reserve(size());
  band_.assign(1, 0);
  band_.reserve(size() + 1);
  band_end_.clear();
  band_pos_.clear();
  for (std::size_t e = 0; e + 1 < first_.size(); ++e) derive_entry(e);
}

void Chain::derive_entry(std::size_t e) {
  const std::uint32_t first = first_[e], last = first_[e + 1];
  total_.push_back(detail::total_and_bands(prob_.data() + first, last - first,
                                           [this](std::uint8_t end, std::uint32_t d) {
                                             band_end_.push_back(end);
                                             band_pos_.push_back(d);
                                           }));
  if (band_end_.size() > detail::kMaxIndex) throw std::length_error("Chain: too many bands");
  band_.push_back(static_cast<std::uint32_t>(band_end_.size()));
}

ChainPart Chain::operator[](std::size_t i) const {
  ChainPart part{ChainAccess::word(*this, i), {}};
  Successors& s = part.successors;
  const std::uint32_t first = first_[i];
  s.entry_ = next_.data() + first;
  s.prob_ = prob_.data() + first;
  s.size_ = first_[i + 1] - first;
  s.total_ = total_[i];
  s.bands_ = band_[i + 1] - band_[i];
  s.band_end_ = band_end_.data() + band_[i];
  s.band_pos_ = band_pos_.data() + band_[i];
  return part;
}

std::optional<std::size_t> choice(const ChainPart& part, const Draw& draw) {
  return ChainAccess::pick(part.successors, draw);
}

std::optional<Words> say(const Chain& chain, std::size_t length, const Draw& draw) {
  if (chain.empty()) return std::nullopt;
  Words words;
  // The order only as a hint: a chain made by hand may name any order,
  // whatever its words hold.
  words.reserve(std::min<std::size_t>(length, 63) + std::min<std::size_t>(chain.order(), 64));
  std::size_t e = draw(0, chain.size() - 1);
  // The start run's words, then the last word of each run stepped to.
  if (chain.order() == 1) {
    words.push_back(ChainAccess::word(chain, e));
  } else {
    detail::each_word(ChainAccess::word(chain, e), [&](std::string_view w) { words.push_back(w); });
  }
  for (std::size_t step = 0; step < length; ++step) {
    const auto picked = ChainAccess::pick(chain, e, draw);
    if (!picked) return std::nullopt;
    e = ChainAccess::next(chain, e, *picked);
    const std::string_view run = ChainAccess::word(chain, e);
    words.push_back(chain.order() == 1 ? run : run.substr(run.rfind(' ') + 1));
  }
  return words;
}

std::string norm(const Words& words) {
  // Every byte is written and the end moved past those that stay: no branch
  // on the bytes themselves.
  static constexpr auto kStays = [] {
    std::array<std::uint8_t, 256> stays{};
    stays.fill(1);
    for (const unsigned char c : {'\'', '[', ']', ','}) stays[c] = 0;
    return stays;
  }();
  std::size_t size = words.empty() ? 0 : words.size() - 1;
  for (const auto word : words) size += word.size();
  std::string text(size, '\0');
  char* out = text.data();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) *out++ = ' ';
    for (const char c : words[i]) {
      *out = c;
      out += kStays[static_cast<unsigned char>(c)];
    }
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}
namespace detail {

std::vector<std::string_view> split(std::string_view text) { return split(text, WordRule::space); }

std::vector<std::string_view> split(std::string_view text, WordRule rule) {
  std::vector<std::string_view> words;
  each_word(text, rule, [&](std::string_view word) { words.push_back(word); });
  return words;
}

std::ptrdiff_t find(const std::vector<std::string_view>& list, std::string_view item,
                    std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t p = 0; p < list.size(); ++p) {
    if (list[p] == item && ++seen == n) return static_cast<std::ptrdiff_t>(p);
  }
  return -1;
}

std::vector<std::string_view> waw(std::string_view word,
                                  const std::vector<std::string_view>& list) {
  std::vector<std::string_view> occurrences;
  const auto c = static_cast<std::size_t>(std::count(list.begin(), list.end(), word));
  for (std::size_t k = 1; k <= c; ++k) {
    const auto p = static_cast<std::size_t>(find(list, word, k));
    if (p + 1 < list.size()) occurrences.push_back(list[p + 1]);
  }
  return occurrences;
}

std::vector<std::pair<std::string_view, int>> calcprob(
    const std::vector<std::string_view>& occurrences) {
  std::vector<std::pair<std::string_view, int>> probs;
  probs.reserve(occurrences.size());
  for (const auto word : occurrences) {
    const auto c =
        static_cast<std::size_t>(std::count(occurrences.begin(), occurrences.end(), word));
    probs.emplace_back(word, percent(occurrences.size(), c));
  }
  return probs;
}

}  // namespace detail

}  // namespace zorvend
