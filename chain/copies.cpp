#include "chain/copies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/file.h"

namespace zorvend {
namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
// A key's low byte is left 0, for the filter's construction to count in.
constexpr std::uint64_t kKeyBits = ~std::uint64_t{0xFF};
constexpr std::size_t kMaxN = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr std::uint64_t kMaxKeys = 3'000'000'000;
// Seeds tried before the construction gives up: for distinct keys each try
// fails with a chance well below a half, so the 256th is never reached.
constexpr std::size_t kSeeds = 256;

constexpr char kMagic[8] = {'Z', 'V', 'C', 'O', 'P', 'I', 'E', 'S'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 48;

// The least key count for each segment length 2^3 ... 2^18.
constexpr std::array<std::uint64_t, 16> kSegmentFrom = {
    3,     9,      28,     92,      304,     1010,     3362,     11193,
    37273, 124118, 413310, 1376322, 4583150, 15261887, 50822082, 169237530};

// Slots per key, in 1024ths, by the bit width of the key count (1 ... 33):
// the fewer the keys, the more room the peeling needs.
constexpr std::array<std::uint16_t, 33> kRoom = {
    5999, 5999, 3448, 2597, 2172, 1917, 1747, 1625, 1534, 1463, 1407,
    1360, 1322, 1289, 1261, 1237, 1215, 1197, 1180, 1165, 1152, 1152,
    1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152};

std::uint64_t power(std::uint64_t base, std::uint64_t exponent) {
  std::uint64_t result = 1;
  for (; exponent > 0; exponent >>= 1, base *= base) {
    if (exponent & 1) result *= base;
  }
  return result;
}

std::uint32_t checked_n(std::size_t n) {
  if (n > kMaxN) throw std::invalid_argument("copy index: runs of more than 2^32 - 1 words");
  return static_cast<std::uint32_t>(n);
}

// The i-th seed (from 0) of the schedule: splitmix64's outputs from state 0.
std::array<std::uint64_t, kSeeds> seed_schedule() {
  std::array<std::uint64_t, kSeeds> seeds;
  std::uint64_t state = 0;
  for (auto& seed : seeds) {
    std::uint64_t z = state += 0x9E3779B97F4A7C15;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    seed = z ^ (z >> 31);
  }
  return seeds;
}

// The segment length and the number of segment starts for `keys` keys.
struct Layout {
  std::uint32_t segment_length = 0;
  std::uint32_t segment_count = 0;
  std::uint64_t slots() const {
    return (std::uint64_t{segment_count} + 2) * segment_length * (segment_length != 0);
  }
};

Layout layout_for(std::uint64_t keys) {
  if (keys == 0) return {};
  int e = 2;
  for (std::size_t i = 0; i < kSegmentFrom.size(); ++i) {
    if (keys >= kSegmentFrom[i]) e = static_cast<int>(i) + 3;
  }
  const std::uint64_t length = std::uint64_t{1} << e;
  const std::uint64_t capacity = keys * kRoom[std::bit_width(keys) - 1] / 1024;
  const std::uint64_t starts = (capacity + length - 1) / length;
  return {static_cast<std::uint32_t>(length),
          static_cast<std::uint32_t>(starts > 2 ? starts - 2 : 1)};
}

// The high half of the 128-bit product of `a` and `b`: the cheapest fair map
// of a hash onto a range. In halves where the compiler has no 128-bit type
// (32-bit targets).
inline std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Wide;
  return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
#else
  const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const std::uint64_t low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1;
  const std::uint64_t carry = ((low >> 32) + (mid1 & 0xFFFFFFFF) + (mid2 & 0xFFFFFFFF)) >> 32;
  return a1 * b1 + (mid1 >> 32) + (mid2 >> 32) + carry;
#endif
}

// A key's three slots and its fingerprint, for one seed and layout.
struct Probe {
  std::uint64_t slot[3];
  std::uint8_t fingerprint;
};

inline Probe probe(std::uint64_t key, std::uint64_t seed, std::uint64_t length,
                   std::uint64_t span) {
  const std::uint64_t g = detail::mix(key + seed);
  const std::uint64_t p0 = high_product(key, span);
  const std::uint64_t mask = length - 1;
  return {{p0, (p0 + length) ^ ((g >> 18) & mask), (p0 + 2 * length) ^ (g & mask)},
          static_cast<std::uint8_t>(g >> 56)};
}

// Orders keys by their top bits and drops repeats. The filter is the same
// for any order of the same keys; the order only keeps the probes of
// neighbouring keys near each other.
class Buckets {
 public:
  explicit Buckets(std::vector<std::uint64_t>& keys) : keys_(keys) {}

