// gen: the chain of a text in a few passes over it, linear in its size.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/access.h"
#include "chain/chain.h"
#include "chain/memory.h"

namespace zorvend {
namespace {

using detail::each_run;
using detail::kMaxIndex;

// 128-bit products and quotients; __extension__ keeps -Wpedantic quiet about them.
__extension__ typedef unsigned __int128 u128;

// --- Hashing words ------------------------------------------------------

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const auto product = static_cast<u128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The keys of the word hash, drawn once a process: without them no text can
// be made whose words all fall on a few places of the table (a product with
// a zero factor, say), which would make building its chain quadratic.
struct HashKeys {
  std::uint64_t k0, k1, k2;
};

const HashKeys& hash_keys() {
  static const HashKeys keys = [] {
    std::random_device device;
    const auto draw = [&] { return std::uint64_t{device()} << 32 ^ device(); };
    return HashKeys{draw(), draw(), draw()};
  }();
  return keys;
}

// A fast hash of a word's bytes: short words, the common case, take two
// overlapping loads and one multiplication.
std::uint64_t hash_word(std::string_view word, const HashKeys& keys) {
  const auto [k0, k1, k2] = keys;
  const char* p = word.data();
  const std::size_t n = word.size();
  std::uint64_t a = 0, b = 0, state = k0;
  if (n > 16) {
    std::size_t left = n;
    for (; left > 16; left -= 16, p += 16) state = mix(load8(p) ^ k1, load8(p + 8) ^ state);
    a = load8(p + left - 16);  // reaches back into bytes already hashed
    b = load8(p + left - 8);
  } else if (n >= 8) {
    a = load8(p);
    b = load8(p + n - 8);
  } else if (n >= 4) {
    a = load4(p);
    b = load4(p + n - 4);
  } else if (n > 0) {
    a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8 |
        static_cast<unsigned char>(p[n - 1]);
  }
  return mix(a ^ k1 ^ n, b ^ k2 ^ state);
}

// --- Growing byte buffers ------------------------------------------------

// Bytes that grow by realloc, which remaps large blocks instead of copying
// them, and that are never cleared before use.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Room for `n` more bytes at the end, returned; the caller writes them and
  // then calls `grew(written)`.
  std::uint8_t* room(std::size_t n) {
    if (capacity_ - size_ < n) {
      const std::size_t capacity = std::max({std::size_t{4096}, capacity_ * 2, size_ + n});
      void* data = std::realloc(data_, capacity);
      if (data == nullptr) throw std::bad_alloc();
      data_ = static_cast<std::uint8_t*>(data);
      capacity_ = capacity;
    }
    return data_ + size_;
  }
  void grew(std::size_t n) { size_ += n; }

  void clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

// A zero-filled array for random access. Large ones are mapped for the
// purpose: their pages come zeroed from the system, and ask for huge pages,
// which spares the address translation a miss on nearly every access. Small
// ones come from the heap, which a small text's build mostly reuses.
template <class T>
class Table {
 public:
  Table() = default;
  explicit Table(std::size_t n) : size_(n) {
    if (n == 0) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    bytes_ = n * sizeof(T);
    void* p = nullptr;
    if (bytes_ < kMapped) {
      p = std::calloc(n, sizeof(T));
      if (p == nullptr) throw std::bad_alloc();
    } else {
      p = detail::map_zeroed(bytes_);
      if (p == nullptr) throw std::bad_alloc();
    }
    data_ = static_cast<T*>(p);
  }
  Table(Table&& other) noexcept { swap(other); }
  Table& operator=(Table&& other) noexcept {
    Table(std::move(other)).swap(*this);
    return *this;
  }
  ~Table() {
    if (data_ == nullptr) return;
    if (bytes_ < kMapped) {
      std::free(data_);
    } else {
      detail::unmap(data_, bytes_);
    }
  }

  std::size_t size() const { return size_; }
  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

