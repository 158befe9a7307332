#include "chain/copies/filter.h"

#include <algorithm>
#include <bit>

#include "chain/probe.h"
#include "chain/random.h"

namespace zorvend::filter {
namespace {

// The least key count for each segment length 2^3 ... 2^17: segments half
// as long as a single filter of as many keys would take, which a shard,
// small enough for a core's cache, builds at the first seed more often.
constexpr std::array<std::uint64_t, 15> kSegmentFrom = {
    9,      28,     92,      304,     1010,     3362,     11193,    37273,
    124118, 413310, 1376322, 4583150, 15261887, 50822082, 169237530};

// Slots per key, in 1024ths, by the bit width of the key count (1 ... 33):
// the fewer the keys, the more room the peeling needs.
constexpr std::array<std::uint16_t, 33> kRoom = {
    5999, 5999, 3448, 2597, 2172, 1917, 1747, 1625, 1534, 1463, 1407,
    1360, 1322, 1289, 1261, 1237, 1215, 1197, 1180, 1165, 1152, 1152,
    1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152, 1152};

// The places of the table `keep_distinct` clears `size` values through.
std::size_t distinct_places(std::size_t size) { return std::bit_ceil(size + size / 2 + 1); }

}  // namespace

std::array<std::uint64_t, kSeeds> seed_schedule() {
  std::array<std::uint64_t, kSeeds> seeds;
  std::uint64_t state = 0;
  for (auto& seed : seeds) seed = detail::splitmix64(state);
  return seeds;
}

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

std::size_t keep_distinct(std::uint32_t* values, std::size_t size,
                          std::vector<std::uint32_t>& table) {
  const std::size_t places = distinct_places(size);
  table.assign(places, 0);
  std::size_t kept = 0;
  bool zero = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t value = values[i];
    if (value == 0) {
      if (!zero) values[kept++] = value;
      zero = true;
      continue;
    }
    const std::size_t at = detail::probe(table.data(), places - 1, value,
                                         [&](std::uint32_t slot) { return slot == value; });
    if (table[at] == value) continue;
    table[at] = value;
    values[kept++] = value;
  }
  return kept;
}

void Tables::reserve(std::size_t most) {
  if (values.capacity() >= most) return;
  const std::size_t slots = layout_for(most).slots();
  values.reserve(most);
  table.reserve(std::max(distinct_places(most), slots));
  counts.reserve(slots);
  order.reserve(most);
  pending.reserve(slots);
}

bool try_build(const std::uint32_t* values, std::size_t size, std::uint64_t seed,
               const Layout& layout, Tables& w, std::uint8_t* fingerprints) {
  const std::uint64_t length = layout.segment_length;
  const std::uint64_t span = length * layout.segment_count;
  const std::size_t slots = layout.slots();
  w.table.assign(slots, 0);
  w.counts.assign(slots, 0);
  w.order.resize(size);
  w.pending.resize(slots);  // a slot is pending at most once
  // Plain pointers: the counts' bytes may alias anything, and through the
  // vectors every write to them would have their sizes and data read again.
  std::uint32_t* const xors = w.table.data();
  std::uint8_t* const counts = w.counts.data();
  std::uint32_t* const order = w.order.data();
  std::uint32_t* const pending = w.pending.data();
  const auto probe_of = [&](std::uint32_t v) {
    return slots_of(std::uint64_t{v} << 32, seed, length, span);
  };
  for (std::size_t i = 0; i < size; ++i) {
    const Slots p = probe_of(values[i]);
    for (const std::uint64_t slot : p.slot) {
      if (counts[slot] == 0xFF) return false;
      xors[slot] ^= values[i];
      ++counts[slot];
    }
  }
  // A slot holding one value gives it up; its other slots may then hold
  // one. A slot a value was peeled off keeps that value; `order` lists those
  // slots in peeling order. A shard's slots mostly fit a core's cache.
  std::size_t peeled = 0, waiting = 0;
  for (std::size_t start = 0; start < slots; ++start) {
    if (counts[start] == 1) pending[waiting++] = static_cast<std::uint32_t>(start);
  }
  while (waiting > 0) {
    const std::uint32_t slot = pending[--waiting];
    if (counts[slot] != 1) continue;  // its value left through another slot
    const std::uint32_t v = xors[slot];
    const Slots p = probe_of(v);
    for (const std::uint64_t other : p.slot) {
      if (other == slot) continue;
      xors[other] ^= v;
      if (--counts[other] == 1) pending[waiting++] = static_cast<std::uint32_t>(other);
    }
    counts[slot] = 0;
    order[peeled++] = slot;
  }
  if (peeled != size) return false;
  // A value's slot is set after those of all values peeled later, and none
  // peeled earlier touches it.
  std::fill(fingerprints, fingerprints + slots, 0);
  for (std::size_t t = peeled; t-- > 0;) {
    const std::uint32_t slot = order[t];
    const Slots p = probe_of(xors[slot]);
    fingerprints[slot] =
        p.fingerprint ^ fingerprints[p.slot[0]] ^ fingerprints[p.slot[1]] ^ fingerprints[p.slot[2]];
  }
  return true;
}

}  // namespace zorvend::filter
