#include "chain/file.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/os.h"

namespace zorvend {
namespace {

constexpr char kMagic[8] = {'Z', 'V', 'C', 'H', 'A', 'I', 'N', '\0'};
constexpr std::uint32_t kVersion = 2;

constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void refuse(const char* why) { throw BadChainFile(why); }

// Adds `n` bytes at `data` to the checksum `hash`. Out of line, so that no
// compiler looks into the hash of a few bytes it knows and warns of the
// branches for longer ones.
[[gnu::noinline]] void add_to(XXH64_state_t* hash, const void* data, std::size_t n) {
  XXH64_update(hash, data, n);
}

// Numbers go to the file little-endian; on a big-endian machine each one is
// turned around on its way.
template <class T>
void to_little(T* values, std::size_t n) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char* b = reinterpret_cast<unsigned char*>(values + i);
      std::reverse(b, b + sizeof(T));
    }
  } else {
    (void)values;
    (void)n;
  }
}

// The header after the magic, as it stands in a file of version 2; version
// 1 ends before `rule`.
struct Header {
  std::uint32_t version;
  std::uint32_t order;
  std::uint64_t entries;
  std::uint64_t successors;
  std::uint64_t word_bytes;
  std::uint8_t rule;
  std::uint8_t by_hand;
  std::uint16_t zero;
  std::uint32_t sections;

  // Turns every number but the version around, where that is needed.
  void swap_to_little() {
    to_little(&order, 1);
    to_little(&entries, 1);
    to_little(&successors, 1);
    to_little(&word_bytes, 1);
    to_little(&zero, 1);
    to_little(&sections, 1);
  }
};
constexpr std::size_t kHeaderV1 = 32, kHeaderV2 = 40;
static_assert(offsetof(Header, rule) == kHeaderV1 && sizeof(Header) == kHeaderV2);

// Each section's own tag and length.
constexpr std::uint64_t kSectionHead = 12;

