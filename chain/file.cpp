#include "chain/file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/access.h"
#include "chain/sys/cores.h"
#include "chain/sys/memory.h"
#include "chain/sys/os.h"
#include "chain/threads.h"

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

// Large arrays are read, checked and derived on a thread for every this
// many bytes of the file, up to the process's cores: below it a thread's
// start costs more than it saves.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{4} << 20;

// The threads for a file of `bytes` bytes.
std::size_t threads_for(std::uint64_t bytes) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(detail::usable_cores(), 1 + bytes / kBytesPerThread));
}

// The parts the work of a pass over a large array is cut into for `crew`:
// several a thread, which take them as they come free (Crew::share).
std::size_t parts_for(const detail::Crew& crew) { return crew.size() == 1 ? 1 : 8 * crew.size(); }

// Where a chain file comes from: a regular file read at offsets of its own
// (`positional`), another open file read as it comes, or bytes in memory.
// The bytes left are known but for a pipe, which shows its length only at
// its end.
class Source {
 public:
  Source(int fd, std::optional<std::uint64_t> left, bool positional, const std::string& name)
      : fd_(fd), positional_(positional && left), left_(left), name_(&name) {}
  explicit Source(std::string_view bytes) : memory_(bytes), left_(bytes.size()) {}

  // The bytes not yet read, when known.
  std::optional<std::uint64_t> left() const { return left_; }

  // Reads `n` bytes into `data`; fewer than `n` before the end is a file cut short.
  void bytes(void* data, std::size_t n) {
    if (n == 0) return;
    if (get(data, n) != n) refuse("cut short");
  }

  // Puts the next `n` numbers after those of `values`, a large array of a
  // regular file or of memory read on all of `crew`'s threads, a share each.
  // When the length is not known, the array grows only as its bytes
  // arrive, so that a header's sizes alone never take memory.
  template <class Values>
  void append(Values& values, std::uint64_t n, detail::Crew& crew) {
    using T = typename Values::value_type;
    const std::size_t old = values.size();
    if (left_) {
      // The pages made first on all threads, then the bytes read into them.
      const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
      values.reserve(old + static_cast<std::size_t>(n));
      detail::make_room(values, crew);
      values.resize(old + static_cast<std::size_t>(n));
      char* const data = reinterpret_cast<char*>(values.data() + old);
      if ((positional_ || fd_ < 0) && bytes >= kBytesPerThread) {
        const std::vector<std::size_t> bounds = detail::shares(data, bytes, crew.size());
        crew.run([&](std::size_t p) {
          const std::size_t from = bounds[p], size = bounds[p + 1] - from;
          if (fd_ < 0) {
            std::memcpy(data + from, memory_.data() + at_ + from, size);
          } else if (os::read_at(fd_, data + from, size, at_ + from, *name_) != size) {
            refuse("cut short");
          }
        });
        at_ += bytes;
        *left_ -= bytes;
      } else {
        this->bytes(data, bytes);
      }
    } else {
      constexpr std::uint64_t kFirst = (std::uint64_t{1} << 16) / sizeof(T);
      for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t step = std::min(n - done, std::max(done, kFirst));
        values.resize(old + done + step);
        bytes(values.data() + old + done, step * sizeof(T));
        done += step;
      }
    }
    to_little(values.data() + old, values.size() - old);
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
    std::size_t done = 0;
    if (positional_) {
      done = os::read_at(fd_, data, n, at_, *name_);
      at_ += done;
    } else {
      auto* out = static_cast<char*>(data);
      while (done < n) {
        const std::size_t got = os::read_some(fd_, out + done, n - done, *name_);
        if (got == 0) break;
        done += got;
      }
    }
    if (left_) *left_ -= done;
    return done;
  }

  int fd_ = -1;
  bool positional_ = false;
  std::string_view memory_;
  std::uint64_t at_ = 0;  // in `memory_`, or in the file when positional
  std::optional<std::uint64_t> left_;
  const std::string* name_ = nullptr;
};

// Bytes of a file read into memory: `n` numbers of `size` bytes at `data`.
struct Span {
  const void* data;
  std::size_t n;
  std::size_t size;
};