  void run() {
    spread(0, keys_.size(), 56);
    keys_.resize(kept_);
  }

 private:
  // Keys [begin, end), alike above bit `shift` + 8, go to 256 buckets by
  // their next 8 bits, in place: each key straight to its bucket,
  // displacing one that moves on. Buckets of a few thousand keys, small
  // enough for a core's cache, are then cleared of repeats.
  void spread(std::size_t begin, std::size_t end, int shift) {
    if (end - begin <= 2048) return keep_distinct(begin, end);
    // Keys alike in every bit above their free byte are one key repeated.
    if (shift == 0) {
      keys_[kept_++] = keys_[begin];
      return;
    }
    std::size_t head[256] = {}, stop[256];
    for (std::size_t i = begin; i < end; ++i) ++head[(keys_[i] >> shift) & 255];
    for (std::size_t b = 0, sum = begin; b < 256; ++b) {
      const std::size_t size = head[b];
      head[b] = sum;
      stop[b] = sum += size;
    }
    for (std::size_t b = 0; b < 256; ++b) {
      while (head[b] < stop[b]) {
        std::uint64_t v = keys_[head[b]];
        std::size_t d = (v >> shift) & 255;
        while (d != b) {
          std::swap(v, keys_[head[d]++]);
          d = (v >> shift) & 255;
        }
        keys_[head[b]++] = v;
      }
    }
    for (std::size_t b = 0, from = begin; b < 256; from = stop[b++])
      spread(from, stop[b], shift - 8);
  }

  // Moves the distinct keys of [begin, end) to the end of those kept so
  // far, through a table at most half full, by the keys' low bits above the
  // free byte; 0 marks a free place, so the key 0 is kept apart.
  void keep_distinct(std::size_t begin, std::size_t end) {
    const std::size_t size = std::bit_ceil(2 * (end - begin) + 1);
    if (table_.size() < size) table_.resize(size);
    std::fill(table_.begin(), table_.begin() + static_cast<std::ptrdiff_t>(size), 0);
    bool zero = false;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint64_t key = keys_[i];
      if (key == 0) {
        if (!zero) keys_[kept_++] = key;
        zero = true;
        continue;
      }
      std::size_t at = (key >> 8) & (size - 1);
      while (table_[at] != 0 && table_[at] != key) at = (at + 1) & (size - 1);
      if (table_[at] == key) continue;
      table_[at] = key;
      keys_[kept_++] = key;
    }
  }

  std::vector<std::uint64_t>& keys_;
  std::size_t kept_ = 0;
  std::vector<std::uint64_t> table_;
};