// The bytes of the arrays of a chain of these sizes (each below 2^32).
std::uint64_t array_bytes(std::uint64_t entries, std::uint64_t successors) {
  return 12 * entries + 4 + 5 * successors;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The fewest word bytes that `entries` distinct runs of `order` words can
// take, each run's words joined by single spaces and holding no space: words
// of no byte (space rule) or of one (blank rule) at least, over at most 255
// other bytes.
std::uint64_t fewest_word_bytes(std::uint64_t entries, std::uint64_t order, WordRule rule) {
  const std::uint64_t least = rule == WordRule::blank ? order : 0;  // bytes in words, at least
  std::uint64_t left = entries, bytes = 0;
  for (std::uint64_t extra = 0; left > 0; ++extra) {
    // The runs whose words hold least + extra bytes: the ways to share the
    // extra bytes among `order` words, C(order - 1 + extra, extra), times
    // 255 choices of each byte; counted only until they are enough.
    std::uint64_t runs = 1;
    for (std::uint64_t i = 1; i <= extra && runs < left; ++i) {
      runs = runs > UINT64_MAX / (order - 1 + i) ? UINT64_MAX : runs * (order - 1 + i) / i;
    }
    for (std::uint64_t i = 0; i < least + extra && runs < left; ++i)
      runs = saturating_mul(runs, 255);
    const std::uint64_t taken = std::min(runs, left);
    bytes = saturating_add(bytes, saturating_mul(taken, least + extra + order - 1));
    left -= taken;
  }
  return bytes;
}

// Where a chain file goes: an open file or a string, with the hash of all so far.
class Sink {
 public:
  Sink(int fd, const std::string& name) : fd_(fd), name_(&name) {
    XXH64_reset(&hash_, 0);
    buffer_.reserve(kBuffer);
  }
  explicit Sink(std::string* bytes) : bytes_(bytes) { XXH64_reset(&hash_, 0); }

  template <class T>
  void numbers(const T* values, std::size_t n) {
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
      for (std::size_t i = 0; i < n; ++i) {
        T v = values[i];
        to_little(&v, 1);
        bytes(&v, sizeof v);
      }
    } else {
      bytes(values, n * sizeof(T));
    }
  }

  void bytes(const void* data, std::size_t n) {
    if (n == 0) return;
    add_to(&hash_, data, n);
    put(data, n);
  }

  // The hash of everything before it, which ends the file; then all is written.
  void end() {
    std::uint64_t sum = XXH64_digest(&hash_);
    to_little(&sum, 1);
    put(&sum, sizeof sum);
    if (bytes_ == nullptr) os::write_all(fd_, buffer_.data(), buffer_.size(), *name_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;

  void put(const void* data, std::size_t n) {
    if (bytes_ != nullptr) {
      bytes_->append(static_cast<const char*>(data), n);
      return;
    }
    if (buffer_.size() + n > kBuffer) {
      os::write_all(fd_, buffer_.data(), buffer_.size(), *name_);
      buffer_.clear();
    }
    if (n >= kBuffer) {
      os::write_all(fd_, data, n, *name_);
    } else {
      buffer_.append(static_cast<const char*>(data), n);
    }
  }

  int fd_ = -1;
  const std::string* name_ = nullptr;
  std::string* bytes_ = nullptr;
  std::string buffer_;
  XXH64_state_t hash_;
};

// Where a chain file comes from: an open file or bytes in memory, with the
// hash of all read so far. The bytes left are known for bytes in memory and
// a regular file; a pipe shows its length only at its end.
class Source {
 public:
  Source(int fd, std::optional<std::uint64_t> left, const std::string& name)
      : fd_(fd), left_(left), name_(&name) {
    XXH64_reset(&hash_, 0);
  }
  explicit Source(std::string_view bytes) : memory_(bytes), left_(bytes.size()) {
    XXH64_reset(&hash_, 0);
  }

  // The bytes not yet read, when known.
  std::optional<std::uint64_t> left() const { return left_; }

  // Reads `n` bytes into `data`; fewer than `n` before the end is a file cut short.
  void bytes(void* data, std::size_t n) {
    if (n == 0) return;
    if (get(data, n) != n) refuse("cut short");
    add_to(&hash_, data, n);
  }

  // Makes `values` the next `n` numbers. When the length is not known, the
  // array grows only as its bytes arrive, so that a header's sizes alone
  // never take memory.
  template <class T>
  void numbers(std::vector<T>& values, std::uint64_t n) {
    if (left_) {
      values.resize(n);
      bytes(values.data(), n * sizeof(T));
    } else {
      constexpr std::uint64_t kFirst = (std::uint64_t{1} << 16) / sizeof(T);
      values.clear();
      for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t step = std::min(n - done, std::max(done, kFirst));
        values.resize(done + step);
        bytes(values.data() + done, step * sizeof(T));
        done += step;
      }
    }
    to_little(values.data(), values.size());
  }

  // Reads past `n` bytes, hashing them.
  void skip(std::uint64_t n) {
    char block[1 << 14];
    while (n > 0) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof block));
      bytes(block, step);
      n -= step;
    }
  }

  // Whether the hash of everything read is the stored one that follows it.
  bool sum_matches() {
    const std::uint64_t sum = XXH64_digest(&hash_);
    std::uint64_t stored;
    if (get(&stored, sizeof stored) != sizeof stored) refuse("cut short");
    to_little(&stored, 1);
    return sum == stored;
  }

  // Whether nothing follows what was read.
  bool at_end() {
    if (left_) return *left_ == 0;
    char byte;
    return get(&byte, 1) == 0;
  }

 private:
  // Up to `n` bytes into `data`: fewer only at the end.
  std::size_t get(void* data, std::size_t n) {
    if (left_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *left_));
    if (fd_ < 0) {
      std::memcpy(data, memory_.data() + at_, n);
      at_ += n;
      *left_ -= n;
      return n;
    }
    auto* out = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < n) {
      const std::size_t got = os::read_some(fd_, out + done, n - done, *name_);
      if (got == 0) break;
      done += got;
    }
    if (left_) *left_ -= done;
    return done;
  }

  int fd_ = -1;
  std::string_view memory_;
  std::size_t at_ = 0;
  std::optional<std::uint64_t> left_;
  const std::string* name_ = nullptr;
  XXH64_state_t hash_;
};

// The key of the hashes of the checks, drawn once a process from the system.
std::uint64_t key() {
  static const std::uint64_t key = [] {
    std::random_device device;
    return std::uint64_t{device()} << 32 ^ device();
  }();
  return key;
}