  // Gives the whole pages of elements [`begin`, `end`) back to the system;
  // they read as zero afterwards. For tables read once from front to back.
  void release(std::size_t begin, std::size_t end) {
    constexpr std::uintptr_t kPage = detail::kPageBytes;
    const auto from = (reinterpret_cast<std::uintptr_t>(data_ + begin) + kPage - 1) & ~(kPage - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(data_ + end) & ~(kPage - 1);
    if (from < to) detail::give_back(reinterpret_cast<void*>(from), to - from);
  }

  void swap(Table& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
  }

 private:
  static constexpr std::size_t kMapped = std::size_t{4} << 20;
  T* data_ = nullptr;
  std::size_t size_ = 0, bytes_ = 0;
};

// --- The entries of a text position by position ---------------------------

// The entry of every position of the text, in text order, as LEB128 bytes:
// most words are frequent ones with small entry numbers, so a text of
// mostly one word costs a byte a word.
class IdStream {
 public:
  void put(std::uint32_t id) {
    last_ = id;
    std::uint8_t* out = bytes_.room(5);
    std::size_t n = 0;
    while (id >= 0x80) {
      out[n++] = static_cast<std::uint8_t>(id | 0x80);
      id >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(id);
    bytes_.grew(n);
    ++count_;
  }

  std::uint64_t count() const { return count_; }
  std::uint32_t last() const { return last_; }

  // Calls `take(ids, n)` for blocks of consecutive entries in text order;
  // each block starts with the last entry of the one before, so the pairs
  // (ids[i], ids[i + 1]) of all blocks are the text's pairs, each once.
  template <class Take>
  void each_block(Take take) const {
    constexpr std::size_t kBlock = 4096;
    std::uint32_t block[kBlock + 1];
    std::size_t n = 0;
    const std::uint8_t* p = bytes_.data();
    const std::uint8_t* const end = p + bytes_.size();
    while (p != end) {
      std::uint32_t id = *p++;
      if (id >= 0x80) {
        id &= 0x7f;
        for (int shift = 7;; shift += 7) {
          const std::uint32_t byte = *p++;
          id |= (byte & 0x7f) << shift;
          if (byte < 0x80) break;
        }
      }
      block[n++] = id;
      if (n == kBlock + 1) {
        take(static_cast<const std::uint32_t*>(block), n);
        block[0] = block[kBlock];
        n = 1;
      }
    }
    if (n > 1) take(static_cast<const std::uint32_t*>(block), n);
  }

  // Calls `take(a, b)` for each position's entry `a` and the next one's `b`.
  template <class Take>
  void each_pair(Take take) const {
    each_block([&](const std::uint32_t* ids, std::size_t n) {
      for (std::size_t i = 0; i + 1 < n; ++i) take(ids[i], ids[i + 1]);
    });
  }

  void clear() { bytes_.clear(); }

 private:
  Bytes bytes_;
  std::uint64_t count_ = 0;
  std::uint32_t last_ = 0;
};

// --- Percentages --------------------------------------------------------

int bit_length(u128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const auto low = static_cast<std::uint64_t>(v);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// `v` / 2^`shift` rounded to the nearest integer, halves to even (shift < 128).
u128 shift_round(u128 v, int shift) {
  if (shift <= 0) return v;
  const u128 one = 1;
  const u128 kept = v >> shift;
  const u128 rest = v & ((one << shift) - 1);
  const u128 half = one << (shift - 1);
  return kept + (rest > half || (rest == half && (kept & 1) != 0));
}

// The double nearest to 100 / m, as mantissa * 2^-shift with a mantissa of 53 bits.
struct Quotient {
  std::uint64_t mantissa = 0;
  int shift = 0;
};

Quotient quotient(std::uint64_t m) {
  // 100 * 2^shift / m has 53 or 54 bits for this shift; keep 53, rounded to
  // nearest with ties to even, as a division in double precision rounds.
  int shift = 46 + bit_length(m);
  const u128 scaled = static_cast<u128>(100) << shift;
  u128 q = scaled / m;
  u128 rest = scaled % m;
  if (bit_length(q) > 53) {
    rest += (q & 1) * m;  // the dropped bit, back into the remainder (as a fraction of 2m)
    q >>= 1;
    --shift;
    const u128 twice = static_cast<u128>(m) * 2;
    q += rest * 2 > twice || (rest * 2 == twice && (q & 1) != 0);
  } else {
    q += rest * 2 > m || (rest * 2 == m && (q & 1) != 0);
  }
  if (bit_length(q) > 53) {  // rounded up to 2^53
    q >>= 1;
    --shift;
  }
  return {static_cast<std::uint64_t>(q), shift};
}

// The percentage of `count` with the quotient 100 / m: the product rounded to
// double precision, then to the nearest integer, halves to even.
int percent_of(Quotient q, std::uint64_t count) {
  if (count < 2048) {  // the product fits in 64 bits: the same steps, cheaper
    std::uint64_t product = q.mantissa * count;
    int shift = q.shift;
    if (const int extra = 11 - __builtin_clzll(product); extra > 0) {
      const std::uint64_t kept = product >> extra,
                          rest = product & ((std::uint64_t{1} << extra) - 1);
      const std::uint64_t half = std::uint64_t{1} << (extra - 1);
      product = kept + (rest > half || (rest == half && (kept & 1) != 0));
      shift -= extra;
    }
    return static_cast<int>(shift_round(product, shift));
  }
  u128 product = static_cast<u128>(q.mantissa) * count;
  int shift = q.shift;
  if (const int extra = bit_length(product) - 53; extra > 0) {
    product = shift_round(product, extra);
    shift -= extra;
  }
  if (shift < 0) return static_cast<int>(product << -shift);  // never for counts up to m
  return static_cast<int>(shift_round(product, shift));
}

// Quotients of the common small totals, worked out once each per build.
class Quotients {
 public:
  Quotient operator()(std::uint64_t m) {
    if (m >= small_.size()) return quotient(m);
    if (small_[m].mantissa == 0) small_[m] = quotient(m);
    return small_[m];
  }

 private:
  std::array<Quotient, 1024> small_{};
};

// Whether the `n` bytes at `a` and at `b` are the same; short words, the
// common case, take two overlapping loads each.
bool same(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Interns the runs of a text as entries numbered in order of first sight,
// and puts each run's entry on `ids`. Each distinct run is kept once as a
// record (entry, length, bytes) in one arena; an open-addressing table of
// 64-bit slots holds each record's place and 24 bits of its hash. Runs are
// hashed some places ahead of their lookup and their slots fetched early,
// so that the table's cache misses overlap instead of following each other.
class Interner {
 public:
  // Puts each run's entry on `ids` and counts its occurrences in `seen`,
  // where a count that wraps to 0 shows an entry seen 2^32 times or more.
  Interner(IdStream& ids, std::vector<std::uint32_t>& seen)
      : ids_(ids), seen_(seen), slots_(std::size_t{1} << 12) {}

  void push(std::string_view word) {
    const std::uint64_t hash = hash_word(word, keys_);
    __builtin_prefetch(&slots_[hash & mask()]);
    if (pending_ == kAhead) {
      lookup(ring_[head_]);
      head_ = (head_ + 1) % kAhead;
      --pending_;
    }
    ring_[(head_ + pending_) % kAhead] = {word, hash};
    ++pending_;
    // Halfway, the slot is in; fetch the record it points to.
    if (pending_ > kAhead / 2) {
      const Pending& mid = ring_[(head_ + pending_ - 1 - kAhead / 2) % kAhead];
      const std::uint64_t slot = slots_[mid.hash & mask()];
      if (slot != 0 && slot >> kPlaceBits == mid.hash >> kPlaceBits) {
        __builtin_prefetch(records_.data() + (slot & kPlaceMask) - 1);
      }
    }
  }

  // Looks up the runs still waiting, then moves the distinct runs into
  // `words` and `ends`, in entry order.
  void finish(std::vector<char>& words, std::vector<std::uint64_t>& ends) {
    for (; pending_ > 0; --pending_, head_ = (head_ + 1) % kAhead) lookup(ring_[head_]);
    slots_ = Table<std::uint64_t>();
    words.reserve(word_bytes_);
    ends.reserve(entries_);
    each_record([&](std::string_view word, std::size_t) {
      words.insert(words.end(), word.begin(), word.end());
      ends.push_back(words.size());
    });
    records_.clear();
  }

 private:
  static constexpr std::size_t kAhead = 16;
  // A slot: the record's place in the arena plus one (0 marks a free slot)
  // in its low 40 bits, the top 24 bits of the run's hash above them.
  static constexpr int kPlaceBits = 40;
  static constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
  // A record: its entry (4 bytes), its length (4 bytes, or 0xffffffff and 8
  // more bytes for runs of 4 GiB and more), then its bytes.
  static constexpr std::uint32_t kLongRun = 0xffffffff;

  struct Pending {
    std::string_view word;
    std::uint64_t hash;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  // The record at `place`: its entry and its run.
  std::pair<std::uint32_t, std::string_view> record(std::size_t place) const {
    const auto* p = reinterpret_cast<const char*>(records_.data()) + place;
    std::uint32_t entry, length;
    std::memcpy(&entry, p, 4);
    std::memcpy(&length, p + 4, 4);
    if (length != kLongRun) return {entry, {p + 8, length}};
    std::uint64_t long_length;
    std::memcpy(&long_length, p + 8, 8);
    return {entry, {p + 16, static_cast<std::size_t>(long_length)}};
  }

  // Calls `take(run, place)` for every record in entry order.
  template <class Take>
  void each_record(Take take) const {
    for (std::size_t place = 0; place < records_.size();) {
      const std::string_view run = record(place).second;
      take(run, place);
      place = static_cast<std::size_t>(run.data() + run.size() -
                                       reinterpret_cast<const char*>(records_.data()));
    }
  }

  void lookup(const Pending& p) {
    const std::uint64_t tag = p.hash >> kPlaceBits;
    std::size_t i = p.hash & mask();
    for (;; i = (i + 1) & mask()) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      if (slot >> kPlaceBits != tag) continue;
      const auto [entry, run] = record((slot & kPlaceMask) - 1);
      if (run.size() == p.word.size() && same(run.data(), p.word.data(), run.size())) {
        ids_.put(entry);
        ++seen_[entry];
        return;
      }
    }
    // A run not seen before: a new entry.
    if (entries_ == kMaxIndex) throw std::length_error("gen: too many distinct words");
    const std::size_t place = records_.size();
    if (place + 1 > kPlaceMask) throw std::length_error("gen: too many distinct words");
    const std::size_t n = p.word.size();
    const bool long_run = n >= kLongRun;
    std::uint8_t* out = records_.room(16 + n);
    const auto entry = static_cast<std::uint32_t>(entries_);
    const std::uint32_t length = long_run ? kLongRun : static_cast<std::uint32_t>(n);
    std::memcpy(out, &entry, 4);
    std::memcpy(out + 4, &length, 4);
    std::size_t head = 8;
    if (long_run) {
      const std::uint64_t long_length = n;
      std::memcpy(out + 8, &long_length, 8);
      head = 16;
    }
    if (n > 0) std::memcpy(out + head, p.word.data(), n);
    records_.grew(head + n);
    slots_[i] = (place + 1) | tag << kPlaceBits;
    ++entries_;
    word_bytes_ += n;
    if (entries_ * 4 > slots_.size() * 3) grow();  // at most three quarters full
    ids_.put(entry);
    seen_.push_back(1);
  }

  // Doubles the table, placing every record again by its hash. Records are
  // hashed a batch at a time and their slots fetched before they are placed.
  void grow() {
    slots_ = Table<std::uint64_t>(slots_.size() * 2);
    constexpr std::size_t kBatch = 16;
    std::uint64_t hashes[kBatch], places[kBatch];
    std::size_t n = 0;
    const auto place_all = [&] {
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = hashes[k] & mask();
        while (slots_[i] != 0) i = (i + 1) & mask();
        slots_[i] = (places[k] + 1) | (hashes[k] >> kPlaceBits) << kPlaceBits;
      }
      n = 0;
    };
    each_record([&](std::string_view run, std::size_t place) {
      hashes[n] = hash_word(run, keys_);
      places[n] = place;
      __builtin_prefetch(&slots_[hashes[n] & mask()], 1);
      if (++n == kBatch) place_all();
    });
    place_all();
  }

  const HashKeys keys_ = hash_keys();
  IdStream& ids_;
  std::vector<std::uint32_t>& seen_;
  Table<std::uint64_t> slots_;
  Bytes records_;
  std::size_t entries_ = 0;
  std::size_t word_bytes_ = 0;
  Pending ring_[kAhead];
  std::size_t head_ = 0, pending_ = 0;
};

// The successors of one entry from its next-word occurrences, in text order:
// `each(take)` calls take(x) for each. `count` is zero for every entry before
// and after. The last occurrence's word comes first, then the others at
// their first place.
template <class Count, class Each>
void aggregate(Chain& chain, Count* count, Quotients& quotients, std::uint64_t m, Each each) {
  std::uint32_t last = 0;
  each([&](std::uint32_t x) {
    ++count[x];
    last = x;
  });
  const Quotient q = quotients(m);
  const int once = percent_of(q, 1);  // the common case, worked out once
  const auto take = [&](std::uint32_t x) {
    if (count[x] == 0) return;  // placed already
    ChainAccess::add_successor(chain, x, count[x] == 1 ? once : percent_of(q, count[x]));
    count[x] = 0;
  };
  take(last);
  each(take);
}

}  // namespace

template <class Count>
Chain ChainAccess::build(std::string_view text, std::size_t order) {
  if (order == 0) throw std::invalid_argument("gen: the order must be 1 or more");
  Chain chain;
  chain.order_ = order;

  // Pass 1: the entry of every run in text order, interning runs on first
  // sight, and how often each entry occurs.
  IdStream ids;
  std::vector<std::uint32_t> seen;
  {
    Interner intern(ids, seen);
    each_run(text, order, [&](std::string_view run) { intern.push(run); });
    intern.finish(chain.words_, chain.word_end_);
  }
  const std::size_t entries = chain.word_end_.size();
  if (ids.count() == 0) return chain;  // fewer words than the order
  const std::uint64_t pairs = ids.count() - 1;

  // Each entry's number of next runs: its occurrences, less the text's last
  // one. An entry seen 2^32 times or more wrapped its counter; then all are
  // counted again, in 64 bits.
  Table<std::uint64_t> at(entries);
  if (std::find(seen.begin(), seen.end(), 0u) == seen.end()) {
    for (std::size_t e = 0; e < entries; ++e) at[e] = seen[e];
    std::vector<std::uint32_t>().swap(seen);
    --at[ids.last()];
  } else {
    std::vector<std::uint32_t>().swap(seen);
    ids.each_pair([&](std::uint32_t a, std::uint32_t) { ++at[a]; });
  }

  Table<Count> count(entries);
  Table<std::uint64_t> wide;  // counters for entries whose occurrences overflow Count
  Quotients quotients;
  // Adds to `into` the successors of an entry with `m` next-run occurrences,
  // counted in the narrow counters where they fit.
  const auto successors_of = [&](Chain& into, std::uint64_t m, auto each) {
    if (m <= std::numeric_limits<Count>::max()) {
      aggregate(into, count.data(), quotients, m, each);
    } else {
      if (wide.size() == 0) wide = Table<std::uint64_t>(entries);
      aggregate(into, wide.data(), quotients, m, each);
    }
  };

  // An entry that holds a large share of the pairs (a text of mostly one
  // word) is worked out straight from the stream, two reads of it, so that
  // grouping never needs room for its occurrences.
  constexpr std::uint64_t kSkip = std::numeric_limits<std::uint64_t>::max();
  struct Big {
    std::vector<std::uint32_t> next;
    std::vector<std::uint8_t> prob;
  };
  std::vector<Big> big;
  const std::uint64_t big_share = std::max<std::uint64_t>(
      pairs / 4, std::min<std::uint64_t>(std::numeric_limits<Count>::max(), 1 << 16));
  for (std::size_t e = 0; e < entries; ++e) {
    if (at[e] <= big_share) continue;
    const auto entry = static_cast<std::uint32_t>(e);
    const auto each = [&](auto take) {
      ids.each_pair([&](std::uint32_t a, std::uint32_t b) {
        if (a == entry) take(b);
      });
    };
    Chain part;  // collects the successors of this entry alone
    successors_of(part, at[e], each);
    big.push_back({std::move(part.next_), std::move(part.prob_)});
    at[e] = kSkip;
  }

  // Pass 2: the next-run occurrences grouped by entry, text order kept within
  // an entry (a counting sort): entry e's are next[at[e-1], at[e]) afterwards.
  // The loop jumps about `at` and `next` by entry, a cache miss nearly every
  // step on large texts, so the places a few positions ahead are fetched early.
  std::uint64_t grouped = 0;
  for (std::size_t e = 0; e < entries; ++e) {
    if (at[e] == kSkip) continue;
    const std::uint64_t n = at[e];
    at[e] = grouped;
    grouped += n;
  }
  Table<std::uint32_t> next(grouped);
  ids.each_block([&](const std::uint32_t* id, std::size_t n) {
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (i + 2 * kAhead < n) __builtin_prefetch(&at[id[i + 2 * kAhead]], 1);
      if (i + kAhead < n) {
        if (const std::uint64_t c = at[id[i + kAhead]]; c != kSkip) {
          __builtin_prefetch(next.data() + c, 1);
        }
      }
      if (const std::uint64_t c = at[id[i]]; c != kSkip) {
        next[c] = id[i + 1];
        at[id[i]] = c + 1;
      }
    }
  });
  ids.clear();

