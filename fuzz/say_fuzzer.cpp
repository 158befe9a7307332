// Walks the chain of a text from the input with draws from the input, and
// checks the walk against the scanning walk of the plain chain and `norm`
// against a plain join.
//
// Input: byte 0 is the step count; bytes 1 and 2 the text's size (little
// endian, cut to what is there); then the text; the rest feeds the draws.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/chain.h"
#include "fuzz/check.h"
#include "tests/reference.h"

namespace zorvend {
namespace {

// One call of a draw source: the range asked for and the value given.
struct Call {
  std::size_t lo, hi, value;
  bool operator==(const Call&) const = default;
};

// Draws from `bytes`: one byte per draw over at most 256 values, else up to
// eight. Once the bytes run out every draw is `lo`: draw 1 lands on every
// entry that `choice` can leave, so a walk of `length` steps needs at most
// `length` + 1 of those. Logs each call to `calls`.
Draw draw_from(std::string_view bytes, std::size_t length, std::vector<Call>& calls) {
  return [bytes, length, &calls, at = std::size_t{0}, spare = std::size_t{0}](
             std::size_t lo, std::size_t hi) mutable {
    std::size_t value = lo;
    if (at == bytes.size()) {
      check(++spare <= length + 1, "choice: draw 1 does not land, the walk would never end");
    } else {
      const std::size_t span = hi - lo;  // one fewer than the number of values
      std::size_t raw = 0;
      std::size_t taken = 0;
      do {
        raw |= std::size_t{static_cast<unsigned char>(bytes[at++])} << (8 * taken++);
      } while (taken < sizeof raw && span >> (8 * taken) != 0 && at < bytes.size());
      value = span == SIZE_MAX ? raw : lo + raw % (span + 1);
    }
    calls.push_back({lo, hi, value});
    return value;
  };
}

bool special(char c) { return c == '\'' || c == '[' || c == ']' || c == ','; }

// `words` joined with single spaces, the four special characters deleted.
std::string joined(const auto& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  std::erase_if(text, special);
  return text;
}

}  // namespace
}  // namespace zorvend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvend;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t length = size > 0 ? static_cast<unsigned char>(input[0]) : 0;
  std::size_t text_size = 0;
  if (size > 1) text_size = static_cast<unsigned char>(input[1]);
  if (size > 2) text_size |= std::size_t{static_cast<unsigned char>(input[2])} << 8;
  const std::string_view rest = input.substr(std::min<std::size_t>(size, 3));
  const std::string_view text = rest.substr(0, std::min(text_size, rest.size()));
  const std::string_view draws = rest.substr(text.size());

  // `norm` of the text's own words gives back the text without the four characters.
  check(norm(detail::split(text)) == joined(std::vector{text}), "norm: split text not given back");

  const Chain chain = gen(text);
  std::vector<Call> calls;
  std::vector<Call> expected_calls;
  const auto words = say(chain, length, draw_from(draws, length, calls));
  const auto expected =
      reference::say(reference::plain(chain), length, draw_from(draws, length, expected_calls));

  check(words.has_value() == expected.has_value(),
        "say: abandons where the scanning walk does not, or the other way");
  check(calls == expected_calls, "say: draws differ from the scanning walk's");
  check(!calls.empty() && calls[0].lo == 0 && calls[0].hi == chain.size() - 1,
        "say: the start is not drawn first, over every entry");
  for (std::size_t i = 1; i < calls.size(); ++i) {
    check(calls[i].lo == 1 && calls[i].hi == 100, "choice: draw not from 1 to 100");
  }
  if (!words) return 0;
  check(words->size() == length + 1, "say: not one word more than the step count");
  check(std::equal(words->begin(), words->end(), expected->begin(), expected->end()),
        "say: words differ from the scanning walk's");

  // Each word views its entry's own text (an empty word's place may be the
  // next entry's too); neighbours are a link that has a band.
  std::map<std::pair<const char*, std::size_t>, std::uint32_t> entry_of;
  for (std::size_t e = 0; e < chain.size(); ++e) {
    const std::string_view word = chain[e]._word;
    entry_of.emplace(std::pair(word.data(), word.size()), static_cast<std::uint32_t>(e));
  }
  std::vector<std::uint32_t> visited;
  for (const auto word : *words) {
    const auto it = entry_of.find(std::pair(word.data(), word.size()));
    check(it != entry_of.end(), "say: a word does not view its entry's text");
    visited.push_back(it->second);
  }
  for (std::size_t k = 1; k < visited.size(); ++k) {
    const Successors successors = chain[visited[k - 1]].successors;
    const auto link = std::find_if(successors.begin(), successors.end(),
                                   [&](const Successor& s) { return s.entry == visited[k]; });
    check(link != successors.end(), "say: neighbouring words are not a link of the chain");
    // Draws start at 1, so the first successor's band is one short of its percentage.
    check((*link).prob > (link == successors.begin() ? 1 : 0),
          "say: picked a successor without a band");
  }

  // The same draws on the chain of two-word runs walk as the plain one does.
  {
    const Chain runs = gen(text, 2);
    std::vector<Call> run_calls, expected_run_calls;
    const auto run_words = say(runs, length, draw_from(draws, length, run_calls));
    const auto expected_run_words = reference::say(reference::plain(runs), length,
                                                   draw_from(draws, length, expected_run_calls));
    check(run_calls == expected_run_calls, "say: runs of two words draw unlike the plain walk");
    check(run_words.has_value() == expected_run_words.has_value() &&
              (!run_words || std::equal(run_words->begin(), run_words->end(),
                                        expected_run_words->begin(), expected_run_words->end())),
          "say: runs of two words walk unlike the plain walk");
  }

  const std::string result = norm(*words);
  check(std::none_of(result.begin(), result.end(), special), "norm: a ' [ ] or , is left");
  check(result == joined(*words), "norm: not the words joined with the four characters deleted");
  return 0;
}