// Whether two of `n` strings are equal, `string(k)` the string of number k,
// in time linear in their bytes: their keyed hashes, spread by their top
// bits into buckets of a few thousand, are looked for twice in a small table
// a bucket at a time (which the cache holds, unlike a table of them all);
// only strings of equal hashes are compared.
template <class String>
bool any_twice(std::size_t n, String string) {
  std::vector<std::uint64_t> hashes(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string_view s = string(k);
    hashes[k] = XXH3_64bits_withSeed(s.data(), s.size(), key()) | 1;  // 0: an empty slot
  }
  const int bits = static_cast<int>(std::bit_width(n / 2048));
  const std::size_t buckets = std::size_t{1} << bits;
  const auto bucket = [bits](std::uint64_t h) {
    return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(h >> (64 - bits));
  };
  std::vector<std::size_t> start(buckets + 1, 0);
  for (const std::uint64_t h : hashes) ++start[bucket(h) + 1];
  std::size_t largest = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    largest = std::max(largest, start[b + 1]);
    start[b + 1] += start[b];
  }
  std::vector<std::uint64_t> spread(n);
  {
    std::vector<std::size_t> at(start.begin(), start.end() - 1);
    for (const std::uint64_t h : hashes) spread[at[bucket(h)]++] = h;
  }
  // A hash twice: the strings of that hash compared, found by a pass over
  // all (a keyed hash of 64 bits leaves that to true repeats).
  const auto strings_equal = [&](std::uint64_t h) {
    std::vector<std::size_t> same;
    for (std::size_t k = 0; k < n; ++k) {
      if (hashes[k] == h) same.push_back(k);
    }
    for (std::size_t i = 0; i < same.size(); ++i) {
      for (std::size_t j = i + 1; j < same.size(); ++j) {
        if (string(same[i]) == string(same[j])) return true;
      }
    }
    return false;
  };
  std::vector<std::uint64_t> table(std::bit_ceil(2 * largest + 1));
  const std::size_t mask = table.size() - 1;
  for (std::size_t b = 0; b < buckets; ++b) {
    for (std::size_t k = start[b]; k < start[b + 1]; ++k) {
      const std::uint64_t h = spread[k];
      std::size_t i = static_cast<std::size_t>(h) & mask;
      while (table[i] != 0 && table[i] != h) i = (i + 1) & mask;
      if (table[i] == h) {
        if (strings_equal(h)) return true;
      }
      table[i] = h;
    }
    // Emptied again where this bucket's hashes went, not over the whole table.
    for (std::size_t k = start[b]; k < start[b + 1]; ++k) {
      for (std::size_t i = static_cast<std::size_t>(spread[k]) & mask; table[i] != 0;
           i = (i + 1) & mask) {
        table[i] = 0;
      }
    }
  }
  return false;
}

}  // namespace

// The tag of the section that holds the chain's copy index.
constexpr char kCopiesTag[4] = {'C', 'P', 'I', 'X'};

struct ChainFile {
  static void write(const Chain& c, const CopyIndex* copies, Sink& out) {
    out.bytes(kMagic, sizeof kMagic);
    Header header{kVersion,
                  static_cast<std::uint32_t>(c.order_),
                  c.word_end_.size(),
                  c.next_.size(),
                  c.words_.size(),
                  static_cast<std::uint8_t>(c.rule_),
                  c.by_hand_,
                  0,
                  copies != nullptr ? 1u : 0u};
    to_little(&header.version, 1);
    header.swap_to_little();
    out.bytes(&header, sizeof header);
    out.numbers(c.word_end_.data(), c.word_end_.size());
    out.numbers(c.first_.data(), c.first_.size());
    out.numbers(c.next_.data(), c.next_.size());
    out.numbers(c.prob_.data(), c.prob_.size());
    out.bytes(c.words_.data(), c.words_.size());
    if (copies != nullptr) {
      const std::string bytes = copies->bytes();
      std::uint64_t length = bytes.size();
      to_little(&length, 1);
      out.bytes(kCopiesTag, sizeof kCopiesTag);
      out.bytes(&length, sizeof length);
      out.bytes(bytes.data(), bytes.size());
    }
    out.end();
  }

