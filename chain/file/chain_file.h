// Inside the word chain library only: the parts of chain/file.h's work that
// reach into a chain's arrays (ChainFile, its friend), each defined in a file
// of its own, and what they share.
//
//   writer.cpp     a chain to a file's bytes          ChainFile::write
//   reader.cpp     a file's bytes to a chain           ChainFile::read, load_chain
//   soundness.cpp  the rules every loaded chain keeps  ChainFile::check
//   picks.cpp      the pick tables of a loaded chain   ChainFile::derive
//   save.cpp       a file replaced in one step         save_chain

#ifndef ZORVEND_CHAIN_FILE_CHAIN_FILE_H_
#define ZORVEND_CHAIN_FILE_CHAIN_FILE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain.h"
#include "chain/copies.h"
#include "chain/errors.h"
#include "chain/sys/cores.h"
#include "chain/threads.h"

namespace zorvend {
namespace file {

[[noreturn]] inline void refuse(const char* why) { throw BadChainFile(why); }

// Large arrays are read, checked and derived on a thread for every this
// many bytes of the file, up to the process's cores: below it a thread's
// start costs more than it saves.
inline constexpr std::uint64_t kBytesPerThread = std::uint64_t{4} << 20;

// The threads for a file of `bytes` bytes: the checks' and one for its
// checksum, which is taken beside them.
inline std::size_t threads_for(std::uint64_t bytes) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(detail::usable_cores(), 2 + bytes / kBytesPerThread));
}

// The parts the work of a pass over a large array is cut into for `crew`:
// several a thread, which take them as they come free (Crew::share).
inline std::size_t parts_for(const detail::Crew& crew) {
  return crew.size() == 1 ? 1 : 8 * crew.size();
}

// Where a chain file goes (writer.cpp), and where one comes from (reader.cpp).
class Sink;
class Source;

// Writes the file of `chain` (and `copies` when not null) to `fd`, named
// `name` in errors.
void write_to(const Chain& chain, const CopyIndex* copies, int fd, const std::string& name);

}  // namespace file

struct ChainFile {
  // Writes the file of `c`, with `copies` when not null, to `out`.
  static void write(const Chain& c, const CopyIndex* copies, file::Sink& out);

  // The chain that `in` holds, and its copy index into `copies` when it
  // holds one (it is checked all the same when `copies` is null); its large
  // arrays read, checked and derived on `threads` threads (0: as many as
  // its size calls for).
  static Chain read(file::Source& in, std::size_t threads, std::optional<CopyIndex>* copies);

  // Refuses `c` unless every place and entry number is in range and, for a
  // chain made from a text, it keeps the rules of such chains; makes its pick
  // tables. Linear in the size of the chain, on `crew`'s threads.
  static void check(Chain& c, detail::Crew& crew);

  // Makes `c`'s pick tables, as Chain::derive does, on `crew`'s threads.
  static void derive(Chain& c, detail::Crew& crew);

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

  // What check_successors found in a range of entries: its first fault, and
  // its first two entries without successors.
  struct Found {
    std::size_t fault = SIZE_MAX;
    const char* why = nullptr;
    std::vector<std::size_t> ends;
  };

 private:
  static void check_words(const Chain& c, detail::Crew& crew);
  static void check_successor_numbers(const Chain& c);
  static void check_successors(const Chain& c, detail::Crew& crew);
  // The successors of the entries [`begin`, `end`) checked with the runs'
  // `heads` (at order 2 and more), the marks `listed` of a thread (clear
  // before and after), and its marks `led` of entries led to from below.
  static Found check_range(const Chain& c, std::size_t begin, std::size_t end,
                           const std::uint64_t* heads, std::uint64_t* listed, std::uint64_t* led);
};

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_FILE_CHAIN_FILE_H_
