#include "chain/copies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "chain/file.h"

namespace zorvend {
namespace {

// A 128-bit product's high half is the cheapest fair map of a hash onto a range.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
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

// A key's three slots and its fingerprint, for one seed and layout.
struct Probe {
  std::uint64_t slot[3];
  std::uint8_t fingerprint;
};

inline Probe probe(std::uint64_t key, std::uint64_t seed, std::uint64_t length,
                   std::uint64_t span) {
  const std::uint64_t g = detail::mix(key + seed);
  const auto p0 = static_cast<std::uint64_t>((static_cast<Wide>(key) * span) >> 64);
  const std::uint64_t mask = length - 1;
  return {{p0, (p0 + length) ^ ((g >> 18) & mask), (p0 + 2 * length) ^ (g & mask)},
          static_cast<std::uint8_t>(g >> 56)};
}

// Sorts `keys` in place by their bytes from the top, 8 bits at a time.
void sort_keys(std::uint64_t* keys, std::size_t n, int shift) {
  if (n <= 64) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t v = keys[i];
      std::size_t j = i;
      for (; j > 0 && keys[j - 1] > v; --j) keys[j] = keys[j - 1];
      keys[j] = v;
    }
    return;
  }
  std::size_t count[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++count[(keys[i] >> shift) & 255];
  std::size_t head[256], end[256];
  for (std::size_t b = 0, sum = 0; b < 256; ++b) {
    head[b] = sum;
    end[b] = sum += count[b];
  }
  // Each key goes straight to its bucket, displacing one that moves on.
  for (std::size_t b = 0; b < 256; ++b) {
    while (head[b] < end[b]) {
      std::uint64_t v = keys[head[b]];
      std::size_t d = (v >> shift) & 255;
      while (d != b) {
        std::swap(v, keys[head[d]++]);
        d = (v >> shift) & 255;
      }
      keys[head[b]++] = v;
    }
  }
  if (shift == 0) return;
  for (std::size_t b = 0, begin = 0; b < 256; begin += count[b++]) {
    sort_keys(keys + begin, count[b], shift - 8);
  }
}

// One try at the filter of the distinct, sorted `keys` with `seed`: peels
// the keys off slots they hold alone, then sets each one's fingerprint in
// the reverse order. False when some keys cannot be peeled.
bool try_build(const std::vector<std::uint64_t>& keys, std::uint64_t seed, const Layout& layout,
               std::vector<std::uint8_t>& count, std::vector<std::uint64_t>& xors,
               std::vector<std::uint32_t>& queue) {
  const std::uint64_t length = layout.segment_length;
  const std::uint64_t span = length * layout.segment_count;
  std::fill(count.begin(), count.end(), 0);
  std::fill(xors.begin(), xors.end(), 0);
  // Sorted keys step through the slots in order, their probes near each other.
  for (const std::uint64_t key : keys) {
    const Probe p = probe(key, seed, length, span);
    for (const std::uint64_t slot : p.slot) {
      if (count[slot] == 255) return false;
      ++count[slot];
      xors[slot] ^= key;
    }
  }
  // A slot enters the queue once, when it first holds one key; a slot a key
  // was peeled off keeps that key in `xors` and its place at the queue's
  // front, in peeling order.
  std::size_t end = 0;
  for (std::size_t slot = 0; slot < count.size(); ++slot) {
    if (count[slot] == 1) queue[end++] = static_cast<std::uint32_t>(slot);
  }
  std::size_t peeled = 0;
  for (std::size_t r = 0; r < end; ++r) {
    const std::uint32_t slot = queue[r];
    if (count[slot] != 1) continue;  // its key left through another slot
    const std::uint64_t key = xors[slot];
    const Probe p = probe(key, seed, length, span);
    for (const std::uint64_t other : p.slot) {
      if (other == slot) continue;
      xors[other] ^= key;
      if (--count[other] == 1) queue[end++] = static_cast<std::uint32_t>(other);
    }
    count[slot] = 0;
    queue[peeled++] = slot;
  }
  if (peeled != keys.size()) return false;
  // Every count is 0 now: the counts become the fingerprints. A key's slot is
  // set after those of all keys peeled later, and none peeled earlier touches it.
  for (std::size_t t = peeled; t-- > 0;) {
    const std::uint32_t slot = queue[t];
    const Probe p = probe(xors[slot], seed, length, span);
    count[slot] = p.fingerprint ^ count[p.slot[0]] ^ count[p.slot[1]] ^ count[p.slot[2]];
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
  return mix(fold);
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
  if (holds(detail::mix(fold))) return true;
  for (std::size_t i = run; i < phrase.size(); ++i) {
    fold = (fold - lead_ * detail::word_hash(phrase[i - run])) * kMultiplier +
           detail::word_hash(phrase[i]);
    if (holds(detail::mix(fold))) return true;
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

CopyIndexBuilder::CopyIndexBuilder(std::size_t n)
    : n_(checked_n(n)), lead_(power(kMultiplier, n)) {}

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
  keys_.push_back(detail::mix(fold_));
}

CopyIndex CopyIndexBuilder::build() && {
  std::vector<std::uint64_t> keys = std::move(keys_);
  sort_keys(keys.data(), keys.size(), 56);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.size() > kMaxKeys) throw std::length_error("copy index: too many runs");

  CopyIndex index;
  index.n_ = n_;
  index.lead_ = lead_;
  index.keys_ = keys.size();
  if (keys.empty()) return index;
  const Layout layout = layout_for(keys.size());
  index.segment_length_ = layout.segment_length;
  index.segment_count_ = layout.segment_count;
  std::vector<std::uint8_t> count(layout.slots());
  std::vector<std::uint64_t> xors(layout.slots());
  std::vector<std::uint32_t> queue(layout.slots());
  for (const std::uint64_t seed : seed_schedule()) {
    if (try_build(keys, seed, layout, count, xors, queue)) {
      index.seed_ = seed;
      index.fingerprints_ = std::move(count);
      return index;
    }
  }
  throw std::length_error("copy index: no seed builds the filter");
}

}  // namespace zorvend