  // The chain that `in` holds, and its copy index into `copies` when it
  // holds one (it is checked all the same when `copies` is null).
  static Chain read(Source& in, std::optional<CopyIndex>* copies = nullptr) {
    // The magic first: a file of another kind is refused after its first bytes.
    char magic[sizeof kMagic];
    try {
      in.bytes(magic, sizeof magic);
    } catch (const BadChainFile&) {
      refuse("too short to be a chain file");
    }
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) refuse("not a chain file");
    Header header{};
    in.bytes(&header.version, sizeof header.version);
    to_little(&header.version, 1);
    const std::uint32_t version = header.version;
    if (version != 1 && version != kVersion) {
      throw BadChainFile("a chain file of version " + std::to_string(version) +
                         "; this program reads versions 1 and " + std::to_string(kVersion));
    }
    in.bytes(reinterpret_cast<char*>(&header) + sizeof header.version,
             (version == 1 ? kHeaderV1 : kHeaderV2) - sizeof header.version);
    header.swap_to_little();
    const std::uint64_t entries = header.entries, successors = header.successors,
                        word_bytes = header.word_bytes, sections = header.sections;
    if (header.order == 0) refuse("unsound: order 0");
    if (header.rule > static_cast<std::uint8_t>(WordRule::blank)) {
      refuse("a word rule this program does not know");
    }
    if (header.by_hand > 1 || header.zero != 0) refuse("damaged: unknown marks in its header");
    const auto rule = static_cast<WordRule>(header.rule);
    const bool by_hand = header.by_hand == 1;

    // The sizes must fit in the file's length, and those of a chain made
    // from a text allow such a chain, before anything is made of them.
    if (entries > kMaxIndex || successors > kMaxIndex) {
      refuse("its sizes go past its end: cut short or damaged");
    }
    const std::uint64_t arrays = array_bytes(entries, successors);
    if (const auto left = in.left()) {
      const std::uint64_t room = *left < 8 ? 0 : *left - 8;
      if (*left < 8 || word_bytes > room || arrays > room - word_bytes ||
          saturating_mul(sections, kSectionHead) > room - word_bytes - arrays) {
        refuse("its sizes go past its end: cut short or damaged");
      }
    }
    if (!by_hand) {
      if (entries == 0 && header.order == 1 && rule == WordRule::space) {
        refuse("unsound: no entries, which no text gives");
      }
      if (successors + 1 < entries) refuse("unsound: fewer successors than its entries need");
      if (word_bytes < fewest_word_bytes(entries, header.order, rule)) {
        refuse("unsound: too few word bytes for its distinct entries");
      }
    }
    if (const auto left = in.left(); left && sections == 0 && arrays + word_bytes + 8 != *left) {
      refuse("its sizes do not fill it: damaged");
    }