// One try at the filter of the distinct, bucketed `keys` with `seed`: peels
// the keys off slots they hold alone, then sets each one's fingerprint in
// the reverse order. False when some keys cannot be peeled. Each slot is
// one word: the xor of its keys above, their count in the low byte, which
// keys leave free.
bool try_build(const std::vector<std::uint64_t>& keys, std::uint64_t seed, const Layout& layout,
               std::vector<std::uint64_t>& slots, std::vector<std::uint32_t>& order,
               std::deque<std::uint32_t>& pending, std::vector<std::uint8_t>& fingerprints) {
  const std::uint64_t length = layout.segment_length;
  const std::uint64_t span = length * layout.segment_count;
  constexpr std::uint64_t kCount = 0xFF;
  // Three segments of slots hardly fit a core's cache: each step fetches the
  // slots of a step ahead, so that the misses overlap.
  constexpr std::size_t kAhead = 16;
  const auto fetch = [&](const Probe& p) {
    for (const std::uint64_t slot : p.slot) __builtin_prefetch(&slots[slot], 1);
  };
  // Keys in order of their buckets step through the slots in order.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i + kAhead < keys.size()) fetch(probe(keys[i + kAhead], seed, length, span));
    const Probe p = probe(keys[i], seed, length, span);
    for (const std::uint64_t slot : p.slot) {
      if ((slots[slot] & kCount) == kCount) return false;
      slots[slot] = (slots[slot] ^ keys[i]) + 1;
    }
  }
  // Slots are peeled in order, and each slot a peeling leaves holding one
  // key soon after, so the work stays among a few segments. A slot a key was
  // peeled off keeps that key; `order` lists those slots in peeling order.
  // A slot left holding one key waits in `pending` while the slots of its
  // key come in from memory; peeling reaches a few segments back and on,
  // farther than a core's cache holds.
  std::size_t peeled = 0;
  const auto peel_next = [&] {
    const std::uint32_t slot = pending.front();
    pending.pop_front();
    if ((slots[slot] & kCount) != 1) return;  // its key left through another slot
    const std::uint64_t key = slots[slot] & ~kCount;
    const Probe p = probe(key, seed, length, span);
    for (const std::uint64_t other : p.slot) {
      if (other == slot) continue;
      slots[other] = (slots[other] ^ key) - 1;
      if ((slots[other] & kCount) == 1) {
        pending.push_back(static_cast<std::uint32_t>(other));
        fetch(probe(slots[other] & ~kCount, seed, length, span));
      }
    }
    slots[slot] = key;
    order[peeled++] = slot;
  };
  for (std::size_t start = 0; start < slots.size(); ++start) {
    if ((slots[start] & kCount) != 1) continue;
    pending.push_back(static_cast<std::uint32_t>(start));
    fetch(probe(slots[start] & ~kCount, seed, length, span));
    while (pending.size() > kAhead) peel_next();
  }
  while (!pending.empty()) peel_next();
  if (peeled != keys.size()) return false;
  // A key's slot is set after those of all keys peeled later, and none
  // peeled earlier touches it.
  fingerprints.assign(slots.size(), 0);
  for (std::size_t t = peeled; t-- > 0;) {
    if (t >= 2 * kAhead) __builtin_prefetch(&slots[order[t - 2 * kAhead]]);
    if (t >= kAhead) {
      const Probe p = probe(slots[order[t - kAhead]], seed, length, span);
      for (const std::uint64_t slot : p.slot) __builtin_prefetch(&fingerprints[slot], 1);
    }
    const std::uint32_t slot = order[t];
    const Probe p = probe(slots[slot], seed, length, span);
    fingerprints[slot] =
        p.fingerprint ^ fingerprints[p.slot[0]] ^ fingerprints[p.slot[1]] ^ fingerprints[p.slot[2]];
  }
  return true;
}

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
             << (8 * i);
  }
  return value;
}

}  // namespace

namespace detail {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCD;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53;
  return x ^ (x >> 33);
}

std::uint64_t word_hash(std::string_view word) { return XXH3_64bits(word.data(), word.size()); }

std::uint64_t run_key(const Words& words) {
  std::uint64_t fold = 0;
  for (const std::string_view word : words) fold = fold * kMultiplier + word_hash(word);
  return mix(fold) & kKeyBits;
}

}  // namespace detail

CopyIndex::CopyIndex(const Words& words, std::size_t n) {
  CopyIndexBuilder builder(n);
  for (const std::string_view word : words) builder.add(word);
  *this = std::move(builder).build();
}

bool CopyIndex::holds(std::uint64_t key) const {
  const Probe p =
      probe(key, seed_, segment_length_, std::uint64_t{segment_length_} * segment_count_);
  return (fingerprints_[p.slot[0]] ^ fingerprints_[p.slot[1]] ^ fingerprints_[p.slot[2]]) ==
         p.fingerprint;
}

bool CopyIndex::copies(const Words& phrase) const {
  const std::size_t run = std::size_t{n_} + 1;
  if (keys_ == 0 || phrase.size() < run) return false;
  std::uint64_t fold = 0;
  for (std::size_t i = 0; i < run; ++i) fold = fold * kMultiplier + detail::word_hash(phrase[i]);
  if (holds(detail::mix(fold) & kKeyBits)) return true;
  for (std::size_t i = run; i < phrase.size(); ++i) {
    fold = (fold - lead_ * detail::word_hash(phrase[i - run])) * kMultiplier +
           detail::word_hash(phrase[i]);
    if (holds(detail::mix(fold) & kKeyBits)) return true;
  }
  return false;
}

std::string CopyIndex::bytes() const {
  std::string out(kMagic, sizeof kMagic);
  out.reserve(kHeaderBytes + fingerprints_.size() + 8);
  put(out, kVersion, 4);
  put(out, n_, 4);
  put(out, keys_, 8);
  put(out, seed_, 8);
  put(out, segment_length_, 4);
  put(out, segment_count_, 4);
  put(out, fingerprints_.size(), 8);
  out.append(reinterpret_cast<const char*>(fingerprints_.data()), fingerprints_.size());
  put(out, XXH64(out.data(), out.size(), 0), 8);
  return out;
}

