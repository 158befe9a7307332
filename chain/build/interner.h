// Inside the word chain library only: the interner, which numbers the runs
// of a text (or of a piece) in order of first sight and keeps each distinct
// run once, as a record.

#ifndef ZORVEND_CHAIN_BUILD_INTERNER_H_
#define ZORVEND_CHAIN_BUILD_INTERNER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/build/buffers.h"
#include "chain/build/id_stream.h"
#include "chain/build/word_hash.h"
#include "chain/chain.h"
#include "chain/numbers.h"
#include "chain/probe.h"

namespace zorvend::build {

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
    const std::size_t i = detail::probe(slots_.data(), mask(), p.hash, [&](std::uint64_t slot) {
      if (slot >> kPlaceBits != tag) return false;
      const std::string_view run = record((slot & kPlaceMask) - 1).second;
      return run.size() == p.word.size() && same(run.data(), p.word.data(), run.size());
    });
    if (const std::uint64_t slot = slots_[i]; slot != 0) {
      const std::size_t place = (slot & kPlaceMask) - 1;
      ids_.put(record(place).first);
      std::uint8_t* const n = records_.data() + place + 4;
      std::uint32_t seen;
      std::memcpy(&seen, n, 4);
      ++seen;
      std::memcpy(n, &seen, 4);
      return;
    }
    // A run not seen before: a new entry.
    if (entries_ == detail::kMaxIndex) throw std::length_error("gen: too many distinct words");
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
        const std::size_t i = detail::free_slot(slots_.data(), mask(), hashes[k]);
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

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_INTERNER_H_