    Chain c;
    c.order_ = header.order;
    c.rule_ = rule;
    c.by_hand_ = by_hand;
    in.numbers(c.word_end_, entries);
    in.numbers(c.first_, entries + 1);
    in.numbers(c.next_, successors);
    in.numbers(c.prob_, successors);
    in.numbers(c.words_, word_bytes);
    // The sections' bytes are only kept until the sum is checked; then a tag
    // this program does not know, or one twice, is refused.
    bool unknown = false, twice = false;
    std::optional<std::vector<char>> index;
    for (std::uint64_t s = 0; s < sections; ++s) {
      char tag[4];
      std::uint64_t length;
      in.bytes(tag, sizeof tag);
      in.bytes(&length, sizeof length);
      to_little(&length, 1);
      if (const auto left = in.left();
          left && (*left < 8 || length > *left - 8 ||
                   (sections - s - 1) * kSectionHead > *left - 8 - length)) {
        refuse("its sizes go past its end: cut short or damaged");
      }
      if (std::memcmp(tag, kCopiesTag, sizeof tag) == 0 && !index) {
        in.numbers(index.emplace(), length);
      } else {
        (index && std::memcmp(tag, kCopiesTag, sizeof tag) == 0 ? twice : unknown) = true;
        in.skip(length);
      }
    }
    if (!in.sum_matches()) refuse("damaged: its checksum does not match");
    if (!in.at_end()) refuse("its sizes do not fill it: damaged");
    if (unknown) refuse("a section this program does not know");
    if (twice) refuse("damaged: two copy indexes");
    check(c);
    if (index) {
      CopyIndex read = CopyIndex::from_bytes(std::string_view(index->data(), index->size()));
      if (read.n() <= c.order_) refuse("unsound: a copy index of runs no longer than its own");
      if (copies != nullptr) *copies = std::move(read);
    }
    c.derive();
    return c;
  }

  // Refuses `c` unless every place and entry number is in range and, for a
  // chain made from a text, it keeps the rules of such chains. Linear in the
  // size of the chain.
  static void check(const Chain& c) {
    const std::uint64_t entries = c.word_end_.size(), successors = c.next_.size();
    std::uint64_t begin = 0;
    for (const std::uint64_t end : c.word_end_) {
      if (end < begin || end > c.words_.size()) refuse("unsound: word places out of order");
      begin = end;
    }
    if (begin != c.words_.size()) refuse("unsound: bytes after the last word");
    if (c.first_[0] != 0 || c.first_[entries] != successors) {
      refuse("unsound: successor places out of order");
    }
    for (std::uint64_t e = 0; e < entries; ++e) {
      if (c.first_[e + 1] < c.first_[e]) refuse("unsound: successor places out of order");
    }
    for (const std::uint32_t next : c.next_) {
      if (next >= entries) refuse("unsound: a successor names no entry");
    }
    for (const std::uint8_t prob : c.prob_) {
      if (prob > 100) refuse("unsound: a percentage above 100");
    }
    if (c.by_hand_) return;
    check_words(c);
    check_successors(c);
  }

  static std::string_view word(const Chain& c, std::size_t e) {
    const std::uint64_t begin = e == 0 ? 0 : c.word_end_[e - 1];
    return {c.words_.data() + begin, static_cast<std::size_t>(c.word_end_[e] - begin)};
  }

  // Runs of K words with K - 1 single spaces between them, no empty word in
  // the blank rule, and no run twice.
  static void check_words(const Chain& c) {
    const std::size_t entries = c.word_end_.size();
    const std::size_t spaces = c.order_ - 1;
    if (spaces == 0 && c.rule_ == WordRule::space) {
      if (!c.words_.empty() && std::memchr(c.words_.data(), ' ', c.words_.size()) != nullptr) {
        refuse("unsound: an entry of another order");
      }
    } else {
      for (std::size_t e = 0; e < entries; ++e) {
        const std::string_view run = word(c, e);
        if (static_cast<std::size_t>(std::count(run.begin(), run.end(), ' ')) != spaces) {
          refuse("unsound: an entry of another order");
        }
        if (c.rule_ == WordRule::blank && (run.empty() || run.front() == ' ' || run.back() == ' ' ||
                                           run.find("  ") != std::string_view::npos)) {
          refuse("unsound: an empty word, which the blank rule never makes");
        }
      }
    }
    const auto word_of = [&c](std::size_t e) { return word(c, e); };
    if (any_twice(entries, word_of)) refuse("unsound: two entries of the same word");
  }

  // Each entry's successors: distinct, percentages that the rounding of
  // shares gives, the entry itself led to from an earlier one (entries come
  // in the order of their first occurrence), at most one entry without any;
  // at order K >= 2 each successor's run going on from its entry's.
  static void check_successors(const Chain& c) {
    const std::size_t entries = c.word_end_.size();
    // At order K >= 2, each run's head (its first K - 1 words) as a hash,
    // compared with the hash of the tail (the last K - 1) of each entry that
    // lists it. The hash is 64 bits, keyed anew in each process, so that no
    // file can be made whose unequal heads and tails agree but by a chance
    // of about 2^-64 a comparison; a check by the strings themselves would
    // cost their length for every successor.
    std::vector<std::uint32_t> by(entries, 0);  // 1 + the latest entry listing one, 0: none yet
    std::vector<std::uint64_t> head;
    const auto hash = [](std::string_view s) {
      return XXH3_64bits_withSeed(s.data(), s.size(), key());
    };
    const bool runs = c.order_ > 1;
    if (runs) {
      head.resize(entries);
      for (std::size_t e = 0; e < entries; ++e) {
        const std::string_view run = word(c, e);
        head[e] = hash(run.substr(0, run.rfind(' ')));
      }
    }
    std::size_t ends = 0;
    for (std::size_t e = 0; e < entries; ++e) {
      if (e > 0 && by[e] == 0) refuse("unsound: an entry that no earlier entry leads to");
      const std::uint32_t first = c.first_[e], last = c.first_[e + 1];
      if (first == last && ++ends > 1) refuse("unsound: more than one entry without successors");
      std::uint64_t tail = 0;
      if (runs && first < last) {
        const std::string_view run = word(c, e);
        tail = hash(run.substr(run.find(' ') + 1));
      }
      std::uint64_t total = 0;
      for (std::uint32_t i = first; i < last; ++i) {
        // The marks of later successors fetched from memory meanwhile.
        if (i + 16 < c.next_.size()) {
          __builtin_prefetch(&by[c.next_[i + 16]]);
          if (runs) __builtin_prefetch(&head[c.next_[i + 16]]);
        }
        const std::uint32_t f = c.next_[i];
        if (by[f] == e + 1) refuse("unsound: an entry lists a successor twice");
        by[f] = static_cast<std::uint32_t>(e + 1);
        if (runs && head[f] != tail) {
          refuse("unsound: a successor whose words do not go on from its entry's");
        }
        total += c.prob_[i];
      }
      // Each of s percentages is its share of 100 rounded, off by at most a
      // half: the total is within s / 2 of 100.
      const std::uint64_t s = last - first;
      if (s > 0 && (total > 100 ? 2 * total - 200 : 200 - 2 * total) > s) {
        refuse("unsound: percentages that do not total 100 within their rounding");
      }
    }
  }
};

