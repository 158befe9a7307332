// The word chain: which words follow each word of a text, and how often, and
// short random phrases walked from it. No state, no user interface.
//
//   zorvend::Chain chain = zorvend::gen("a b a");
//   zorvend::Draw draw = zorvend::random_source();
//   // "a b a b a b" or "b a b a b a":
//   if (auto words = zorvend::say(chain, 5, draw)) show(zorvend::norm(*words));

#ifndef ZORVEND_CHAIN_CHAIN_H_
#define ZORVEND_CHAIN_CHAIN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvend {

namespace detail {

// An allocator whose vectors leave the elements that `resize` adds
// uninitialized, for the chain's arrays of plain numbers: room that is
// written whole anyway is not cleared first, and only the pages written
// become resident.
template <class T>
struct Uncleared : std::allocator<T> {
  Uncleared() = default;
  template <class U>
  Uncleared(const Uncleared<U>&) noexcept {}
  // Without values: default-initialized, which leaves a number as found.
  // With values, vectors construct as with std::allocator.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
};

// One of the chain's arrays (see Uncleared).
template <class T>
using Array = std::vector<T, Uncleared<T>>;

}  // namespace detail

// Read and build the arrays of chains; inside the library only.
struct ChainAccess;
struct ChainFile;

// A random source: a uniform integer from `lo` to `hi`, both included.
using Draw = std::function<std::size_t(std::size_t lo, std::size_t hi)>;

// One successor of an entry: the word that followed the entry's word, named by
// the position of that word's own entry in the chain (so each word's text is
// kept once), and its integer percentage from 0 to 100.
struct Successor {
  std::uint32_t entry;
  int prob;
  bool operator==(const Successor&) const = default;
};

// The successors of one entry, in the order the walk maps draws onto them. A
// view into the chain it came from, valid while that chain lives.
namespace detail {

// A random-access iterator over a `List` that gives its elements by value:
// the list and a position in it.
template <class List, class Value>
class ByValue {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  ByValue() = default;
  ByValue(const List* list, std::size_t i) : list_(list), i_(i) {}
  Value operator*() const { return (*list_)[i_]; }
  Value operator[](difference_type n) const { return (*list_)[i_ + static_cast<std::size_t>(n)]; }
  ByValue& operator++() { return ++i_, *this; }
  ByValue operator++(int) { return {list_, i_++}; }
  ByValue& operator--() { return --i_, *this; }
  ByValue operator--(int) { return {list_, i_--}; }
  ByValue& operator+=(difference_type n) { return i_ += static_cast<std::size_t>(n), *this; }
  ByValue& operator-=(difference_type n) { return i_ -= static_cast<std::size_t>(n), *this; }
  friend ByValue operator+(ByValue it, difference_type n) { return it += n; }
  friend ByValue operator+(difference_type n, ByValue it) { return it += n; }
  friend ByValue operator-(ByValue it, difference_type n) { return it -= n; }
  friend difference_type operator-(ByValue a, ByValue b) {
    return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
  }
  friend bool operator==(ByValue a, ByValue b) { return a.i_ == b.i_; }
  friend auto operator<=>(ByValue a, ByValue b) { return a.i_ <=> b.i_; }

 private:
  const List* list_ = nullptr;
  std::size_t i_ = 0;
};

}  // namespace detail

class Successors {
 public:
  using iterator = detail::ByValue<Successors, Successor>;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Successor operator[](std::size_t i) const { return {entry_[i], prob_[i]}; }
  iterator begin() const;
  iterator end() const;

 private:
  friend class Chain;
  friend struct ChainAccess;

  const std::uint32_t* entry_ = nullptr;
  const std::uint8_t* prob_ = nullptr;
  std::uint32_t size_ = 0;
  // What the pick needs: the percentage total (at most 101, which no draw
  // reaches), and for long lists the successors that some draw lands on.
  std::uint8_t total_ = 0;
  std::uint32_t bands_ = 0;
  const std::uint8_t* band_end_ = nullptr;
  const std::uint32_t* band_pos_ = nullptr;
};

