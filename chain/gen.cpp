// gen: the chain of a text in a few passes over it, linear in its size.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "chain/access.h"
#include "chain/chain.h"
#include "chain/cores.h"
#include "chain/memory.h"
#include "chain/numbers.h"
#include "chain/threads.h"

namespace zorvend {
namespace {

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
// them, and that are never cleared before use. On gen's threads all but
// small ones are mapped for the purpose instead (and remapped as they grow
// where the system can, else copied): the heap of a thread keeps what is
// freed in it, while mapped memory goes back to the system as soon as it
// is freed.
class Bytes {
 public:
  Bytes() = default;
  // Mapped ones on huge pages unless not `huge` (see detail::map_zeroed).
  explicit Bytes(bool map_large, bool huge = true) : map_large_(map_large), huge_(huge) {}
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { clear(); }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Room for `n` more bytes at the end, returned; the caller writes them and
  // then calls `grew(written)`.
  std::uint8_t* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_ + size_;
  }
  void grew(std::size_t n) { size_ += n; }

  // Room for `n` bytes in all, taken at once: mapped memory costs nothing
  // until written, and growing it again would copy it.
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n - size_);
  }

  // Gives the pages past the bytes written back to the system, for bytes
  // that are complete: on huge pages, the last one written is resident whole.
  void trim() {
    if (mapped_) detail::give_back_whole_pages(data_ + size_, capacity_ - size_);
  }

  void clear() {
    if (mapped_) {
      detail::unmap(data_, capacity_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
  }

 private:
  // With `map_large`, mapped from this size on: a piece's streams and
  // records are a few megabytes each, and a thread's heap would keep every
  // block they outgrew.
  static constexpr std::size_t kMapped = std::size_t{64} << 10;

  void grow(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / 4 - size_) throw std::bad_alloc();
    const std::size_t capacity = std::max({std::size_t{4096}, capacity_ * 2, size_ + n});
    if (!map_large_ || capacity < kMapped) {
      void* data = std::realloc(data_, capacity);
      if (data == nullptr) throw std::bad_alloc();
      data_ = static_cast<std::uint8_t*>(data);
    } else if (void* moved = mapped_ ? detail::remap(data_, capacity_, capacity) : nullptr) {
      data_ = static_cast<std::uint8_t*>(moved);
    } else {
      auto* data = static_cast<std::uint8_t*>(detail::map_zeroed(capacity, huge_));
      if (data == nullptr) throw std::bad_alloc();
      if (size_ > 0) std::memcpy(data, data_, size_);
      const std::size_t size = size_;
      clear();
      data_ = data;
      size_ = size;
      mapped_ = true;
    }
    capacity_ = capacity;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool map_large_ = false, mapped_ = false, huge_ = true;
};

// A zero-filled array for random access. Large ones are mapped for the
// purpose: their pages come zeroed from the system, and ask for huge pages,
// which spares the address translation a miss on nearly every access. Small
// ones come from the heap, which a small text's build mostly reuses.
template <class T>
class Table {
 public:
  Table() = default;
  // `n` elements; mapped from 64 KiB on with `map_always` (on gen's threads,
  // whose heaps keep what is freed in them).
  explicit Table(std::size_t n, bool map_always = false) : Table(n, map_always, true) {}

  // Room for `n` elements of which only some may be written, mapped as with
  // `map_always` but on small pages, which become resident only where written.
  static Table room(std::size_t n) { return Table(n, true, false); }

  Table(Table&& other) noexcept { swap(other); }
  Table& operator=(Table&& other) noexcept {
    Table(std::move(other)).swap(*this);
    return *this;
  }
  ~Table() {
    if (data_ == nullptr) return;
    if (!mapped_) {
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
    detail::give_back_whole_pages(data_ + begin, (end - begin) * sizeof(T));
  }

  // Writes every page once. A page read before it is first written is the
  // system's shared zero page until then, and replacing it on that write makes
  // every thread of the process flush its address translations.
  void touch() {
    const std::size_t step = std::max<std::size_t>(detail::kPageBytes / sizeof(T), 1);
    for (std::size_t i = 0; i < size_; i += step) data_[i] = T{};
  }

  void swap(Table& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
    std::swap(mapped_, other.mapped_);
  }

 private:
  static constexpr std::size_t kMapped = std::size_t{4} << 20;
  // Smaller tables are never mapped: a mapping costs a call to the system,
  // and the heap keeps little of them.
  static constexpr std::size_t kMapSmall = std::size_t{64} << 10;

  Table(std::size_t n, bool map_always, bool huge) : size_(n) {
    if (n == 0) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    bytes_ = n * sizeof(T);
    mapped_ = (map_always && bytes_ >= kMapSmall) || bytes_ >= kMapped;
    void* p = nullptr;
    if (!mapped_) {
      p = std::calloc(n, sizeof(T));
      if (p == nullptr) throw std::bad_alloc();
    } else {
      p = detail::map_zeroed(bytes_, huge);
      if (p == nullptr) throw std::bad_alloc();
    }
    data_ = static_cast<T*>(p);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0, bytes_ = 0;
  bool mapped_ = false;
};

// Appends the `n` values at `first` to `values`, one of the chain's arrays,
// in one copy: growing those arrays leaves their room uncleared, and their
// vectors copy a range element by element.
template <class Values, class T>
void append(Values& values, const T* first, std::size_t n) {
  const std::size_t at = values.size();
  values.resize(at + n);
  if (n > 0) std::memcpy(values.data() + at, first, n * sizeof(T));
}

// `n` values in `values`, one of the chain's arrays, not cleared, their
// room asked for on huge pages where the system has them: for arrays
// written whole and in order.
template <class Values>
void resize_huge(Values& values, std::size_t n) {
  values.reserve(n);
  detail::advise_huge(values.data(), values.capacity() * sizeof(values[0]));
  values.resize(n);
}

// --- The entries of a text position by position ---------------------------

// The entry of every position of the text, in text order, as LEB128 bytes:
// most words are frequent ones with small entry numbers, so a text of
// mostly one word costs a byte a word.
// Appends `v` to `out` as LEB128 (see detail::put_number).
[[gnu::always_inline]] inline void put_number(Bytes& out, std::uint32_t v) {
  out.grew(detail::put_number(out.room(8), v));
}

using detail::take_number;

// The same for numbers of up to 64 bits, seldom long (see detail::put_wide_number).
inline void put_wide_number(Bytes& out, std::uint64_t v) {
  out.grew(detail::put_wide_number(out.room(10), v));
}

using detail::take_wide_number;

// On a cache line of its own: a piece's thread writes the end of its stream
// at every run.
class alignas(64) IdStream {
 public:
  IdStream() = default;
  // On gen's threads: large streams mapped (see Bytes).
  explicit IdStream(bool map_large) : bytes_(map_large) {}

  [[gnu::always_inline]] void put(std::uint32_t id) {
    last_ = id;
    put_number(bytes_, id);
    ++count_;
  }

  // From now on every entry read is `number[entry]` instead: a piece's
  // stream holds the piece's own entries, and `number` puts them into the
  // text's, without writing the stream again.
  void renumber(Table<std::uint32_t> number) { number_ = std::move(number); }
  // The text's entry of each of the piece's own, empty before `renumber`.
  const Table<std::uint32_t>& numbers() const { return number_; }

  std::uint64_t count() const { return count_; }
  std::uint32_t last() const { return mapped(last_); }
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  // Once the stream is complete: the room past it given back (see Bytes).
  void trim() { bytes_.trim(); }
  // The first entry; the stream must not be empty.
  std::uint32_t first() const {
    const std::uint8_t* p = bytes_.data();
    return mapped(take_number(p, p + bytes_.size()));
  }

  // Calls `take(ids, n)` for blocks of consecutive entries in text order;
  // each block starts with the last entry of the one before, so the pairs
  // (ids[i], ids[i + 1]) of all blocks are the text's pairs, each once.
  template <class Take>
  void each_block(Take take) const {
    const IdStream* self = this;
    each_block_of(&self, 1, take);
  }

  // The same over `n` streams that follow each other in the text.
  template <class Take>
  static void each_block_of(const IdStream* const* streams, std::size_t count, Take take) {
    std::uint32_t block[kBlock + 1];
    std::size_t n = 0;
    for (std::size_t s = 0; s < count; ++s) {
      streams[s]->each_id([&](std::uint32_t id) {
        block[n++] = id;
        if (n == kBlock + 1) {
          take(static_cast<const std::uint32_t*>(block), n);
          block[0] = block[kBlock];
          n = 1;
        }
      });
    }
    if (n > 1) take(static_cast<const std::uint32_t*>(block), n);
  }

  // Calls `take(ids, n)` for the positions' entries in text order, up to
  // kBlock at a time. A block's entries are read from the stream first and
  // put into the text's numbers after, in a loop of their own: the numbers'
  // table is too large for the cache, and the misses of a block overlap.
  // With `kOwn`, the piece's own entries instead.
  template <bool kOwn = false, class Take>
  void each_chunk(Take take) const {
    std::uint32_t block[kBlock];
    const std::uint8_t* p = bytes_.data();
    const std::uint8_t* const end = p + bytes_.size();
    while (p != end) {
      std::size_t n = 0;
      while (n < kBlock && p != end) block[n++] = take_number(p, end);
      if (!kOwn && number_.size() > 0) {
        for (std::size_t i = 0; i < n; ++i) block[i] = number_[block[i]];
      }
      take(static_cast<const std::uint32_t*>(block), n);
    }
  }

  // Calls `take(id)` for each position's entry, in text order.
  template <class Take>
  void each_id(Take take) const {
    if (number_.size() == 0) return each_own_id(take);
    each_chunk([&](const std::uint32_t* ids, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) take(ids[i]);
    });
  }

  // Calls `take(id)` for each position's entry from the last to the first.
  template <class Take>
  void each_backward(Take take) const {
    if (number_.size() == 0) return each_own_backward(take);
    each_own_backward([&](std::uint32_t id) { take(number_[id]); });
  }

  // Calls `take(a, b)` for each position's entry `a` and the next one's `b`.
  template <class Take>
  void each_pair(Take take) const {
    each_block([&](const std::uint32_t* ids, std::size_t n) {
      for (std::size_t i = 0; i + 1 < n; ++i) take(ids[i], ids[i + 1]);
    });
  }

  void clear() {
    bytes_.clear();
    number_ = Table<std::uint32_t>();
  }

  // Blocks hold this many entries and one more.
  static constexpr std::size_t kBlock = 4096;

 private:
  std::uint32_t mapped(std::uint32_t id) const { return number_.size() == 0 ? id : number_[id]; }

  // The entries as they were put.
  template <class Take>
  void each_own_id(Take take) const {
    const std::uint8_t* p = bytes_.data();
    const std::uint8_t* const end = p + bytes_.size();
    while (p != end) take(take_number(p, end));
  }

  // An entry's last byte is the one below 0x80, so the bytes read backwards
  // from one such byte to the next make one entry.
  template <class Take>
  void each_own_backward(Take take) const {
    const std::uint8_t* const begin = bytes_.data();
    const std::uint8_t* p = begin + bytes_.size();
    while (p != begin) {
      const std::uint8_t* last = --p;
      while (p != begin && p[-1] >= 0x80) --p;
      std::uint32_t id = 0;
      for (const std::uint8_t* q = last;; --q) {
        id = id << 7 | (*q & 0x7f);
        if (q == p) break;
      }
      take(id);
    }
  }

  Bytes bytes_;
  Table<std::uint32_t> number_;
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
[[gnu::always_inline]] inline bool same(const char* a, const char* b, std::size_t n) {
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

// A run of up to 7 bytes as a number, byte i at bits 8i up.
inline std::uint64_t short_run_key(const char* p, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 4) return load4(p) | load4(p + n - 4) << (8 * (n - 4));
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}

// Interns the runs of a text as entries numbered in order of first sight,
// and puts each run's entry on `ids`. Each distinct run is kept once as a
// record (entry, length, bytes) in one arena; an open-addressing table of
// 64-bit slots holds each record's place and 24 bits of its hash. Runs are
// hashed some places ahead of their lookup and their slots fetched early,
// so that the table's cache misses overlap instead of following each other.
class Interner {
 public:
  // Puts each run's entry on `ids` and counts its occurrences in its record,
  // where a count that wraps to 0 shows an entry seen 2^32 times or more:
  // the record is in the cache already when its run is matched.
  // On gen's threads (`map_large`) the table starts with room for about as
  // many distinct runs as a piece of `bytes` bytes holds, so that it seldom
  // grows, and the records with room for as many bytes as the piece: they
  // are on small pages, so room never written costs nothing, and records
  // that outgrow their room are copied, old and new held at once.
  explicit Interner(IdStream& ids, bool map_large = false, std::size_t bytes = 0)
      : ids_(ids),
        slots_(first_slots(bytes), map_large && first_slots(bytes) >= kMapAt),
        // On small pages: they are given back a few at a time once read.
        records_(map_large, false),
        map_large_(map_large) {
    slots_.touch();
    if (map_large) records_.reserve(bytes);
  }

  [[gnu::always_inline]] void push(std::string_view word) {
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
  // `words` and `ends` and their counts into `seen`, in entry order.
  void finish(detail::Array<char>& words, detail::Array<std::uint64_t>& ends,
              std::vector<std::uint32_t>& seen) {
    settle();
    words.reserve(word_bytes_);
    ends.reserve(entries_);
    seen.reserve(entries_);
    each_record([&](std::string_view word, std::size_t place) {
      append(words, word.data(), word.size());
      ends.push_back(words.size());
      seen.push_back(count(place));
    });
    records_.clear();
  }

  // Looks up the runs still waiting and drops the table; the records stay.
  void settle() {
    for (; pending_ > 0; --pending_, head_ = (head_ + 1) % kAhead) lookup(ring_[head_]);
    slots_ = Table<std::uint64_t>();
  }

  std::size_t entries() const { return entries_; }

  // Frees the records once they are read.
  void clear() { records_.clear(); }

  // Gives the pages of the records before `place` back to the system, for
  // a reader done with them; they must not be read again.
  void give_back_before(std::size_t place) {
    detail::give_back_whole_pages(records_.data(), place);
  }

  // Has the head of the record at `place` fetched into the cache.
  void prefetch_record(std::size_t place) const { __builtin_prefetch(records_.data() + place); }

  // The record at `place`: its entry and its run.
  std::pair<std::uint32_t, std::string_view> record(std::size_t place) const {
    const auto* p = reinterpret_cast<const char*>(records_.data()) + place;
    std::uint32_t entry, length;
    std::memcpy(&entry, p, 4);
    std::memcpy(&length, p + 8, 4);
    if (length != kLongRun) return {entry, {p + 12, length}};
    std::uint64_t long_length;
    std::memcpy(&long_length, p + 12, 8);
    return {entry, {p + 20, static_cast<std::size_t>(long_length)}};
  }

  // The occurrences of the record at `place`'s run, wrapped at 2^32.
  std::uint32_t count(std::size_t place) const {
    std::uint32_t n;
    std::memcpy(&n, records_.data() + place + 4, 4);
    return n;
  }

  // Puts `n` in place of the record's count, for a reader done with it.
  void set_count(std::size_t place, std::uint32_t n) {
    std::memcpy(records_.data() + place + 4, &n, 4);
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

 private:
  static constexpr std::size_t kAhead = 16;
  // A slot: the record's place in the arena plus one (0 marks a free slot)
  // in its low 40 bits, the top 24 bits of the run's hash above them.
  static constexpr int kPlaceBits = 40;
  static constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
  // A record: its entry (4 bytes), its occurrences (4 bytes), its length (4
  // bytes, or 0xffffffff and 8 more bytes for runs of 4 GiB and more), then
  // its bytes.
  static constexpr std::uint32_t kLongRun = 0xffffffff;

  struct Pending {
    std::string_view word;
    std::uint64_t hash;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  void lookup(const Pending& p) {
    const std::uint64_t tag = p.hash >> kPlaceBits;
    std::size_t i = p.hash & mask();
    for (;; i = (i + 1) & mask()) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      if (slot >> kPlaceBits != tag) continue;
      const std::size_t place = (slot & kPlaceMask) - 1;
      const auto [entry, run] = record(place);
      if (run.size() == p.word.size() && same(run.data(), p.word.data(), run.size())) {
        ids_.put(entry);
        std::uint8_t* const n = records_.data() + place + 4;
        std::uint32_t seen;
        std::memcpy(&seen, n, 4);
        ++seen;
        std::memcpy(n, &seen, 4);
        return;
      }
    }
    // A run not seen before: a new entry.
    if (entries_ == kMaxIndex) throw std::length_error("gen: too many distinct words");
    const std::size_t place = records_.size();
    if (place + 1 > kPlaceMask) throw std::length_error("gen: too many distinct words");
    const std::size_t n = p.word.size();
    const bool long_run = n >= kLongRun;
    std::uint8_t* out = records_.room(20 + n);
    const auto entry = static_cast<std::uint32_t>(entries_);
    const std::uint32_t once = 1;
    const std::uint32_t length = long_run ? kLongRun : static_cast<std::uint32_t>(n);
    std::memcpy(out, &entry, 4);
    std::memcpy(out + 4, &once, 4);
    std::memcpy(out + 8, &length, 4);
    std::size_t head = 12;
    if (long_run) {
      const std::uint64_t long_length = n;
      std::memcpy(out + 12, &long_length, 8);
      head = 20;
    }
    if (n > 0) std::memcpy(out + head, p.word.data(), n);
    records_.grew(head + n);
    slots_[i] = (place + 1) | tag << kPlaceBits;
    ++entries_;
    word_bytes_ += n;
    if (entries_ * 4 > slots_.size() * 3) grow();  // at most three quarters full
    ids_.put(entry);
  }

  // Doubles the table, placing every record again by its hash. Records are
  // hashed a batch at a time and their slots fetched before they are placed.
  void grow() {
    slots_ = Table<std::uint64_t>(slots_.size() * 2, map_large_ && slots_.size() >= kMapAt);
    slots_.touch();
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
  Table<std::uint64_t> slots_;
  Bytes records_;
  std::size_t entries_ = 0;
  std::size_t word_bytes_ = 0;
  Pending ring_[kAhead];
  std::size_t head_ = 0, pending_ = 0;
  const bool map_large_;
  // On gen's threads tables this large and more are mapped.
  static constexpr std::size_t kMapAt = std::size_t{1} << 14;

  // A slot for every 16 bytes of the piece, up to 4 MiB: a piece of a few
  // megabytes of short, varied words holds nearly one distinct run for
  // every 16 bytes, and growing the table halfway places them all again.
  // Distinct runs grow slower than the text, so larger pieces start with
  // the largest.
  static std::size_t first_slots(std::size_t bytes) {
    std::size_t slots = std::size_t{1} << 12;
    while (slots < bytes / 16 && slots < std::size_t{1} << 19) slots *= 2;
    return slots;
  }
};

// The successors of one entry from its next-word occurrences, in text order:
// `each(take)` calls take(x) for each, and `entries` bounds the entries x.
// `count` is zero for every entry before and after. The last occurrence's
// word comes first, then the others at their first place. With `kNarrow`
// counters, which may be too narrow for one successor's occurrences: false,
// with the counters cleared and nothing added, when one of them wraps.
//
// The successors are written out in order of first sight as they are
// counted, and the last one moved to the front after: the second pass reads
// each successor once, not each occurrence. Every occurrence is written at
// the end of those seen, without a branch: the room has a place for each
// occurrence, or for one more than there are entries, and lies within the
// chain's room for its successors, which has a place for each occurrence.
template <bool kNarrow, class Count, class Each>
bool aggregate(Chain& chain, Count* count, Quotients& quotients, std::uint64_t m,
               std::size_t entries, Each each) {
  detail::Array<std::uint32_t>& next = ChainAccess::successor_entries(chain);
  const std::size_t first = next.size();
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(m, entries + 1));
  next.resize(first + room);
  std::uint32_t* const out = next.data() + first;
  std::size_t seen = 0;
  std::uint32_t last = 0;
  bool wrapped = false;
  each([&](std::uint32_t x) {
    const Count c = count[x];
    count[x] = static_cast<Count>(c + 1);
    if constexpr (kNarrow) {
      // Wrapped counters count a successor again: its writes stay in the room.
      wrapped |= static_cast<Count>(c + 1) == 0;
      out[std::min(seen, room - 1)] = x;
    } else {
      out[seen] = x;
    }
    seen += c == 0;
    last = x;
  });
  if (wrapped) {
    each([&](std::uint32_t x) { count[x] = 0; });
    next.resize(first);
    return false;
  }
  next.resize(first + seen);
  std::uint32_t* const at_last = std::find(out, out + seen, last);
  std::rotate(out, at_last, at_last + 1);
  detail::Array<std::uint8_t>& prob = ChainAccess::successor_probs(chain);
  const Quotient q = quotients(m);
  const int once = percent_of(q, 1);  // the common case, worked out once
  for (std::size_t i = 0; i < seen; ++i) {
    const std::uint32_t x = out[i];
    prob.push_back(static_cast<std::uint8_t>(count[x] == 1 ? once : percent_of(q, count[x])));
    count[x] = 0;
  }
  return true;
}

// The counters one thread aggregates successors with: `Count` ones where an
// entry's occurrences fit in them, or where no successor's do not; else
// 32-bit ones where those fit, 64-bit ones elsewhere, each made on first use.
// Threads count in 16 bits where they can: the smaller their tables, the
// more of them stay in the cache, and few entries then need wider ones.
template <class Count>
class Counters {
 public:
  // On gen's threads (`map`) the tables are mapped (see Table).
  explicit Counters(std::size_t entries, bool map = false) : entries_(entries), map_(map) {}

  // Has the narrow counter of `x`, once made, fetched into the cache.
  // Tested by its address: tested by the table's size, GCC 12 at -O3 left
  // the fetch out of every build of the successors on 32-bit entries.
  void prefetch(std::uint32_t x) const {
    if (const Count* const counts = count_.data()) __builtin_prefetch(counts + x, 1);
  }

  // Adds to `into` the successors of an entry with `m` next-run occurrences.
  template <class Each>
  void successors_of(Chain& into, std::uint64_t m, Each each) {
    if (m <= std::numeric_limits<Count>::max()) {
      aggregate<false>(into, made(count_), quotients_, m, entries_, each);
    } else if (aggregate<true>(into, made(count_), quotients_, m, entries_, each)) {
    } else if (m <= std::numeric_limits<std::uint32_t>::max()) {
      aggregate<false>(into, made(mid_), quotients_, m, entries_, each);
    } else {
      aggregate<false>(into, made(wide_), quotients_, m, entries_, each);
    }
  }

 private:
  // The counters are read before they are written, so their pages are
  // written first (see Table::touch).
  template <class T>
  T* made(Table<T>& table) {
    if (table.size() == 0) {
      table = Table<T>(entries_, map_);
      table.touch();
    }
    return table.data();
  }

  std::size_t entries_;
  bool map_;
  Table<Count> count_;
  Table<std::uint32_t> mid_;
  Table<std::uint64_t> wide_;
  Quotients quotients_;
};

// --- Threads ---------------------------------------------------------------

// Runs `work(i)` for every i below `n`, on threads of their own beside the
// caller's, and returns when all have ended; then throws the first exception
// any of them threw. Work that no thread could be started for runs on the
// caller's, so a short supply of threads slows the build and changes nothing.
template <class Work>
void on_threads(std::size_t n, Work work) {
  if (n == 1) return work(std::size_t{0});
  std::vector<std::exception_ptr> errors(n);
  const auto run = [&](std::size_t i) noexcept {
    try {
      work(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::size_t started = 1;
  try {
    threads.reserve(n - 1);
    for (; started < n; ++started) threads.emplace_back(run, started);
  } catch (...) {  // no more threads: the caller's does the rest
  }
  run(0);
  for (std::size_t i = started; i < n; ++i) run(i);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// --- Pass 1: the entries of the text's runs ---------------------------------

// Texts are cut into pieces for threads only where each piece has this many
// bytes at least: below it a thread's start and the merge cost more than it gains.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// Passes 2 and 3 share out the pairs of a text that has a piece for each
// thread, this many text bytes to a pair as words go.
constexpr std::size_t kWordBytes = 8;

// At most this many pieces: partitions are numbered in a byte.
constexpr std::size_t kMaxPieces = 256;

// What pass 1 hands on: the entry of every run in text order (the streams
// follow each other in the text), and each entry's number of next runs.
struct Interned {
  IdStream whole;                              // on one thread
  std::vector<std::unique_ptr<IdStream>> ids;  // on threads, a stream per piece
  Table<std::uint64_t> at;
  std::uint64_t runs = 0;
  // On threads, unless a count wrapped: for each piece's own entries, their
  // occurrences in the pieces before it.
  std::vector<Table<std::uint32_t>> before;
};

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

void count_next(Interned& out, std::vector<std::uint32_t>& seen, std::size_t entries);

// Pass 1 on one thread: the text's runs interned in order of first sight.
void intern_whole(std::string_view text, std::size_t order, WordRule rule,
                  detail::Array<char>& words, detail::Array<std::uint64_t>& ends, Interned& out) {
  IdStream& ids = out.whole;
  std::vector<std::uint32_t> seen;
  {
    const detail::Runs runs(text, order, rule);
    Interner intern(ids);
    runs.each([&](std::string_view run) { intern.push(run); });
    intern.finish(words, ends, seen);
  }
  count_next(out, seen, ends.size());
}

// Each entry's number of next runs in `out`, from its stream and the
// occurrences `seen`, used up: its occurrences, less the text's last one. An
// entry seen 2^32 times or more wrapped its counter; then all are counted
// again, in 64 bits.
void count_next(Interned& out, std::vector<std::uint32_t>& seen, std::size_t entries) {
  IdStream& ids = out.whole;
  out.runs = ids.count();
  if (out.runs == 0) return;
  out.at = Table<std::uint64_t>(entries);
  if (std::find(seen.begin(), seen.end(), 0u) == seen.end()) {
    for (std::size_t e = 0; e < entries; ++e) out.at[e] = seen[e];
    std::vector<std::uint32_t>().swap(seen);
    --out.at[ids.last()];
  } else {
    std::vector<std::uint32_t>().swap(seen);
    ids.each_pair([&](std::uint32_t a, std::uint32_t) { ++out.at[a]; });
  }
}

// Pass 1 on a thread per piece. Each piece is interned alone, into entries
// of its own; then the distinct runs of all pieces are matched up, a share
// of the runs' hashes per thread, each run's first piece owning it; the
// entries are numbered piece by piece in order of first sight, which is the
// text's order; last each piece's entries are put into the text's numbers.
// A run's occurrences in all pieces are counted in `Seen`; when one of them
// wraps, every entry's are counted again from the streams. Else each piece's
// entries' occurrences in the pieces before it are handed on, for the pieces
// to place their own pairs.
template <class Seen>
void intern_pieces(const std::vector<std::string_view>& views, std::size_t order, WordRule rule,
                   detail::Array<char>& words, detail::Array<std::uint64_t>& ends, Interned& out) {
  const std::size_t pieces = views.size();
  const std::size_t parts = pieces;  // a share of the hashes per thread
  // A record's owner: its piece and place.
  constexpr int kPieceShift = 40;
  // A share's runs of up to 7 bytes stand for themselves instead of their
  // owner: their bytes (short_run_key), their length in bits 56 to 58 and
  // this bit. Matching a run like them reads no other piece's record.
  constexpr std::uint64_t kWhole = std::uint64_t{1} << 63;
  constexpr std::size_t kWholeBytes = 7;
  const auto whole = [](std::string_view run) {
    return kWhole | std::uint64_t{run.size()} << 56 | short_run_key(run.data(), run.size());
  };
  // Each piece and share on cache lines of its own: their threads write
  // their state at every run, and two threads writing one line slow each
  // other down (by half in interning, when a change of the layout once put
  // two pieces' interners on one).
  struct alignas(64) Piece {
    std::unique_ptr<IdStream> ids = std::make_unique<IdStream>(true);
    std::optional<Interner> intern;
    Table<std::uint8_t> part;             // each entry's share of the hashes
    Table<std::uint8_t> first_here;       // 1 for the entries first seen in this piece
    std::vector<std::uint64_t> in_share;  // each share's number of entries
    // Each share's records, their places as LEB128 steps from the one
    // before: a share's thread reads its own records alone.
    std::vector<Bytes> places;
    Table<std::uint32_t> number;  // each entry's place in its share, then in the text
    // Each entry's occurrences in the pieces before, put in its record's
    // count as its run is matched, and here as the records are freed.
    Table<std::uint32_t> before;
  };
  // One share of the hashes: a table of the distinct runs whose hash falls in it.
  struct alignas(64) Part {
    Table<std::uint64_t> slots;  // (owner index + 1) | hash tag, as the interner's
    // The share's distinct runs, `distinct` of them, in room for all of its
    // runs; mapped, as the slots, so that they go back to the system when freed
    // instead of staying in the thread's heap.
    Table<std::uint64_t> owners;  // piece << kPieceShift | place, or the run (see kWhole)
    Table<Seen> seen;             // occurrences in all pieces, wrapping
    std::size_t distinct = 0;
    Table<std::uint32_t> entry;                     // the entry in the text
    std::vector<std::uint64_t> fresh, fresh_bytes;  // per piece: entries first seen there
    // Whether a count wrapped: a record's at 2^32, or one of `seen`.
    bool wrapped = false;
  };
  std::vector<std::unique_ptr<Piece>> piece(pieces);
  for (auto& p : piece) p = std::make_unique<Piece>();
  std::vector<Part> part(parts);
  const HashKeys& keys = hash_keys();
  const auto share = [&](std::uint64_t hash) {
    return static_cast<std::size_t>((hash >> 32 & 0xffffff) * parts >> 24);
  };

  on_threads(pieces, [&](std::size_t p) {
    Piece& pc = *piece[p];
    pc.ids->reserve(views[p].size() / 2);
    pc.intern.emplace(*pc.ids, true, views[p].size());
    {
      const detail::Runs runs(views[p], order, rule);  // may hold a copy the runs view
      runs.each([&](std::string_view run) { pc.intern->push(run); });
      pc.intern->settle();
      pc.ids->trim();
    }
    const std::size_t n = pc.intern->entries();
    pc.part = Table<std::uint8_t>(n, true);
    pc.first_here = Table<std::uint8_t>(n, true);
    pc.number = Table<std::uint32_t>(n, true);
    pc.in_share.assign(parts, 0);
    pc.places = std::vector<Bytes>(parts);
    std::vector<std::size_t> last_place(parts, 0);
    std::size_t l = 0;
    pc.intern->each_record([&](std::string_view run, std::size_t place) {
      const std::size_t r = share(hash_word(run, keys));
      pc.part[l++] = static_cast<std::uint8_t>(r);
      ++pc.in_share[r];
      put_wide_number(pc.places[r], place - last_place[r]);
      last_place[r] = place;
    });
  });

  on_threads(parts, [&](std::size_t r) {
    Part& pt = part[r];
    bool wrapped = false;
    pt.fresh.assign(pieces, 0);
    pt.fresh_bytes.assign(pieces, 0);
    // Room for about as many runs as the piece with the most of this share
    // and half those of the others: the table seldom grows.
    std::size_t most = 0, all = 0;
    for (const auto& pc : piece) {
      most = std::max<std::size_t>(most, pc->in_share[r]);
      all += pc->in_share[r];
    }
    std::size_t size = 16;
    while (size * 3 < (most + all) / 2 * 4) size *= 2;
    pt.owners = Table<std::uint64_t>::room(all);
    pt.seen = Table<Seen>::room(all);
    pt.slots = Table<std::uint64_t>(size, true);
    pt.slots.touch();
    constexpr int kTagShift = 40;
    constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kTagShift) - 1;
    const auto run_of = [&](std::uint64_t owner) {
      return piece[owner >> kPieceShift]->intern->record(owner &
                                                         ((std::uint64_t{1} << kPieceShift) - 1));
    };
    // The hash of the run an owner stands for.
    const auto hash_of = [&](std::uint64_t owner) {
      if ((owner & kWhole) == 0) return hash_word(run_of(owner).second, keys);
      char bytes[kWholeBytes];
      const auto n = static_cast<std::size_t>(owner >> 56 & 7);
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(owner >> (8 * i));
      return hash_word({bytes, n}, keys);
    };
    const auto place_in = [&](Table<std::uint64_t>& slots, std::uint64_t hash,
                              std::uint64_t index) {
      std::size_t i = hash & (slots.size() - 1);
      while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
      slots[i] = (index + 1) | (hash >> kTagShift) << kTagShift;
    };
    for (std::size_t p = 0; p < pieces; ++p) {
      Piece& pc = *piece[p];
      // A batch of the share's runs at a time: their slots are fetched, then
      // the records the slots point to, then each run is looked up in turn,
      // so that the cache misses of a batch overlap.
      struct Run {
        std::uint32_t l;
        std::uint64_t place, hash;
        std::string_view run;
      };
      constexpr std::size_t kBatch = 16;
      Run batch[kBatch];
      std::size_t n = 0;
      const auto look_up = [&](const Run& x) {
        const std::uint64_t tag = x.hash >> kTagShift;
        const std::uint64_t key = x.run.size() <= kWholeBytes ? whole(x.run) : 0;
        const auto is_run = [&](std::uint64_t owner) {  // whether `owner` stands for x's run
          if (key != 0 || (owner & kWhole) != 0) return owner == key;
          const std::string_view known = run_of(owner).second;
          return known.size() == x.run.size() && same(known.data(), x.run.data(), x.run.size());
        };
        const std::uint32_t count = pc.intern->count(x.place);
        wrapped = wrapped || count == 0;  // every record is looked up once
        const std::size_t mask = pt.slots.size() - 1;
        std::size_t i = x.hash & mask;
        for (;; i = (i + 1) & mask) {
          const std::uint64_t slot = pt.slots[i];
          if (slot == 0) break;
          if (slot >> kTagShift != tag) continue;
          const std::uint64_t index = (slot & kIndexMask) - 1;
          if (is_run(pt.owners[index])) {
            pc.intern->set_count(x.place, pt.seen[index]);  // exact unless some sum wraps
            const std::uint64_t sum = std::uint64_t{pt.seen[index]} + count;
            pt.seen[index] = static_cast<Seen>(sum);
            wrapped = wrapped || pt.seen[index] != sum;
            pc.number[x.l] = static_cast<std::uint32_t>(index);
            return;
          }
        }
        const std::uint64_t index = pt.distinct;
        if (index >= kMaxIndex) throw std::length_error("gen: too many distinct words");
        pt.owners[index] = key != 0 ? key : std::uint64_t{p} << kPieceShift | x.place;
        pt.seen[index] = static_cast<Seen>(count);
        wrapped = wrapped || pt.seen[index] != count;
        ++pt.distinct;
        pt.slots[i] = (index + 1) | tag << kTagShift;
        pc.number[x.l] = static_cast<std::uint32_t>(index);
        pc.intern->set_count(x.place, 0);
        pc.first_here[x.l] = 1;
        ++pt.fresh[p];
        pt.fresh_bytes[p] += x.run.size();
        if (pt.distinct * 4 > pt.slots.size() * 3) {
          Table<std::uint64_t> bigger(pt.slots.size() * 2, true);
          bigger.touch();
          for (std::uint64_t j = 0; j < pt.distinct; ++j) {
            place_in(bigger, hash_of(pt.owners[j]), j);
          }
          pt.slots = std::move(bigger);
        }
      };
      const auto flush = [&] {
        const std::size_t mask = pt.slots.size() - 1;
        // The slots, fetched as the runs were hashed, then the owners they
        // point to, then the owners' records: each step's reads are in the
        // cache by the time the next one needs them.
        std::uint64_t owner_at[kBatch];
        for (std::size_t k = 0; k < n; ++k) {
          const std::uint64_t slot = pt.slots[batch[k].hash & mask];
          owner_at[k] = 0;
          if (slot != 0 && slot >> kTagShift == batch[k].hash >> kTagShift) {
            owner_at[k] = slot & kIndexMask;
            __builtin_prefetch(&pt.owners[owner_at[k] - 1]);
            __builtin_prefetch(&pt.seen[owner_at[k] - 1], 1);
          }
        }
        for (std::size_t k = 0; k < n; ++k) {
          if (owner_at[k] == 0) continue;
          const std::uint64_t owner = pt.owners[owner_at[k] - 1];
          if ((owner & kWhole) != 0) continue;
          piece[owner >> kPieceShift]->intern->prefetch_record(
              owner & ((std::uint64_t{1} << kPieceShift) - 1));
        }
        for (std::size_t k = 0; k < n; ++k) look_up(batch[k]);
        n = 0;
      };
      // The share's records lie far apart in the piece's: a chunk of them
      // is fetched before any is read.
      constexpr std::size_t kChunk = 64;
      std::uint64_t chunk[kChunk];
      const std::uint8_t* q = pc.places[r].data();
      const std::uint8_t* const end = q + pc.places[r].size();
      std::uint64_t place = 0;
      while (q != end) {
        std::size_t m = 0;
        for (; m < kChunk && q != end; ++m) {
          place += take_wide_number(q);
          chunk[m] = place;
          pc.intern->prefetch_record(place);
        }
        for (std::size_t c = 0; c < m; ++c) {
          const auto [l, run] = pc.intern->record(chunk[c]);
          const std::uint64_t hash = hash_word(run, keys);
          __builtin_prefetch(&pt.slots[hash & (pt.slots.size() - 1)]);
          batch[n++] = {l, chunk[c], hash, run};
          if (n == kBatch) flush();
        }
      }
      flush();
      pc.places[r].clear();
    }
    pt.slots = Table<std::uint64_t>();
    pt.entry = Table<std::uint32_t>(pt.distinct, true);
    pt.wrapped = wrapped;
  });

  // The entries first seen in each piece come after those of the pieces
  // before it, in the piece's order of first sight.
  std::vector<std::uint64_t> first(pieces + 1, 0), first_byte(pieces + 1, 0);
  for (std::size_t p = 0; p < pieces; ++p) {
    first[p + 1] = first[p];
    first_byte[p + 1] = first_byte[p];
    for (const Part& pt : part) {
      first[p + 1] += pt.fresh[p];
      first_byte[p + 1] += pt.fresh_bytes[p];
    }
  }
  const std::uint64_t entries = first[pieces];
  if (entries > kMaxIndex) throw std::length_error("gen: too many distinct words");
  const bool wrapped =
      std::any_of(part.begin(), part.end(), [](const Part& pt) { return pt.wrapped; });
  // What is no longer read goes before anything new is taken.
  for (Part& pt : part) pt.owners = Table<std::uint64_t>();
  // Each piece's thread writes the runs it owns and their ends into the
  // chain's words and ends, freeing its records as it reads them.
  resize_huge(words, first_byte[pieces]);
  resize_huge(ends, entries);
  constexpr std::size_t kGiveBack = std::size_t{1} << 20;  // record bytes read
  on_threads(pieces, [&](std::size_t p) {
    Piece& pc = *piece[p];
    auto e = static_cast<std::uint32_t>(first[p]);
    std::uint64_t byte = first_byte[p];
    std::size_t l = 0, read = 0;
    if (!wrapped) pc.before = Table<std::uint32_t>(pc.number.size(), true);
    pc.intern->each_record([&](std::string_view run, std::size_t place) {
      if (place - read >= kGiveBack) {
        pc.intern->give_back_before(place);
        read = place;
      }
      const std::size_t at = l++;
      if (!wrapped) pc.before[at] = pc.intern->count(place);
      if (pc.first_here[at] == 0) return;
      part[pc.part[at]].entry[pc.number[at]] = e;
      if (!run.empty()) std::memcpy(words.data() + byte, run.data(), run.size());
      byte += run.size();
      ends[e++] = byte;
    });
    pc.intern.reset();  // the records, copied
    pc.first_here = Table<std::uint8_t>();
  });

  // Each piece's entries put into the text's, and each entry's occurrences
  // from its share, a piece and a share per thread.
  out.ids.resize(pieces);
  out.at = Table<std::uint64_t>(entries);
  on_threads(pieces, [&](std::size_t p) {
    Piece& pc = *piece[p];
    for (std::size_t l = 0; l < pc.number.size(); ++l) {
      pc.number[l] = part[pc.part[l]].entry[pc.number[l]];
    }
    pc.part = Table<std::uint8_t>();
    pc.ids->renumber(std::move(pc.number));
    out.ids[p] = std::move(pc.ids);
    const Part& pt = part[p];
    for (std::size_t i = 0; i < pt.distinct; ++i) out.at[pt.entry[i]] = pt.seen[i];
  });
  part.clear();
  if (wrapped) {  // all are counted again, in 64 bits
    std::fill(out.at.data(), out.at.data() + entries, std::uint64_t{0});
    for (const auto& ids : out.ids) ids->each_id([&](std::uint32_t id) { ++out.at[id]; });
  } else {
    for (auto& pc : piece) out.before.push_back(std::move(pc->before));
  }
  for (const auto& ids : out.ids) out.runs += ids->count();
  for (auto it = out.ids.rbegin(); it != out.ids.rend(); ++it) {
    if ((*it)->count() > 0) {
      --out.at[(*it)->last()];  // the text's last run has no next one
      break;
    }
  }
}

// The entries of pass 1's streams from the last run of the text to the first.
struct Backward {
  const Interned& in;
  template <class Take>
  void each_backward(Take take) const {
    if (in.ids.empty()) return in.whole.each_backward(take);
    for (auto it = in.ids.rbegin(); it != in.ids.rend(); ++it) (*it)->each_backward(take);
  }
};

}  // namespace

template <class Count, class Ids>
void ChainAccess::link(Chain& chain, Ids& interned, std::size_t threads,
                       std::uint64_t least_pairs) {
  const std::size_t entries = chain.word_end_.size();
  const std::uint64_t pairs = interned.runs - 1;
  Table<std::uint64_t>& at = interned.at;
  // The streams of the text in order: the one of a text interned whole, or
  // the pieces' (allocated only then, for a small text's sake).
  const IdStream* const whole = &interned.whole;
  std::vector<const IdStream*> piece_streams;
  for (const auto& ids : interned.ids) piece_streams.push_back(ids.get());
  const IdStream* const* const streams = piece_streams.empty() ? &whole : piece_streams.data();
  const std::size_t stream_count = piece_streams.empty() ? 1 : piece_streams.size();

  // An entry that holds a large share of the pairs (a text of mostly one
  // word) is worked out straight from the pairs, two reads of them, so that
  // grouping never needs room for its occurrences.
  constexpr std::uint64_t kSkip = std::numeric_limits<std::uint64_t>::max();
  struct Big {
    std::uint32_t entry;
    std::uint64_t occurrences;
    detail::Array<std::uint32_t> next;
    detail::Array<std::uint8_t> prob;
  };
  std::vector<Big> big;
  const std::uint64_t big_share = std::max<std::uint64_t>(
      pairs / 4, std::min<std::uint64_t>(std::numeric_limits<Count>::max(), 1 << 16));
  std::uint64_t grouped = 0;  // the occurrences of all other entries
  for (std::size_t e = 0; e < entries; ++e) {
    if (at[e] <= big_share) {
      grouped += at[e];
      continue;
    }
    big.push_back({static_cast<std::uint32_t>(e), at[e], {}, {}});
    at[e] = kSkip;
  }
  // Its successors, from `each_pair(take)` calling take(a, b) for pairs
  // that hold all of its own.
  const auto big_successors = [&](Big& b, auto& counters, auto each_pair) {
    const auto each = [&](auto take) {
      each_pair([&](std::uint32_t a, std::uint32_t x) {
        if (a == b.entry) take(x);
      });
    };
    Chain part;  // collects the successors of this entry alone
    counters.successors_of(part, b.occurrences, each);
    b.next = std::move(part.next_);
    b.prob = std::move(part.prob_);
  };

  // Pass 2: the next-run occurrences grouped by entry, text order kept within
  // an entry (a counting sort): entry e's are next[at[e-1], at[e]) afterwards.
  // On several threads the entries are cut into ranges holding about as
  // many occurrences as each other.
  threads = std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, grouped / least_pairs));
  // A few ranges a thread, each thread taking the next range as it is done
  // with its last, so that a thread held up by the system holds up the
  // others less. A range's work is its occurrences and, as much again, its
  // entries.
  constexpr std::size_t kRangesPerThread = 4;
  std::size_t ranges = threads > 1 ? std::min(threads * kRangesPerThread, kMaxPieces) : 1;
  std::vector<std::size_t> range;
  std::vector<std::uint64_t> range_begin;
  if (ranges > 1) {
    range.push_back(0);
    range_begin.push_back(0);
  }
  std::uint64_t placed = 0;
  const std::uint64_t work = grouped + entries;
  // The work before the next range starts, none once all have.
  const auto next_cut = [&] {
    return range.size() < ranges ? work / ranges * range.size()
                                 : std::numeric_limits<std::uint64_t>::max();
  };
  std::uint64_t cut = ranges > 1 ? next_cut() : std::numeric_limits<std::uint64_t>::max();
  for (std::size_t e = 0; e < entries; ++e) {
    if (placed + e >= cut) {
      range.push_back(e);
      range_begin.push_back(placed);
      cut = next_cut();
    }
    if (at[e] == kSkip) continue;
    const std::uint64_t n = at[e];
    at[e] = placed;
    placed += n;
  }
  if (ranges > 1) {
    range.push_back(entries);
    range_begin.push_back(grouped);
    ranges = range.size() - 1;
  }
  Table<std::uint32_t> next(grouped);

  // Places the pairs (a[i], b[i]) in `next`, at `place[a[i]]` and on (the
  // highest value skips a pair). The loop jumps about `place` and `next` by
  // entry, a cache miss nearly every step on large texts, so the places a
  // few pairs ahead are fetched early.
  const auto group = [&](auto& place, const std::uint32_t* a, const std::uint32_t* b,
                         std::size_t k) {
    using Place = std::remove_reference_t<decltype(place[0])>;
    constexpr Place kNone = std::numeric_limits<Place>::max();
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < k; ++i) {
      if (i + 2 * kAhead < k) __builtin_prefetch(&place[a[i + 2 * kAhead]], 1);
      if (i + kAhead < k) {
        if (const Place c = place[a[i + kAhead]]; c != kNone) {
          __builtin_prefetch(next.data() + c, 1);
        }
      }
      if (const Place c = place[a[i]]; c != kNone) {
        next[c] = b[i];
        place[a[i]] = c + 1;
      }
    }
  };

  // Pass 3: the successors and pick tables of entries [from, to), whose
  // occurrences are next[begin, stop), in entry order, into `into`, whose
  // first entry is `from`. The successors get room for the most there can
  // be; only the pages written become resident, so the room beyond them
  // costs address space alone.
  const auto successors = [&](Chain& into, std::size_t from, std::size_t to, std::uint64_t begin,
                              std::uint64_t stop, std::uint64_t room, auto& counters) {
    into.next_.reserve(std::min<std::uint64_t>(room, kMaxIndex));
    into.prob_.reserve(std::min<std::uint64_t>(room, kMaxIndex));
    into.first_.reserve(to - from + 1);
    into.total_.reserve(to - from);
    into.band_.reserve(to - from + 1);
    // The grouped occurrences and the entries' places are read once, in
    // order: what is behind is given back as the successors grow.
    constexpr std::uint64_t kRelease = std::uint64_t{1} << 18;  // elements
    std::uint64_t released = begin, released_entries = from;
    auto big_part =
        std::find_if(big.begin(), big.end(), [&](const Big& b) { return b.entry >= from; });
    // The counters of the successors a few occurrences ahead are fetched
    // early, across entries: they lie all over the counters' table, and most
    // entries have few occurrences.
    constexpr std::uint64_t kAhead = 32;
    std::uint64_t ahead = begin;
    for (std::size_t e = from; e < to; ++e) {
      if (begin - released >= kRelease) {
        next.release(released, begin);
        at.release(released_entries, e);
        released = begin;
        released_entries = e;
      }
      if (at[e] == kSkip) {
        append(into.next_, big_part->next.data(), big_part->next.size());
        append(into.prob_, big_part->prob.data(), big_part->prob.size());
        ++big_part;
      } else if (const std::uint64_t end = at[e]; end == begin + 1) {
        for (; ahead < std::min(end + kAhead, stop); ++ahead) counters.prefetch(next[ahead]);
        add_successor(into, next[begin], 100);  // one occurrence: all of them
        begin = end;
      } else if (end > begin) {
        for (; ahead < std::min(end + kAhead, stop); ++ahead) counters.prefetch(next[ahead]);
        const auto each = [&](auto take) {
          for (std::uint64_t o = begin; o < end; ++o) take(next[o]);
        };
        counters.successors_of(into, end - begin, each);
        begin = end;
      }
      end_entry(into);
      into.derive_entry(e - from);
    }
  };

  // Calls take(a, b) for the text's pairs, from its streams.
  const auto each_text_pair = [&](auto take) {
    IdStream::each_block_of(streams, stream_count, [&](const std::uint32_t* id, std::size_t n) {
      for (std::size_t i = 0; i + 1 < n; ++i) take(id[i], id[i + 1]);
    });
  };

  if (threads == 1) {
    Counters<Count> counters(entries);
    for (Big& b : big) big_successors(b, counters, each_text_pair);
    IdStream::each_block_of(streams, stream_count, [&](const std::uint32_t* id, std::size_t n) {
      group(at, id, id + 1, n - 1);
    });
    interned.whole.clear();
    successors(chain, 0, entries, 0, grouped, pairs, counters);
  } else {
    // A piece's last pair reaches into the next piece.
    const std::size_t pieces = stream_count;
    std::vector<std::optional<std::uint32_t>> after(pieces);  // the entry after a piece's last
    for (std::size_t p = pieces; p-- > 1;) {
      after[p - 1] = streams[p]->count() > 0 ? std::optional(streams[p]->first()) : after[p];
    }
    // Where pass 1 knows for each piece's entries their occurrences in the
    // pieces before it, each piece's thread places its own pairs in `next`
    // (the places of its entries, one table for the piece, as `at` is for
    // the text): entry e's pairs of piece p follow those of the pieces
    // before p, so each range's thread finds its pairs grouped. Else
    // each piece's pairs are first sorted into a bucket per range of entries
    // (LEB128, the first entry less its range's start, then the next
    // entry), so that each range's thread then reads its pairs alone, piece by
    // piece in text order, and groups them.
    constexpr std::uint32_t kNowhere = std::numeric_limits<std::uint32_t>::max();
    const bool by_pieces = interned.before.size() == pieces && grouped < kNowhere;
    const auto place_pairs = [&](std::size_t p) {
      const IdStream& ids = *streams[p];
      const Table<std::uint32_t>& number = ids.numbers();
      Table<std::uint32_t>& place = interned.before[p];
      for (std::size_t l = 0; l < place.size(); ++l) {
        const std::uint64_t c = at[number[l]];
        place[l] = c == kSkip ? kNowhere : static_cast<std::uint32_t>(c + place[l]);
      }
      // The pairs of the piece's own entries and the text's next ones.
      std::uint32_t a[IdStream::kBlock], b[IdStream::kBlock];
      bool any = false;
      std::uint32_t last = 0;
      ids.each_chunk<true>([&](const std::uint32_t* id, std::size_t n) {
        std::size_t k = 0;
        if (any) {
          a[k] = last;
          b[k++] = number[id[0]];
        }
        for (std::size_t i = 1; i < n; ++i) {
          a[k] = id[i - 1];
          b[k++] = number[id[i]];
        }
        group(place, a, b, k);
        any = true;
        last = id[n - 1];
      });
      if (any && after[p]) {
        a[0] = last;
        b[0] = *after[p];
        group(place, a, b, 1);
      }
      place = Table<std::uint32_t>();
      // The big entries' successors read the streams again.
      if (big.empty()) interned.ids[p]->clear();
    };
    // The buckets come from the heap: mapping each of them cost more time
    // than it saved memory. Each is on a cache line of its own, as the
    // threads write their buckets' sizes at every pair.
    struct alignas(64) Bucket {
      Bytes bytes;
    };
    std::vector<Bucket> buckets(by_pieces ? 0 : pieces * ranges);
    const auto bucket = [&](std::size_t i) -> Bytes& { return buckets[i].bytes; };
    std::vector<std::uint8_t> range_of(by_pieces ? 0 : entries);
    for (std::size_t r = 0; r < ranges && !by_pieces; ++r) {
      std::fill(range_of.begin() + static_cast<std::ptrdiff_t>(range[r]),
                range_of.begin() + static_cast<std::ptrdiff_t>(range[r + 1]),
                static_cast<std::uint8_t>(r));
    }
    on_threads(pieces, [&](std::size_t p) {
      if (by_pieces) return place_pairs(p);
      bool any = false;
      std::uint32_t last = 0;
      std::size_t last_range = 0;
      Bucket* const mine = &buckets[p * ranges];
      const auto put = [&](std::uint32_t a, std::uint32_t b, std::size_t r) {
        Bytes& out = mine[r].bytes;
        std::uint8_t* const room = out.room(16);
        const std::size_t n = detail::put_number(room, static_cast<std::uint32_t>(a - range[r]));
        out.grew(n + detail::put_number(room + n, b));
      };
      // About a share of the piece's pairs in each bucket, at up to 8 bytes
      // a pair: room taken once, costing nothing where it is not written.
      for (std::size_t r = 0; r < ranges; ++r) {
        mine[r].bytes.reserve(streams[p]->count() / ranges * 8 + 64);
      }
      // A block's ranges are looked up before its pairs are put, so that
      // the misses on `range_of` overlap.
      std::uint8_t block_range[IdStream::kBlock];
      streams[p]->each_chunk([&](const std::uint32_t* ids, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) block_range[i] = range_of[ids[i]];
        if (any) put(last, ids[0], last_range);
        for (std::size_t i = 1; i < n; ++i) put(ids[i - 1], ids[i], block_range[i - 1]);
        any = true;
        last = ids[n - 1];
        last_range = block_range[n - 1];
      });
      if (any && after[p]) put(last, *after[p], last_range);
      (interned.ids.empty() ? interned.whole : *interned.ids[p]).clear();
    });
    std::vector<std::uint8_t>().swap(range_of);

    // The parts' room is taken here, not on the threads: a thread's heap
    // would keep it once freed.
    std::vector<Chain> parts(ranges);
    for (std::size_t t = 0; t < ranges; ++t) {
      std::uint64_t room = range_begin[t + 1] - range_begin[t];
      for (const Big& b : big) {
        if (b.entry >= range[t] && b.entry < range[t + 1]) room += b.occurrences;
      }
      parts[t].next_.reserve(std::min<std::uint64_t>(room, kMaxIndex));
      parts[t].prob_.reserve(std::min<std::uint64_t>(room, kMaxIndex));
      parts[t].first_.reserve(range[t + 1] - range[t] + 1);
      parts[t].total_.reserve(range[t + 1] - range[t]);
      parts[t].band_.reserve(range[t + 1] - range[t] + 1);
    }
    // Range t's successors, made by the thread that took it.
    const auto link_range = [&](std::size_t t, auto& counters) {
      const std::size_t from = range[t], to = range[t + 1];
      // The successors of the range's big entries, from pairs that hold all of theirs.
      const auto big_of_range = [&](auto each_pair) {
        for (Big& b : big) {
          if (b.entry >= from && b.entry < to) big_successors(b, counters, each_pair);
        }
      };
      if (by_pieces) {
        big_of_range(each_text_pair);
        // Each entry's place is where its pairs start, and is to be where they end.
        std::uint64_t end = range_begin[t + 1];
        for (std::size_t e = to; e-- > from;) {
          if (at[e] == kSkip) continue;
          const std::uint64_t start = at[e];
          at[e] = end;
          end = start;
        }
      } else {
        const auto each_pair = [&](auto take) {
          for (std::size_t p = 0; p < pieces; ++p) {
            const Bytes& in = bucket(p * ranges + t);
            const std::uint8_t* q = in.data();
            const std::uint8_t* const end = q + in.size();
            while (q != end) {
              const auto a = static_cast<std::uint32_t>(from + take_number(q, end));
              take(a, take_number(q, end));
            }
          }
        };
        big_of_range(each_pair);
        std::uint32_t a[IdStream::kBlock], b[IdStream::kBlock];
        std::size_t k = 0;
        each_pair([&](std::uint32_t x, std::uint32_t y) {
          a[k] = x;
          b[k] = y;
          if (++k == IdStream::kBlock) {
            group(at, a, b, k);
            k = 0;
          }
        });
        group(at, a, b, k);
        // The thread's heap would keep the buckets' blocks, which nothing
        // later on the thread fits in: their pages go back to the system.
        for (std::size_t p = 0; p < pieces; ++p) {
          Bytes& bytes = bucket(p * ranges + t);
          detail::give_back_whole_pages(bytes.data(), bytes.size());
          bytes.clear();
        }
      }
      successors(parts[t], from, to, range_begin[t], range_begin[t + 1], 0, counters);
    };
    // The ranges taken in turn as with detail::share_on_threads, but each
    // thread's counters are its own and freed as soon as it is done: held
    // until the last range is, they would stand beside the full parts.
    std::atomic<std::size_t> next_range{0};
    on_threads(std::min(threads, ranges), [&](std::size_t) {
      Counters<std::conditional_t<(sizeof(Count) > 2), std::uint16_t, Count>> counters(entries,
                                                                                       true);
      for (std::size_t t; (t = next_range.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
        link_range(t, counters);
      }
    });

    join(chain, parts, std::min(threads, ranges));
  }
  next = Table<std::uint32_t>();
  at = Table<std::uint64_t>();
}

void ChainAccess::join(Chain& chain, std::vector<Chain>& parts, std::size_t threads) {
  std::vector<std::uint64_t> successor{0}, band{0}, entry{0};
  for (const Chain& part : parts) {
    successor.push_back(successor.back() + part.next_.size());
    band.push_back(band.back() + part.band_end_.size());
    entry.push_back(entry.back() + part.total_.size());
  }
  if (successor.back() > kMaxIndex) throw std::length_error("gen: too many word pairs");
  if (band.back() > kMaxIndex) throw std::length_error("Chain: too many bands");
  // Room taken whole and not cleared: each part is copied into its place by
  // the thread that takes it.
  resize_huge(chain.next_, successor.back());
  resize_huge(chain.prob_, successor.back());
  resize_huge(chain.first_, entry.back() + 1);
  resize_huge(chain.total_, entry.back());
  resize_huge(chain.band_, entry.back() + 1);
  resize_huge(chain.band_end_, band.back());
  resize_huge(chain.band_pos_, band.back());
  // A part's pages go back to the system a few at a time as they are
  // copied, whatever the heap does with the blocks: the chain and the parts
  // never hold much more memory together than the chain alone.
  const auto move = [](auto* to, auto& from) {
    constexpr std::size_t kStep = (std::size_t{1} << 20) / sizeof(from[0]);
    for (std::size_t i = 0; i < from.size(); i += kStep) {
      const std::size_t n = std::min(kStep, from.size() - i);
      std::memcpy(to + i, from.data() + i, n * sizeof(from[0]));
      detail::give_back_whole_pages(from.data() + i, n * sizeof(from[0]));
    }
    std::remove_reference_t<decltype(from)>().swap(from);
  };
  detail::share_on_threads(parts.size(), threads, [&](std::size_t i, std::size_t) {
    Chain& part = parts[i];
    move(chain.next_.data() + successor[i], part.next_);
    move(chain.prob_.data() + successor[i], part.prob_);
    move(chain.total_.data() + entry[i], part.total_);
    for (std::size_t e = 1; e < part.first_.size(); ++e) {
      chain.first_[entry[i] + e] = part.first_[e] + static_cast<std::uint32_t>(successor[i]);
      chain.band_[entry[i] + e] = part.band_[e] + static_cast<std::uint32_t>(band[i]);
    }
    move(chain.band_end_.data() + band[i], part.band_end_);
    move(chain.band_pos_.data() + band[i], part.band_pos_);
    part = Chain();
  });
}

template <class Count>
Chain ChainAccess::build(std::string_view text, std::size_t order, WordRule rule,
                         BuildExtras* extras, std::size_t threads, std::size_t piece_bytes) {
  if (order == 0) throw std::invalid_argument("gen: the order must be 1 or more");
  Chain chain;
  chain.order_ = order;
  chain.rule_ = rule;
  if (threads == 0) threads = detail::usable_cores();
  if (piece_bytes == 0) piece_bytes = kPieceBytes;
  const std::size_t pieces =
      std::min({threads, kMaxPieces, std::max<std::size_t>(text.size() / piece_bytes, 1)});
  std::vector<std::string_view> views;
  if (pieces > 1) views = detail::cut_pieces(text, order, pieces, rule);
  const std::size_t link_threads = std::max<std::size_t>(views.size(), 1);
  const std::uint64_t least_pairs = std::max<std::size_t>(piece_bytes / kWordBytes, 1);

  // Pass 1: the entry of every run in text order, interning runs on first
  // sight, and how often each entry is followed by another.
  Interned interned;
  if (views.size() > 1) {
    // The test build's narrow counters count the pieces' runs too.
    using Seen = std::conditional_t<sizeof(Count) == 1, std::uint8_t, std::uint32_t>;
    intern_pieces<Seen>(views, order, rule, chain.words_, chain.word_end_, interned);
  } else {
    intern_whole(text, order, rule, chain.words_, chain.word_end_, interned);
  }
  if (extras != nullptr && extras->reverse != nullptr) {
    Interned reverse;
    if (interned.ids.empty()) {
      std::vector<std::uint32_t> reverse_seen;
      reversed(chain, Backward{interned}, *extras->reverse, reverse.whole, reverse_seen,
               extras->reverse_of);
      count_next(reverse, reverse_seen, extras->reverse->word_end_.size());
    } else {
      reversed_pieces(chain, interned, *extras->reverse, reverse, extras->reverse_of);
      // The two chains' successors side by side: each link waits for its
      // slowest thread at every step, and the other's threads fill the gaps.
      if (reverse.runs > 0) {
        on_threads(2, [&](std::size_t t) {
          if (t == 0) {
            link<Count>(*extras->reverse, reverse, link_threads, least_pairs);
          } else {
            link<Count>(chain, interned, link_threads, least_pairs);
          }
        });
      }
      return chain;
    }
    if (reverse.runs > 0) link<Count>(*extras->reverse, reverse, link_threads, least_pairs);
  }
  if (interned.runs == 0) return chain;  // fewer words than the order
  // Passes 2 and 3: each entry's successors.
  link<Count>(chain, interned, link_threads, least_pairs);
  return chain;
}

// The chain of the same text read from its last run to its first, from the
// entries of `chain` and their stream `ids`: the reversed runs numbered in
// order of first sight from the end, their stream in `out_ids` with counts
// in `out_seen`, and each entry's reversed one in `reverse_of`.
template <class Ids, class Out>
void ChainAccess::reversed(const Chain& chain, const Ids& ids, Chain& reverse, Out& out_ids,
                           std::vector<std::uint32_t>& out_seen,
                           std::vector<std::uint32_t>& reverse_of) {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  reverse = Chain();
  reverse.order_ = chain.order_;
  reverse.rule_ = chain.rule_;
  const std::size_t entries = chain.word_end_.size();  // the pick tables are not made yet
  reverse_of.assign(entries, kNone);
  std::vector<std::uint32_t> forward_of;  // each reversed entry's entry
  forward_of.reserve(entries);
  ids.each_backward([&](std::uint32_t id) {
    std::uint32_t& r = reverse_of[id];
    if (r == kNone) {
      r = static_cast<std::uint32_t>(forward_of.size());
      forward_of.push_back(id);
      out_seen.push_back(0);
    }
    ++out_seen[r];  // wraps to 0 at 2^32, as pass 1's counts do
    out_ids.put(r);
  });
  reverse_words(chain, forward_of, reverse);
}

template <class In>
void ChainAccess::reversed_pieces(const Chain& chain, const In& in, Chain& reverse, In& out,
                                  std::vector<std::uint32_t>& reverse_of) {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  reverse = Chain();
  reverse.order_ = chain.order_;
  reverse.rule_ = chain.rule_;
  const std::size_t entries = chain.word_end_.size();
  const std::size_t pieces = in.ids.size();
  // Each piece's entries in order of first sight from its end, a thread a
  // piece; then numbered from the last piece to the first, which is the
  // order of first sight from the text's end.
  std::vector<std::vector<std::uint32_t>> firsts(pieces);
  on_threads(pieces, [&](std::size_t p) {
    std::vector<std::uint64_t> seen((entries + 63) / 64);
    in.ids[p]->each_backward([&](std::uint32_t id) {
      std::uint64_t& bits = seen[id / 64];
      const std::uint64_t bit = std::uint64_t{1} << (id % 64);
      if ((bits & bit) != 0) return;
      bits |= bit;
      firsts[p].push_back(id);
    });
  });
  reverse_of.assign(entries, kNone);
  std::vector<std::uint32_t> forward_of;
  forward_of.reserve(entries);
  for (std::size_t p = pieces; p-- > 0;) {
    for (const std::uint32_t id : firsts[p]) {
      if (reverse_of[id] != kNone) continue;
      reverse_of[id] = static_cast<std::uint32_t>(forward_of.size());
      forward_of.push_back(id);
    }
    std::vector<std::uint32_t>().swap(firsts[p]);
  }
  // The reversed text's pieces: the pieces from the last, each read
  // backwards, so that the pairs across their bounds come out reversed too.
  out.ids.resize(pieces);
  on_threads(pieces, [&](std::size_t q) {
    const IdStream& from = *in.ids[pieces - 1 - q];
    auto to = std::make_unique<IdStream>(true);
    from.each_backward([&](std::uint32_t id) { to->put(reverse_of[id]); });
    out.ids[q] = std::move(to);
  });
  // A reversed run occurs as often as its run; the text's first run is the
  // reversed text's last, the one without a next run.
  out.runs = in.runs;
  if (out.runs > 0) {
    const auto first = std::find_if(in.ids.begin(), in.ids.end(),
                                    [](const auto& ids) { return ids->count() > 0; });
    const auto last = std::find_if(in.ids.rbegin(), in.ids.rend(),
                                   [](const auto& ids) { return ids->count() > 0; });
    const std::uint32_t text_last = (*last)->last();
    out.at = Table<std::uint64_t>(entries);
    for (std::size_t r = 0; r < entries; ++r) {
      const std::uint32_t e = forward_of[r];
      out.at[r] = in.at[e] + (e == text_last ? 1 : 0);
    }
    --out.at[reverse_of[(*first)->first()]];
  }
  reverse_words(chain, forward_of, reverse);
}

void ChainAccess::reverse_words(const Chain& chain, const std::vector<std::uint32_t>& forward_of,
                                Chain& reverse) {
  const std::size_t entries = forward_of.size();
  reverse.words_.reserve(chain.words_.size());
  reverse.word_end_.reserve(entries);
  std::vector<std::string_view> words;
  for (const std::uint32_t e : forward_of) {
    const std::string_view run = word(chain, e);
    if (chain.order_ == 1) {
      append(reverse.words_, run.data(), run.size());
    } else {
      words.clear();
      detail::each_word(run, [&](std::string_view w) { words.push_back(w); });
      for (std::size_t i = words.size(); i-- > 0;) {
        append(reverse.words_, words[i].data(), words[i].size());
        if (i > 0) reverse.words_.push_back(' ');
      }
    }
    reverse.word_end_.push_back(reverse.words_.size());
  }
}

std::size_t default_threads() { return detail::usable_cores(); }

Chain gen(std::string_view text) { return gen(text, 1); }

Chain gen(std::string_view text, std::size_t order) { return gen(text, order, WordRule::space); }

Chain gen(std::string_view text, std::size_t order, WordRule rule) {
  return gen(text, order, rule, 0);
}

Chain gen(std::string_view text, std::size_t order, std::size_t threads) {
  return gen(text, order, WordRule::space, threads);
}

Chain gen(std::string_view text, std::size_t order, WordRule rule, std::size_t threads) {
  return ChainAccess::build<std::uint32_t>(text, order, rule, nullptr, threads);
}

namespace detail {

std::vector<std::string_view> cut_pieces(std::string_view text, std::size_t run, std::size_t pieces,
                                         WordRule rule) {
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

int percent(std::uint64_t total, std::uint64_t count) {
  if (total == 0 || count == 0) return 0;
  return percent_of(quotient(total), count);
}

template <class Count>
Chain gen_counting(std::string_view text, std::size_t order, WordRule rule, std::size_t threads,
                   std::size_t piece_bytes) {
  return ChainAccess::build<Count>(text, order, rule, nullptr, threads, piece_bytes);
}

template Chain gen_counting<std::uint8_t>(std::string_view, std::size_t, WordRule, std::size_t,
                                          std::size_t);
template Chain gen_counting<std::uint32_t>(std::string_view, std::size_t, WordRule, std::size_t,
                                           std::size_t);

}  // namespace detail

}  // namespace zorvend
