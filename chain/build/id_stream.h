// Inside the word chain library only: a stream, the entry of every position
// of a text (or of a piece of it) in text order, as LEB128 bytes.

#ifndef ZORVEND_CHAIN_BUILD_ID_STREAM_H_
#define ZORVEND_CHAIN_BUILD_ID_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "chain/build/buffers.h"
#include "chain/numbers.h"

namespace zorvend::build {

// The entry of every position of the text, in text order, as LEB128 bytes:
// most words are frequent ones with small entry numbers, so a text of
// mostly one word costs a byte a word.
// Appends `v` to `out` as LEB128 (see detail::put_number).
[[gnu::always_inline]] inline void put_number(Bytes& out, std::uint32_t v) {
  out.grew(detail::put_number(out.room(8), v));
}

// The same for numbers of up to 64 bits, seldom long (see detail::put_wide_number).
inline void put_wide_number(Bytes& out, std::uint64_t v) {
  out.grew(detail::put_wide_number(out.room(10), v));
}

// On a cache line of its own: a piece's thread writes the end of its stream
// at every run.
class alignas(64) IdStream {
 public:
  IdStream() = default;
  // On gen's threads: large streams mapped (see Bytes), on small pages: a
  // stream is written and read in order, and on huge pages each piece's
  // would hold up to 2 MiB beyond its end resident while the pieces are
  // interned, all at once.
  explicit IdStream(bool map_large) : bytes_(map_large, false) {}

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
  std::uint32_t last() const { return text_entry(last_); }
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  // Once the stream is complete: the room past it given back (see Bytes).
  void trim() { bytes_.trim(); }
  // The first entry; the stream must not be empty.
  std::uint32_t first() const {
    const std::uint8_t* p = bytes_.data();
    return text_entry(detail::take_number(p, p + bytes_.size()));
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
      while (n < kBlock && p != end) block[n++] = detail::take_number(p, end);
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
  // The text's entry of the piece's own entry `id`.
  std::uint32_t text_entry(std::uint32_t id) const {
    return number_.size() == 0 ? id : number_[id];
  }

  // The entries as they were put.
  template <class Take>
  void each_own_id(Take take) const {
    const std::uint8_t* p = bytes_.data();
    const std::uint8_t* const end = p + bytes_.size();
    while (p != end) take(detail::take_number(p, end));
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

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_ID_STREAM_H_