inline Successors::iterator Successors::begin() const { return {this, 0}; }
inline Successors::iterator Successors::end() const { return {this, size()}; }

// One chain entry as the walk sees it: its word and its successors, both
// views into the chain they came from.
struct ChainPart {
  std::string_view _word;
  Successors successors;
};

// How a text is cut into words. `space`: at every U+0020 and nowhere else,
// empty words kept (the window's rule). `blank`: at every run of white space
// (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000, as UTF-8), no empty words; every other byte
// belongs to a word as it stands, invalid UTF-8 included.
enum class WordRule : std::uint8_t { space = 0, blank = 1 };

// One entry written out, for chains made by hand.
struct Entry {
  std::string word;
  std::vector<Successor> successors;
};

// An ordered list of entries, one per distinct word of a text in order of the
// words' first occurrence, held in a few flat arrays. Nothing changes a built
// chain; copies are independent.
//
// A chain of order K has one entry per distinct run of K consecutive words
// (its `_word` is those words joined by single spaces, as they stand in the
// text under the space rule); each successor is the run that starts one word
// later, and the word it adds is that run's last word. Order 1 is the plain
// chain.
class Chain {
 public:
  using iterator = detail::ByValue<Chain, ChainPart>;

  // An empty chain of order 1: `say` abandons every walk on it.
  Chain() = default;

  // The chain of `entries`, in that order, of order `order`. Throws
  // std::invalid_argument when a successor names no entry, a percentage is
  // outside 0 to 100, or `order` is 0.
  explicit Chain(const std::vector<Entry>& entries, std::size_t order = 1);

  std::size_t size() const { return total_.size(); }
  bool empty() const { return total_.empty(); }
  std::size_t order() const { return order_; }
  // The rule the chain's text was cut into words by.
  WordRule rule() const { return rule_; }

  // Entry `i` (below `size()`): its word and successors, viewing this chain.
  ChainPart operator[](std::size_t i) const;
  iterator begin() const;
  iterator end() const;

 private:
  friend struct ChainAccess;
  friend struct ChainFile;

  // Fills the pick tables from the successors: all of them, or the next
  // entry's, `e`, once the entries before it have theirs.
  void derive();
  void derive_entry(std::size_t e);

  std::size_t order_ = 1;
  WordRule rule_ = WordRule::space;
  // Made from entries written out, not from a text: such a chain keeps only
  // what the constructor asks of its entries.
  bool by_hand_ = false;
  // Every entry's word, in entry order; entry i's word ends at word_end_[i]
  // and starts where entry i - 1's ends.
  detail::Array<char> words_;
  detail::Array<std::uint64_t> word_end_;
  // Entry i's successors are [first_[i], first_[i + 1]) of next_ and prob_.
  detail::Array<std::uint32_t> first_{0};
  detail::Array<std::uint32_t> next_;
  detail::Array<std::uint8_t> prob_;
  // Derived from the above by derive(): each entry's percentage total (at
  // most 101), and for long successor lists the bands [band_[i], band_[i+1])
  // of band_end_ and band_pos_: the end of each band a draw can land in, and
  // the position of its successor.
  detail::Array<std::uint8_t> total_;
  detail::Array<std::uint32_t> band_{0};
  detail::Array<std::uint8_t> band_end_;
  detail::Array<std::uint32_t> band_pos_;
};

inline Chain::iterator Chain::begin() const { return {this, 0}; }
inline Chain::iterator Chain::end() const { return {this, size()}; }

// The visited words of a walk, viewing the `_word` texts of the chain walked.
using Words = std::vector<std::string_view>;

// The text the program's start-up chain is built from.
inline constexpr std::string_view kSampleText =
    "привет всем вы на канале тралми фосквей и всем привет вы соверма сво сво вы привет";