// Whether the XXH64 of `spans`' bytes one after another, as they stand in
// the file (numbers little-endian), is `stored`, the file's last 8 bytes.
bool sum_is(const std::vector<Span>& spans, std::uint64_t stored) {
  XXH64_state_t hash;
  XXH64_reset(&hash, 0);
  for (const Span& span : spans) {
    if (std::endian::native == std::endian::big && span.size > 1) {
      // Turned back into the file's order a block at a time.
      alignas(8) unsigned char block[4096];
      const auto* from = static_cast<const unsigned char*>(span.data);
      const std::size_t per = sizeof block / span.size;
      for (std::size_t i = 0; i < span.n; i += per) {
        const std::size_t k = std::min(per, span.n - i);
        std::memcpy(block, from + i * span.size, k * span.size);
        for (std::size_t j = 0; j < k; ++j)
          std::reverse(block + j * span.size, block + (j + 1) * span.size);
        add_to(&hash, block, k * span.size);
      }
    } else if (span.n > 0) {
      add_to(&hash, span.data, span.n * span.size);
    }
  }
  to_little(&stored, 1);
  return XXH64_digest(&hash) == stored;
}

// The key of the hashes of the checks, drawn once a process from the system.
std::uint64_t key() {
  static const std::uint64_t key = [] {
    std::random_device device;
    return std::uint64_t{device()} << 32 ^ device();
  }();
  return key;
}