namespace {

// Whether the regular file `path` is empty or begins as a chain file.
bool empty_or_chain(const std::string& path) {
  const int fd = os::open_read(path);
  char head[sizeof kMagic];
  std::size_t got = 0;
  try {
    for (std::size_t n;
         got < sizeof head && (n = os::read_some(fd, head + got, sizeof head - got, path)) > 0;) {
      got += n;
    }
  } catch (...) {
    os::close(fd);
    throw;
  }
  os::close(fd);
  return got == 0 || (got == sizeof head && std::memcmp(head, kMagic, sizeof head) == 0);
}

}  // namespace

bool may_replace(const std::string& path) {
  const std::string target = os::resolved(path);
  return os::kind(target) != os::Kind::regular || empty_or_chain(target);
}

namespace {

void save(const Chain& chain, const CopyIndex* copies, const std::string& path, Replace replace) {
  const std::string target = os::resolved(path);
  const os::Kind kind = os::kind(target);
  if (kind == os::Kind::other) {
    // Nothing to replace in one step: a device or a pipe takes the bytes as they come.
    const int fd = os::open_write(target);
    try {
      Sink out(fd, path);
      ChainFile::write(chain, copies, out);
    } catch (...) {
      os::close(fd);
      throw;
    }
    os::close_written(fd, path);
    return;
  }
  if (replace == Replace::chains && kind == os::Kind::regular && !empty_or_chain(target)) {
    throw NotReplaced("not a chain file");
  }
  std::string temp;
  int fd = os::create_beside(target, kind == os::Kind::regular ? target : std::string(), temp);
  os::unfinished(temp);
  try {
    Sink out(fd, path);
    ChainFile::write(chain, copies, out);
    os::sync(fd, path);
    const int written = fd;
    fd = -1;
    os::close_written(written, path);
    os::replace(temp, target);
    os::unfinished_done();
  } catch (...) {
    if (fd >= 0) os::close(fd);
    os::remove(temp);
    os::unfinished_done();
    throw;
  }
}

// The chain of the file open as `fd`, named `name`, and its copy index into `copies`.
Chain load(int fd, const std::string& name, std::optional<CopyIndex>* copies) {
  Source in(fd, os::bytes_left(fd), name);
  return ChainFile::read(in, copies);
}

Chain load_path(const std::string& path, std::optional<CopyIndex>* copies) {
  const int fd = os::open_read(path);
  struct Closer {
    int fd;
    ~Closer() { os::close(fd); }
  } closer{fd};
  return load(fd, path, copies);
}

const std::string& stdin_name() {
  static const std::string kName = "standard input";
  return kName;
}

}  // namespace

void save_chain(const Chain& chain, const std::string& path, Replace replace) {
  save(chain, nullptr, path, replace);
}

void save_chain(const Chain& chain, const CopyIndex& copies, const std::string& path,
                Replace replace) {
  save(chain, &copies, path, replace);
}

Chain load_chain(const std::string& path) { return load_path(path, nullptr); }

Chain load_chain_stdin() { return load(os::standard_input(), stdin_name(), nullptr); }

ChainAndIndex load_chain_and_index(const std::string& path) {
  ChainAndIndex loaded;
  loaded.chain = load_path(path, &loaded.copies);
  return loaded;
}

ChainAndIndex load_chain_and_index_stdin() {
  ChainAndIndex loaded;
  loaded.chain = load(os::standard_input(), stdin_name(), &loaded.copies);
  return loaded;
}

std::string chain_file_bytes(const Chain& chain, const CopyIndex* copies) {
  std::string bytes;
  Sink out(&bytes);
  ChainFile::write(chain, copies, out);
  return bytes;
}

Chain load_chain_bytes(std::string_view bytes) { return load_chain_and_index_bytes(bytes).chain; }

ChainAndIndex load_chain_and_index_bytes(std::string_view bytes) {
  Source in(bytes);
  ChainAndIndex loaded;
  loaded.chain = ChainFile::read(in, &loaded.copies);
  return loaded;
}

}  // namespace zorvend