// Builds the chain of `text`, cut into words at every U+0020 and nowhere else
// (so "" is one empty word, and two spaces hold an empty word between them).
// A word's percentage among its successors is (100 / m) * c rounded half to
// even, for c of its m next-word occurrences; successors come in the order of
// those occurrences with the last one moved to the front, each word at its
// first place there. Linear in the size of `text`; every text is accepted.
// Throws std::bad_alloc when memory runs out, and std::length_error for more
// than 2^32 - 1 entries or successors in all (texts of more than 8 GiB).
Chain gen(std::string_view text);

// The chain of order `order` (1 or more) of `text`: the same rules over runs
// of `order` consecutive words. A text of fewer words gives an empty chain.
// Throws std::invalid_argument when `order` is 0.
Chain gen(std::string_view text, std::size_t order);

// The chain of order `order` of `text` cut into words by `rule`. With the
// blank rule a run of several words is its words joined by single spaces,
// whatever white space stood between them, and a text of white space alone
// has no words. `gen(text, order)` is `gen(text, order, WordRule::space)`.
// It and the two above build on `default_threads()` threads where the text
// is large.
Chain gen(std::string_view text, std::size_t order, WordRule rule);

// The same chains built on up to `threads` threads, each taking a piece of a
// large text (0: `default_threads()`); a small text takes one. The chain is
// the same for every number of threads.
Chain gen(std::string_view text, std::size_t order, std::size_t threads);
Chain gen(std::string_view text, std::size_t order, WordRule rule, std::size_t threads);

// The number of threads `gen` uses unless told: the cores this process may
// run on (at least 1).
std::size_t default_threads();

// Picks a successor of `part` by the percentages: a draw r from 1 to 100 goes
// to the first successor whose running total of percentages exceeds r, and is
// drawn again when none does. Returns its position in `part.successors`, or
// nothing, without drawing, when no draw can land (no successors, total 0 or 1).
std::optional<std::size_t> choice(const ChainPart& part, const Draw& draw);

// Walks `chain` for `length` steps from an entry drawn uniformly, picking each
// next entry with `choice`, and returns the visited words: the start entry's
// `order()` words, then the word each step adds. Returns nothing when a step
// has to leave an entry that `choice` cannot leave, or the chain is empty.
// The words view `chain` and live as long as it does.
std::optional<Words> say(const Chain& chain, std::size_t length, const Draw& draw);

// Joins `words` with single spaces and deletes every ', [, ] and , from the
// result, inside words too. Nothing else changes.
std::string norm(const Words& words);

// The program's random source: `seeded_source` (chain/random.h) from a seed
// the system makes up. Keep one and pass it around: a copy carries on the
// same sequence separately.
Draw random_source();

// The construction steps in their plain, quadratic form: the reference that
// `gen` is checked against. Not for use on long texts.
namespace detail {

// The words of `text`, cut at every U+0020.
std::vector<std::string_view> split(std::string_view text);

// The words of `text`, cut by `rule`.
std::vector<std::string_view> split(std::string_view text, WordRule rule);

// The zero-based position of the `n`-th occurrence (counting from 1) of `item`
// in `list`, or -1 when it occurs fewer than `n` times.
std::ptrdiff_t find(const std::vector<std::string_view>& list, std::string_view item,
                    std::size_t n);

// The words that follow each occurrence of `word` in `list`, in text order,
// repeats included; an occurrence in the last position adds nothing.
std::vector<std::string_view> waw(std::string_view word, const std::vector<std::string_view>& list);

// One (word, percentage) pair for each element of `occurrences`, in the same
// order, repeats included.
std::vector<std::pair<std::string_view, int>> calcprob(
    const std::vector<std::string_view>& occurrences);

// The percentage of a word that stands `count` times among `total`
// occurrences: 100 / total * count in double precision, division first,
// rounded half to even. Worked in integers, so that no compiler flag changes it.
int percent(std::uint64_t total, std::uint64_t count);

}  // namespace detail

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_CHAIN_H_