// Runs `other` on a thread of its own while `first` runs here, and once both
// are done rethrows the failure of `first`, else that of `other`. Runs both
// here, one after the other, when the system has no thread to give.
template <class Other, class First>
void side_by_side(Other other, First first) {
  std::exception_ptr failed;
  std::thread thread;
  try {
    thread = std::thread([&] {
      try {
        other();
      } catch (...) {
        failed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    first();
    other();
    return;
  }
  try {
    first();
  } catch (...) {
    thread.join();
    throw;
  }
  thread.join();
  if (failed) std::rethrow_exception(failed);
}

// Whether two of `n` strings are equal, `string(k)` the string of number k,
// in time linear in their bytes, on `crew`'s threads: their keyed hashes,
// spread by their top bits into buckets of a few thousand, are looked for
// twice in a small table a bucket at a time (which the cache holds, unlike a
// table of them all); only strings of equal hashes are compared. Each part
// of the strings is hashed and spread into places of its own in every
// bucket; then each range of buckets is looked through.
template <class String>
bool any_twice(std::size_t n, String string, detail::Crew& crew) {
  const std::size_t parts = parts_for(crew);
  const std::uint64_t seed = key();
  const int bits = static_cast<int>(std::bit_width(n / 2048));
  const std::size_t buckets = std::size_t{1} << bits;
  const auto bucket = [bits](std::uint64_t h) {
    return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(h >> (64 - bits));
  };
  const std::vector<std::size_t> part = detail::split(n, parts, [](std::size_t k) { return k; });
  std::vector<std::uint64_t> hashes = detail::zeroed<std::uint64_t>(n, crew);
  std::vector<std::vector<std::size_t>> at(parts);  // each part's count, then place, in each bucket
  crew.share(parts, [&](std::size_t t) {
    std::vector<std::size_t>& count = at[t];
    count.assign(buckets, 0);
    for (std::size_t k = part[t]; k < part[t + 1]; ++k) {
      const std::string_view s = string(k);
      const std::uint64_t h =
          XXH3_64bits_withSeed(s.data(), s.size(), seed) | 1;  // 0: an empty slot
      hashes[k] = h;
      ++count[bucket(h)];
    }
  });
  std::vector<std::size_t> start(buckets + 1, 0);
  for (std::size_t b = 0, place = 0; b < buckets; ++b) {
    start[b] = place;
    for (std::vector<std::size_t>& count : at) place += std::exchange(count[b], place);
    start[b + 1] = place;
  }
  std::vector<std::uint64_t> spread = detail::zeroed<std::uint64_t>(n, crew);
  crew.share(parts, [&](std::size_t t) {
    std::vector<std::size_t>& place = at[t];
    for (std::size_t k = part[t]; k < part[t + 1]; ++k)
      spread[place[bucket(hashes[k])]++] = hashes[k];
  });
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
  const std::vector<std::size_t> range =
      detail::split(buckets, parts, [&start](std::size_t b) { return start[b]; });
  std::atomic<bool> found{false};
  std::vector<std::vector<std::uint64_t>> tables(crew.size());  // each thread's, left empty
  crew.share(parts, [&](std::size_t t, std::size_t thread) {
    std::size_t largest = 0;
    for (std::size_t b = range[t]; b < range[t + 1]; ++b) {
      largest = std::max(largest, start[b + 1] - start[b]);
    }
    std::vector<std::uint64_t>& table = tables[thread];
    if (table.size() < 2 * largest + 1) table.assign(std::bit_ceil(2 * largest + 1), 0);
    const std::size_t mask = table.size() - 1;
    for (std::size_t b = range[t]; b < range[t + 1] && !found.load(std::memory_order_relaxed);
         ++b) {
      for (std::size_t k = start[b]; k < start[b + 1]; ++k) {
        const std::uint64_t h = spread[k];
        std::size_t i = static_cast<std::size_t>(h) & mask;
        while (table[i] != 0 && table[i] != h) i = (i + 1) & mask;
        if (table[i] == h && strings_equal(h)) {
          found.store(true, std::memory_order_relaxed);
          return;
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
  });
  return found.load();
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
  // holds one (it is checked all the same when `copies` is null); its large
  // arrays read, checked and derived on `threads` threads (0: as many as
  // its size calls for).
  static Chain read(Source& in, std::size_t threads, std::optional<CopyIndex>* copies = nullptr) {
    // The magic first: a file of another kind is refused after its first bytes.
    char head[sizeof kMagic + sizeof(Header)];  // as in the file, for its sum
    try {
      in.bytes(head, sizeof kMagic);
    } catch (const BadChainFile&) {
      refuse("too short to be a chain file");
    }
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0) refuse("not a chain file");
    Header header{};
    constexpr std::size_t kAfterVersion = sizeof kMagic + sizeof header.version;
    in.bytes(head + sizeof kMagic, sizeof header.version);
    std::memcpy(&header.version, head + sizeof kMagic, sizeof header.version);
    to_little(&header.version, 1);
    const std::uint32_t version = header.version;
    if (version != 1 && version != kVersion) {
      throw BadChainFile("a chain file of version " + std::to_string(version) +
                         "; this program reads versions 1 and " + std::to_string(kVersion));
    }
    const std::size_t head_bytes = sizeof kMagic + (version == 1 ? kHeaderV1 : kHeaderV2);
    in.bytes(head + kAfterVersion, head_bytes - kAfterVersion);
    std::memcpy(reinterpret_cast<char*>(&header) + sizeof header.version, head + kAfterVersion,
                head_bytes - kAfterVersion);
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

    if (threads == 0) threads = threads_for(arrays + word_bytes);
    detail::Crew crew(threads);
    Chain c;
    c.order_ = header.order;
    c.rule_ = rule;
    c.by_hand_ = by_hand;
    c.first_.clear();
    in.append(c.word_end_, entries, crew);
    in.append(c.first_, entries + 1, crew);
    in.append(c.next_, successors, crew);
    in.append(c.prob_, successors, crew);
    in.append(c.words_, word_bytes, crew);
    // The sections, each's tag and length too, are kept as they stand until
    // the sum is checked; then a tag this program does not know, or one
    // twice, is refused.
    std::vector<char> rest;
    bool unknown = false, twice = false;
    std::optional<std::pair<std::size_t, std::size_t>> index;  // its place in `rest`
    for (std::uint64_t s = 0; s < sections; ++s) {
      char tag[4];
      std::uint64_t length;
      in.bytes(tag, sizeof tag);
      in.bytes(&length, sizeof length);
      rest.insert(rest.end(), tag, tag + sizeof tag);
      rest.insert(rest.end(), reinterpret_cast<char*>(&length),
                  reinterpret_cast<char*>(&length) + sizeof length);
      to_little(&length, 1);
      if (const auto left = in.left();
          left && (*left < 8 || length > *left - 8 ||
                   (sections - s - 1) * kSectionHead > *left - 8 - length)) {
        refuse("its sizes go past its end: cut short or damaged");
      }
      const std::size_t at = rest.size();
      in.append(rest, length, crew);
      if (std::memcmp(tag, kCopiesTag, sizeof tag) == 0 && !index) {
        index.emplace(at, rest.size() - at);
      } else {
        (index && std::memcmp(tag, kCopiesTag, sizeof tag) == 0 ? twice : unknown) = true;
      }
    }
    std::uint64_t stored;
    in.bytes(&stored, sizeof stored);
    const bool whole = in.at_end();

    // The sum beside the checks, which only read the arrays: a damaged
    // file is said to be damaged, whatever the checks found.
    const std::vector<Span> spans{{head, head_bytes, 1},
                                  {c.word_end_.data(), c.word_end_.size(), 8},
                                  {c.first_.data(), c.first_.size(), 4},
                                  {c.next_.data(), c.next_.size(), 4},
                                  {c.prob_.data(), c.prob_.size(), 1},
                                  {c.words_.data(), c.words_.size(), 1},
                                  {rest.data(), rest.size(), 1}};
    bool sum_right = false;
    std::exception_ptr unsound;
    side_by_side([&] { sum_right = sum_is(spans, stored); },
                 [&] {
                   try {
                     check(c, crew);
                   } catch (...) {
                     unsound = std::current_exception();
                   }
                 });
    if (!sum_right) refuse("damaged: its checksum does not match");
    if (!whole) refuse("its sizes do not fill it: damaged");
    if (unknown) refuse("a section this program does not know");
    if (twice) refuse("damaged: two copy indexes");
    if (unsound) std::rethrow_exception(unsound);
    if (index) {
      CopyIndex read =
          CopyIndex::from_bytes(std::string_view(rest.data() + index->first, index->second));
      if (read.n() <= c.order_) refuse("unsound: a copy index of runs no longer than its own");
      if (copies != nullptr) *copies = std::move(read);
    }
    return c;
  }

  // Refuses `c` unless every place and entry number is in range and, for a
  // chain made from a text, it keeps the rules of such chains; makes its pick
  // tables. Linear in the size of the chain, on `crew`'s threads.
  static void check(Chain& c, detail::Crew& crew) {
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
    if (c.by_hand_) {
      check_successor_numbers(c);
      return derive(c, crew);
    }
    // The checks only read the arrays, and the pick tables need no more than
    // the successor places checked above; the words' refusal first when
    // both checks refuse.
    check_words(c, crew);
    check_successors(c, crew);
    derive(c, crew);
  }

  // Makes `c`'s pick tables, as Chain::derive does, on `crew`'s threads:
  // each takes ranges of entries holding about as many successors as the
  // others, counts their entries' bands, then, once the ranges' first bands
  // are known, writes them out.
  static void derive(Chain& c, detail::Crew& crew) {
    if (crew.size() == 1) return c.derive();
    const std::size_t parts = parts_for(crew), entries = c.word_end_.size();
    const std::vector<std::size_t> bounds = by_successors(c, parts);
    c.total_ = detail::zeroed<std::uint8_t, decltype(c.total_)>(entries, crew);
    c.band_ = detail::zeroed<std::uint32_t, decltype(c.band_)>(entries + 1, crew);
    std::vector<std::uint64_t> start(parts + 1, 0);
    // Plain pointers, which the stores of bytes cannot be taken to change.
    const std::uint32_t* const first = c.first_.data();
    const std::uint8_t* const prob = c.prob_.data();
    std::uint8_t* const total = c.total_.data();
    std::uint32_t* const band = c.band_.data();
    crew.share(parts, [&](std::size_t t) {
      std::uint64_t bands = 0;
      for (std::size_t e = bounds[t]; e < bounds[t + 1]; ++e) {
        std::uint32_t n = 0;
        total[e] = detail::total_and_bands(prob + first[e], first[e + 1] - first[e],
                                           [&n](std::uint8_t, std::uint32_t) { ++n; });
        band[e + 1] = n;
        bands += n;
      }
      start[t + 1] = bands;
    });
    for (std::size_t t = 0; t < parts; ++t) start[t + 1] += start[t];
    if (start[parts] > kMaxIndex) throw std::length_error("Chain: too many bands");
    c.band_end_ = detail::zeroed<std::uint8_t, decltype(c.band_end_)>(start[parts], crew);
    c.band_pos_ = detail::zeroed<std::uint32_t, decltype(c.band_pos_)>(start[parts], crew);
    std::uint8_t* const band_end = c.band_end_.data();
    std::uint32_t* const band_pos = c.band_pos_.data();
    crew.share(parts, [&](std::size_t t) {
      std::uint64_t at = start[t];
      for (std::size_t e = bounds[t]; e < bounds[t + 1]; ++e) {
        detail::total_and_bands(prob + first[e], first[e + 1] - first[e],
                                [&](std::uint8_t end, std::uint32_t d) {
                                  band_end[at] = end;
                                  band_pos[at] = d;
                                  ++at;
                                });
        band[e + 1] = static_cast<std::uint32_t>(at);
      }
    });
  }

  // `c`'s entries cut into `parts` ranges of about equal work, an entry's
  // work its successors or its word's bytes, and one more.
  static std::vector<std::size_t> by_successors(const Chain& c, std::size_t parts) {
    return detail::split(c.word_end_.size(), parts,
                         [&c](std::size_t e) { return c.first_[e] + e; });
  }
  static std::vector<std::size_t> by_word_bytes(const Chain& c, std::size_t parts) {
    return detail::split(c.word_end_.size(), parts,
                         [&c](std::size_t e) { return (e == 0 ? 0 : c.word_end_[e - 1]) + e; });
  }

  static std::string_view word(const Chain& c, std::size_t e) {
    const std::uint64_t begin = e == 0 ? 0 : c.word_end_[e - 1];
    return {c.words_.data() + begin, static_cast<std::size_t>(c.word_end_[e] - begin)};
  }

  // Runs of K words with K - 1 single spaces between them, no empty word in
  // the blank rule, and no run twice; the entries are looked at in ranges,
  // and the first entry found wrong is the one refused.
  static void check_words(const Chain& c, detail::Crew& crew) {
    const std::size_t parts = parts_for(crew);
    const std::size_t entries = c.word_end_.size();
    const std::size_t spaces = c.order_ - 1;
    if (spaces == 0 && c.rule_ == WordRule::space) {
      if (!c.words_.empty() && std::memchr(c.words_.data(), ' ', c.words_.size()) != nullptr) {
        refuse("unsound: an entry of another order");
      }
    } else {
      const std::vector<std::size_t> bounds = by_word_bytes(c, parts);
      std::vector<std::pair<std::size_t, const char*>> wrong(parts, {entries, nullptr});
      crew.share(parts, [&](std::size_t t) {
        for (std::size_t e = bounds[t]; e < bounds[t + 1]; ++e) {
          const std::string_view run = word(c, e);
          if (static_cast<std::size_t>(std::count(run.begin(), run.end(), ' ')) != spaces) {
            wrong[t] = {e, "unsound: an entry of another order"};
            return;
          }
          if (c.rule_ == WordRule::blank) {
            // Cut again by the rule, the run must give back its K words whole.
            std::size_t words = 0, bytes = 0;
            detail::each_blank_word(run, [&](std::string_view w) {
              ++words;
              bytes += w.size();
            });
            if (words != c.order_ || bytes + spaces != run.size()) {
              wrong[t] = {e,
                          "unsound: an empty word or one holding white space, which the blank "
                          "rule never makes"};
              return;
            }
          }
        }
      });
      for (const auto& [e, why] : wrong) {
        if (why != nullptr) refuse(why);
      }
    }
    const auto word_of = [&c](std::size_t e) { return word(c, e); };
    if (any_twice(entries, word_of, crew)) refuse("unsound: two entries of the same word");
  }

  // Every successor names an entry and has a percentage of at most 100.
  static void check_successor_numbers(const Chain& c) {
    const std::size_t entries = c.word_end_.size();
    for (const std::uint32_t next : c.next_) {
      if (next >= entries) refuse("unsound: a successor names no entry");
    }
    for (const std::uint8_t prob : c.prob_) {
      if (prob > 100) refuse("unsound: a percentage above 100");
    }
  }

  // Each successor names an entry and has a percentage of at most 100;
  // each entry's successors: distinct, percentages that the rounding of
  // shares gives, the entry itself led to from an earlier one (entries come
  // in the order of their first occurrence), at most one entry without any;
  // at order K >= 2 each successor's run going on from its entry's. Each
  // thread takes a range of entries holding about as many successors as the
  // others; the refusal is the one a pass in entry order meets first.
  static void check_successors(const Chain& c, detail::Crew& crew) {
    const std::size_t parts = parts_for(crew);
    const std::size_t entries = c.word_end_.size();
    // At order K >= 2, each run's head (its first K - 1 words) as a hash,
    // compared with the hash of the tail (the last K - 1) of each entry that
    // lists it. The hash is 64 bits, keyed anew in each process, so that no
    // file can be made whose unequal heads and tails agree but by a chance
    // of about 2^-64 a comparison; a check by the strings themselves would
    // cost their length for every successor.
    std::vector<std::uint64_t> head;
    const auto hash = [](std::string_view s) {
      return XXH3_64bits_withSeed(s.data(), s.size(), key());
    };
    const bool runs = c.order_ > 1;
    if (runs) {
      head = detail::zeroed<std::uint64_t>(entries, crew);
      const std::vector<std::size_t> bounds = by_word_bytes(c, parts);
      crew.share(parts, [&](std::size_t t) {
        for (std::size_t e = bounds[t]; e < bounds[t + 1]; ++e) {
          const std::string_view run = word(c, e);
          head[e] = hash(run.substr(0, run.rfind(' ')));
        }
      });
    }
    // Each thread's marks, a bit an entry, of the entries that a lower one
    // lists: tables the cache holds and no other thread writes, joined after.
    std::vector<std::vector<std::uint64_t>> led_by(crew.size());
    // What a range found: its first fault, and its first two entries without successors.
    struct Found {
      std::size_t fault = SIZE_MAX;
      const char* why = nullptr;
      std::vector<std::size_t> ends;
    };
    std::vector<Found> found(parts);
    const std::vector<std::size_t> bounds = by_successors(c, parts);
    // Each thread's marks of the successors of the entry at hand, a bit
    // each, cleared after it.
    std::vector<std::vector<std::uint64_t>> listed_by(crew.size());
    crew.share(parts, [&](std::size_t t, std::size_t thread) {
      std::vector<std::uint64_t>& listed_bits = listed_by[thread];
      listed_bits.resize(entries / 64 + 1);
      led_by[thread].resize(entries / 64 + 1);
      // Plain pointers, which the stores to the marks cannot be taken to change.
      std::uint64_t* const listed = listed_bits.data();
      const std::uint32_t* const first = c.first_.data();
      const std::uint32_t* const next = c.next_.data();
      const std::uint8_t* const prob = c.prob_.data();
      const std::uint64_t* const heads = head.data();
      std::uint64_t* const led = led_by[thread].data();
      const std::size_t all = c.next_.size();
      const char* why = nullptr;
      std::size_t e = bounds[t];
      for (; e < bounds[t + 1] && why == nullptr; ++e) {
        const std::uint32_t from = first[e], to = first[e + 1];
        if (from == to && found[t].ends.size() < 2) found[t].ends.push_back(e);
        std::uint64_t tail = 0;
        if (runs && from < to) {
          const std::string_view run = word(c, e);
          tail = hash(run.substr(run.find(' ') + 1));
        }
        std::uint64_t total = 0;
        std::uint32_t i = from;
        for (; i < to; ++i) {
          // The heads of later successors fetched from memory meanwhile.
          if (runs && i + 16 < all) {
            __builtin_prefetch(heads +
                               std::min(next[i + 16], static_cast<std::uint32_t>(entries - 1)));
          }
          const std::uint32_t f = next[i];
          if (f >= entries) {
            why = "unsound: a successor names no entry";
          } else if (prob[i] > 100) {
            why = "unsound: a percentage above 100";
          } else if ((listed[f / 64] >> (f % 64) & 1) != 0) {
            why = "unsound: an entry lists a successor twice";
          } else if (runs && heads[f] != tail) {
            why = "unsound: a successor whose words do not go on from its entry's";
          }
          if (why != nullptr) break;
          listed[f / 64] |= std::uint64_t{1} << (f % 64);
          if (f > e) led[f / 64] |= std::uint64_t{1} << (f % 64);
          total += prob[i];
        }
        for (std::uint32_t j = from; j < i; ++j) listed[next[j] / 64] = 0;
        // Each of s percentages is its share of 100 rounded, off by at most a
        // half: the total is within s / 2 of 100.
        const std::uint64_t s = to - from;
        if (why == nullptr && s > 0 && (total > 100 ? 2 * total - 200 : 200 - 2 * total) > s) {
          why = "unsound: percentages that do not total 100 within their rounding";
        }
      }
      if (why != nullptr) {
        found[t].fault = e - 1;
        found[t].why = why;
      }
    });
    // The first refusal in entry order, where at an entry the pass asks
    // first whether it is led to, then whether it is a second end, then
    // about its successors.
    std::size_t at = SIZE_MAX;
    const char* why = nullptr;
    const auto meet = [&](std::size_t e, const char* what) {
      if (e < at) {
        at = e;
        why = what;
      }
    };
    std::vector<std::size_t> ends;
    for (const Found& part : found) {
      if (part.why != nullptr) meet(part.fault, part.why);
      ends.insert(ends.end(), part.ends.begin(), part.ends.end());
    }
    if (ends.size() > 1) meet(ends[1], "unsound: more than one entry without successors");
    // The first entry after entry 0 that no thread marked as led to.
    for (std::size_t w = 0; w * 64 < entries && w * 64 <= at; ++w) {
      std::uint64_t marked = w == 0 ? 1 : 0;  // entry 0 needs no mark
      for (const std::vector<std::uint64_t>& led : led_by) {
        if (!led.empty()) marked |= led[w];
      }
      if (~marked != 0) {
        const std::size_t e = w * 64 + static_cast<std::size_t>(std::countr_one(marked));
        if (e < entries && e <= at) {
          at = e;
          why = "unsound: an entry that no earlier entry leads to";
        }
        break;
      }
    }
    if (why != nullptr) refuse(why);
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
Chain load(int fd, bool positional, const std::string& name, std::optional<CopyIndex>* copies) {
  const std::optional<std::uint64_t> left = os::bytes_left(fd);
  Source in(fd, left, positional, name);
  return ChainFile::read(in, 0, copies);
}

Chain load_path(const std::string& path, std::optional<CopyIndex>* copies) {
  const int fd = os::open_read(path);
  struct Closer {
    int fd;
    ~Closer() { os::close(fd); }
  } closer{fd};
  return load(fd, true, path, copies);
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

Chain load_chain_stdin() { return load(os::standard_input(), false, stdin_name(), nullptr); }

ChainAndIndex load_chain_and_index(const std::string& path) {
  ChainAndIndex loaded;
  loaded.chain = load_path(path, &loaded.copies);
  return loaded;
}

ChainAndIndex load_chain_and_index_stdin() {
  ChainAndIndex loaded;
  loaded.chain = load(os::standard_input(), false, stdin_name(), &loaded.copies);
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
  return detail::load_chain_and_index_bytes(bytes, 0);
}

namespace detail {

ChainAndIndex load_chain_and_index_bytes(std::string_view bytes, std::size_t threads) {
  Source in(bytes);
  ChainAndIndex loaded;
  loaded.chain = ChainFile::read(in, threads, &loaded.copies);
  return loaded;
}

}  // namespace detail

}  // namespace zorvend
