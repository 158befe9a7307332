#include "chain/chain.h"

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>

#include <boost/unordered/unordered_flat_map.hpp>

namespace zorvend {
namespace {

// Entry positions are 32-bit to halve the successor lists; a text would need
// more than 8 GiB to hold that many distinct words.
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max();

// Cuts `text` at every space, calling `take(word)` for each word in order.
template <class Take>
void each_word(std::string_view text, Take take) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t space = text.find(' ', begin);
    if (space == std::string_view::npos) {
      take(text.substr(begin));
      return;
    }
    take(text.substr(begin, space - begin));
    begin = space + 1;
  }
}

// `v` rounded to the nearest integer, halves to even, for 0 <= v < 2^52: adding
// 2^52 leaves no fraction bits, so the sum is rounded as nearbyint would round
// it, without a library call per successor.
int half_to_even(double v) { return static_cast<int>((v + 0x1p52) - 0x1p52); }

}  // namespace

Chain gen(std::string_view text) {
  // Pass 1: the entry of every word in text order, interning words on first
  // sight. The new words are kept as views, so that the chain is made once at
  // its final size and never moved while growing.
  std::vector<std::uint32_t> ids;
  ids.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1);
  std::vector<std::string_view> words;
  {
    boost::unordered_flat_map<std::string_view, std::uint32_t> index;
    each_word(text, [&](std::string_view word) {
      const auto [it, inserted] = index.try_emplace(word, static_cast<std::uint32_t>(words.size()));
      if (inserted) {
        if (words.size() == kMaxEntries) throw std::length_error("gen: too many distinct words");
        words.push_back(word);
      }
      ids.push_back(it->second);
    });
  }
  const std::size_t entries = words.size();
  Chain chain;
  chain.reserve(entries);
  for (const auto word : words) chain.push_back({std::string(word), {}});
  std::vector<std::string_view>().swap(words);

  // Pass 2: group the next-word occurrences by word, text order kept within a
  // word (a counting sort). Word w's occurrences end up in next[ends[w-1], ends[w]).
  // Counted here, not while interning: the increments slowed pass 1's loop by
  // more than this pass costs. Both loops jump about `ends` (and `next`) by
  // word, a cache miss nearly every step on large texts, so the slots a few
  // words ahead are fetched early.
  constexpr std::size_t kAhead = 16;
  const std::size_t pairs = ids.size() - 1;
  std::vector<std::size_t> ends(entries + 1, 0);
  for (std::size_t p = 0; p < pairs; ++p) {
    if (p + kAhead < pairs) __builtin_prefetch(&ends[ids[p + kAhead] + 1], 1);
    ++ends[ids[p] + 1];
  }
  for (std::size_t w = 1; w <= entries; ++w) ends[w] += ends[w - 1];
  std::vector<std::uint32_t> next(pairs);
  for (std::size_t p = 0; p < pairs; ++p) {
    if (p + 2 * kAhead < pairs) __builtin_prefetch(&ends[ids[p + 2 * kAhead]], 1);
    if (p + kAhead < pairs) __builtin_prefetch(&next[ends[ids[p + kAhead]]], 1);
    next[ends[ids[p]]++] = ids[p + 1];
  }
  std::vector<std::uint32_t>().swap(ids);

  // Pass 3: each entry's successors. The successor order is the occurrence
  // list rotated by one (the last occurrence first), each word at its first place.
  std::vector<std::uint32_t> count(entries, 0);
  for (std::size_t w = 0; w < entries; ++w) {
    const std::uint32_t* first = next.data() + (w == 0 ? 0 : ends[w - 1]);
    const std::uint32_t* last = next.data() + ends[w];
    if (first == last) continue;
    std::size_t distinct = 0;
    for (const std::uint32_t* o = first; o != last; ++o) distinct += count[*o]++ == 0;
    auto& successors = chain[w].successors;
    successors.reserve(distinct);
    const auto total = static_cast<std::size_t>(last - first);
    const auto take = [&](std::uint32_t word) {
      if (count[word] == 0) return;  // already placed
      successors.push_back({word, detail::percent(total, count[word])});
      count[word] = 0;
    };
    take(last[-1]);
    for (const std::uint32_t* o = first; o != last - 1; ++o) take(*o);
  }
  return chain;
}

std::optional<std::size_t> choice(const ChainPart& part, const Draw& draw) {
  const auto& successors = part.successors;
  // No draw can land unless the percentages total at least 2; a prefix shows it.
  long long total = 0;
  for (std::size_t d = 0; d < successors.size() && total < 2; ++d) total += successors[d].prob;
  if (total < 2) return std::nullopt;

  // Common words have many thousands of successors, mostly at 0: whole blocks
  // whose bands all end at or below the draw are passed over by their sums,
  // which the compiler vectorises.
  constexpr std::size_t kBlock = 16;
  long long sum = -1;  // the whole total, once a draw has missed every band
  for (;;) {
    const auto r = static_cast<long long>(draw(1, 100));
    if (sum >= 0 && r >= sum) continue;  // would miss again
    long long t = 0;
    std::size_t d = 0;
    for (; d + kBlock <= successors.size(); d += kBlock) {
      long long block = 0;
      for (std::size_t i = 0; i < kBlock; ++i) block += successors[d + i].prob;
      if (r < t + block) break;
      t += block;
    }
    for (; d < successors.size(); ++d) {
      if (r < t + successors[d].prob) return d;
      t += successors[d].prob;
    }
    sum = t;
  }
}

std::optional<Words> say(const Chain& chain, std::size_t length, const Draw& draw) {
  if (chain.empty()) return std::nullopt;
  Words words;
  words.reserve(std::min<std::size_t>(length, 63) + 1);
  const ChainPart* part = &chain[draw(0, chain.size() - 1)];
  words.push_back(part->_word);
  for (std::size_t step = 0; step < length; ++step) {
    const auto picked = choice(*part, draw);
    if (!picked) return std::nullopt;
    part = &chain[part->successors[*picked].entry];
    words.push_back(part->_word);
  }
  return words;
}

std::string norm(const Words& words) {
  std::size_t size = words.empty() ? 0 : words.size() - 1;
  for (const auto word : words) size += word.size();
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    for (const char c : words[i]) {
      if (c != '\'' && c != '[' && c != ']' && c != ',') text += c;
    }
  }
  return text;
}

Draw random_source() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device(),
                     device(), device(), device(), device()};
  return [engine = std::mt19937_64(seed)](std::size_t lo, std::size_t hi) mutable {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(engine);
  };
}

namespace detail {

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> words;
  each_word(text, [&](std::string_view word) { words.push_back(word); });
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

int percent(std::size_t total, std::size_t count) {
  if (total == 0) return 0;
  // Division first, then the product, in double, then half to even: the
  // order shows, as 100 / 24 * 15 is 62.50000000000001 and gives 63.
  return half_to_even(100.0 / static_cast<double>(total) * static_cast<double>(count));
}

}  // namespace detail

}  // namespace zorvend