  // Pass 3: each entry's successors and pick tables, in entry order. The
  // successors get room for the most there can be; only the pages written
  // become resident, so the room beyond them costs address space alone.
  chain.next_.reserve(std::min<std::uint64_t>(pairs, kMaxIndex));
  chain.prob_.reserve(std::min<std::uint64_t>(pairs, kMaxIndex));
  chain.first_.reserve(entries + 1);
  chain.total_.reserve(entries);
  chain.band_.reserve(entries + 1);
  // The grouped occurrences and the entries' places are read once, in
  // order: what is behind is given back as the successors grow.
  constexpr std::uint64_t kRelease = std::uint64_t{1} << 20;  // elements
  std::uint64_t begin = 0, released = 0, released_entries = 0;
  auto big_part = big.begin();
  for (std::size_t e = 0; e < entries; ++e) {
    if (begin - released >= kRelease) {
      next.release(released, begin);
      at.release(released_entries, e);
      released = begin;
      released_entries = e;
    }
    if (at[e] == kSkip) {
      chain.next_.insert(chain.next_.end(), big_part->next.begin(), big_part->next.end());
      chain.prob_.insert(chain.prob_.end(), big_part->prob.begin(), big_part->prob.end());
      ++big_part;
    } else if (const std::uint64_t end = at[e]; end == begin + 1) {
      add_successor(chain, next[begin], 100);  // one occurrence: all of them
      begin = end;
    } else if (end > begin) {
      const auto each = [&](auto take) {
        for (std::uint64_t o = begin; o < end; ++o) take(next[o]);
      };
      successors_of(chain, end - begin, each);
      begin = end;
    }
    end_entry(chain);
    chain.derive_entry(e);
  }
  next = Table<std::uint32_t>();
  at = Table<std::uint64_t>();
  count = Table<Count>();
  return chain;
}

Chain gen(std::string_view text) { return gen(text, 1); }

Chain gen(std::string_view text, std::size_t order) {
  return ChainAccess::build<std::uint32_t>(text, order);
}

namespace detail {

int percent(std::uint64_t total, std::uint64_t count) {
  if (total == 0 || count == 0) return 0;
  return percent_of(quotient(total), count);
}

template <class Count>
Chain gen_counting(std::string_view text, std::size_t order) {
  return ChainAccess::build<Count>(text, order);
}

template Chain gen_counting<std::uint8_t>(std::string_view, std::size_t);

}  // namespace detail

}  // namespace zorvend