CopyIndex CopyIndex::from_bytes(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes + 8) throw BadChainFile("copy index: cut short");
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    throw BadChainFile("not a copy index");
  }
  const auto version = get(bytes, 8, 4);
  if (version != kVersion) {
    throw BadChainFile("a copy index of version " + std::to_string(version) +
                       "; this program reads version " + std::to_string(kVersion));
  }
  if (XXH64(bytes.data(), bytes.size() - 8, 0) != get(bytes, bytes.size() - 8, 8)) {
    throw BadChainFile("copy index damaged: its checksum does not match");
  }
  CopyIndex index;
  const std::uint64_t n = get(bytes, 12, 4);
  index.keys_ = get(bytes, 16, 8);
  index.seed_ = get(bytes, 24, 8);
  index.segment_length_ = static_cast<std::uint32_t>(get(bytes, 32, 4));
  index.segment_count_ = static_cast<std::uint32_t>(get(bytes, 36, 4));
  const std::uint64_t fingerprints = get(bytes, 40, 8);
  if (n > kMaxN) throw BadChainFile("copy index unsound: runs too long");
  if (index.keys_ > kMaxKeys) throw BadChainFile("copy index unsound: too many runs");
  const Layout layout = layout_for(index.keys_);
  if (index.segment_length_ != layout.segment_length ||
      index.segment_count_ != layout.segment_count || fingerprints != layout.slots()) {
    throw BadChainFile("copy index unsound: its sizes do not fit its number of runs");
  }
  if (fingerprints != bytes.size() - kHeaderBytes - 8) {
    throw BadChainFile("copy index damaged: its sizes do not fill it");
  }
  const auto seeds = seed_schedule();
  if (index.keys_ == 0 ? index.seed_ != 0
                       : std::find(seeds.begin(), seeds.end(), index.seed_) == seeds.end()) {
    throw BadChainFile("copy index unsound: a seed it is never built with");
  }
  index.n_ = static_cast<std::uint32_t>(n);
  index.lead_ = power(kMultiplier, n);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + kHeaderBytes;
  index.fingerprints_.assign(data, data + fingerprints);
  return index;
}

CopyIndexBuilder::CopyIndexBuilder(std::size_t n) : n_(checked_n(n)), lead_(power(kMultiplier, n)) {
  recent_.fill(1);  // no key: a key's low byte is 0
}

void CopyIndexBuilder::add(std::string_view word) {
  const std::uint64_t hash = detail::word_hash(word);
  // The ring grows as words come, so a long n costs nothing on a short text.
  if (ring_.size() <= n_) {
    fold_ = fold_ * kMultiplier + hash;
    ring_.push_back(hash);
    if (ring_.size() <= n_) return;
  } else {
    fold_ = (fold_ - lead_ * ring_[at_]) * kMultiplier + hash;
    ring_[at_] = hash;
    if (++at_ == ring_.size()) at_ = 0;
  }
  // A run seen lately is not kept again: a text of one word or a few
  // repeated costs next to nothing.
  const std::uint64_t key = detail::mix(fold_) & kKeyBits;
  std::uint64_t& recent = recent_[(key >> 8) % recent_.size()];
  if (recent == key) return;
  recent = key;
  keys_.push_back(key);
}

CopyIndex CopyIndexBuilder::build() && {
  std::vector<std::uint64_t> keys = std::move(keys_);
  Buckets(keys).run();
  // Repeats given back before the filter's arrays are made, where many.
  if (keys.capacity() - keys.size() > keys.size() / 4) keys.shrink_to_fit();
  if (keys.size() > kMaxKeys) throw std::length_error("copy index: too many runs");

  CopyIndex index;
  index.n_ = n_;
  index.lead_ = lead_;
  index.keys_ = keys.size();
  if (keys.empty()) return index;
  const Layout layout = layout_for(keys.size());
  index.segment_length_ = layout.segment_length;
  index.segment_count_ = layout.segment_count;
  std::vector<std::uint64_t> slots(layout.slots());
  std::vector<std::uint32_t> order(keys.size());
  std::deque<std::uint32_t> pending;
  for (const std::uint64_t seed : seed_schedule()) {
    if (seed != seed_schedule()[0]) {  // the arrays start out zero
      std::fill(slots.begin(), slots.end(), 0);
    }
    if (try_build(keys, seed, layout, slots, order, pending, index.fingerprints_)) {
      index.seed_ = seed;
      return index;
    }
  }
  throw std::length_error("copy index: no seed builds the filter");
}

}  // namespace zorvend
