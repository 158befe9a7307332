// The rules that every loaded chain keeps, checked before it is used:
// places and entry numbers in range, and for a chain made from a text the
// rules of every such chain (chain/file.h lists them). Linear in the chain's
// size, on the load's threads.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "chain/access.h"
#include "chain/file/chain_file.h"
#include "chain/file/checksum.h"
#include "chain/probe.h"
#include "chain/random.h"

namespace zorvend {
namespace {

using file::parts_for;
using file::refuse;

// The key of the hashes of the checks, drawn once a process from the system.
std::uint64_t key() {
  static const std::uint64_t key = detail::system_seed();
  return key;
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
        const std::size_t i =
            detail::probe(table.data(), mask, h, [h](std::uint64_t slot) { return slot == h; });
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

// Refuses `c` unless every place and entry number is in range and, for a
// chain made from a text, it keeps the rules of such chains; makes its pick
// tables. Linear in the size of the chain, on `crew`'s threads.
void ChainFile::check(Chain& c, detail::Crew& crew) {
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

// Runs of K words with K - 1 single spaces between them, no empty word in
// the blank rule, and no run twice; the entries are looked at in ranges,
// and the first entry found wrong is the one refused.
void ChainFile::check_words(const Chain& c, detail::Crew& crew) {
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
void ChainFile::check_successor_numbers(const Chain& c) {
  const std::size_t entries = c.word_end_.size();
  for (const std::uint32_t next : c.next_) {
    if (next >= entries) refuse("unsound: a successor names no entry");
  }
  for (const std::uint8_t prob : c.prob_) {
    if (prob > 100) refuse("unsound: a percentage above 100");
  }
}

namespace {

// The hash of a run's head or tail, keyed anew in each process.
std::uint64_t keyed_hash(std::string_view s) {
  return XXH3_64bits_withSeed(s.data(), s.size(), key());
}

// The first refusal in entry order among what the ranges `found` and the
// marks `led_by` of `entries` entries show, or null: at an entry the pass
// asks first whether it is led to, then whether it is a second end, then
// about its successors.
const char* first_refusal(const std::vector<ChainFile::Found>& found,
                          const std::vector<std::vector<std::uint64_t>>& led_by,
                          std::size_t entries) {
  std::size_t at = SIZE_MAX;
  const char* why = nullptr;
  const auto meet = [&](std::size_t e, const char* what) {
    if (e < at) {
      at = e;
      why = what;
    }
  };
  std::vector<std::size_t> ends;
  for (const ChainFile::Found& part : found) {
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
  return why;
}

}  // namespace

// Each successor names an entry and has a percentage of at most 100;
// each entry's successors: distinct, percentages that rounding their
// counts' proportions gives, the entry itself led to from an earlier one
// (entries come in the order of their first occurrence), at most one entry
// without any;
// at order K >= 2 each successor's run going on from its entry's. Each
// thread takes a range of entries holding about as many successors as the
// others; the refusal is the one a pass in entry order meets first.
void ChainFile::check_successors(const Chain& c, detail::Crew& crew) {
  const std::size_t parts = parts_for(crew);
  const std::size_t entries = c.word_end_.size();
  // At order K >= 2, each run's head (its first K - 1 words) as a hash,
  // compared with the hash of the tail (the last K - 1) of each entry that
  // lists it. The hash is 64 bits, keyed anew in each process, so that no
  // file can be made whose unequal heads and tails agree but by a chance
  // of about 2^-64 a comparison; a check by the strings themselves would
  // cost their length for every successor.
  std::vector<std::uint64_t> head;
  if (c.order_ > 1) {
    head = detail::zeroed<std::uint64_t>(entries, crew);
    const std::vector<std::size_t> bounds = by_word_bytes(c, parts);
    crew.share(parts, [&](std::size_t t) {
      for (std::size_t e = bounds[t]; e < bounds[t + 1]; ++e) {
        const std::string_view run = word(c, e);
        head[e] = keyed_hash(run.substr(0, run.rfind(' ')));
      }
    });
  }
  // Each thread's marks, a bit an entry, of the entries that a lower one
  // lists: tables the cache holds and no other thread writes, joined after;
  // and its marks of the successors of the entry at hand, cleared after it.
  std::vector<std::vector<std::uint64_t>> led_by(crew.size()), listed_by(crew.size());
  std::vector<Found> found(parts);
  const std::vector<std::size_t> bounds = by_successors(c, parts);
  crew.share(parts, [&](std::size_t t, std::size_t thread) {
    listed_by[thread].resize(entries / 64 + 1);
    led_by[thread].resize(entries / 64 + 1);
    found[t] = check_range(c, bounds[t], bounds[t + 1], head.data(), listed_by[thread].data(),
                           led_by[thread].data());
  });
  if (const char* why = first_refusal(found, led_by, entries)) refuse(why);
}

ChainFile::Found ChainFile::check_range(const Chain& c, std::size_t begin, std::size_t end,
                                        const std::uint64_t* heads, std::uint64_t* listed,
                                        std::uint64_t* led) {
  // Plain pointers, which the stores to the marks cannot be taken to change.
  const std::uint32_t* const first = c.first_.data();
  const std::uint32_t* const next = c.next_.data();
  const std::uint8_t* const prob = c.prob_.data();
  const std::size_t entries = c.word_end_.size(), all = c.next_.size();
  const bool runs = c.order_ > 1;
  Found found;
  const char* why = nullptr;
  std::size_t e = begin;
  for (; e < end && why == nullptr; ++e) {
    const std::uint32_t from = first[e], to = first[e + 1];
    if (from == to && found.ends.size() < 2) found.ends.push_back(e);
    std::uint64_t tail = 0;
    if (runs && from < to) {
      const std::string_view run = word(c, e);
      tail = keyed_hash(run.substr(run.find(' ') + 1));
    }
    std::uint64_t total = 0;
    std::uint32_t i = from;
    for (; i < to; ++i) {
      // The heads of later successors fetched from memory meanwhile.
      if (runs && i + 16 < all) {
        __builtin_prefetch(heads + std::min(next[i + 16], static_cast<std::uint32_t>(entries - 1)));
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
    found.fault = e - 1;
    found.why = why;
  }
  return found;
}

}  // namespace zorvend
