// Chains saved to files and read back, so that a big text's chain is built
// once. A chain file is checked whole before any of it is used, and saving
// never leaves a file half written.
//
//   zorvend::save_chain(zorvend::gen(book), "book.chain");
//   const zorvend::Chain chain = zorvend::load_chain("book.chain");
//
// The format, version 2, all numbers little-endian: the magic "ZVCHAIN" and
// a zero byte; the version (4 bytes, 2); the order K (4 bytes); the numbers
// of entries E, of successors S and of word bytes W (8 bytes each); the word
// rule (1 byte: 0 space, 1 blank); how the chain was made (1 byte: 0 from a
// text, 1 by hand from entries); two zero bytes; the number of extra
// sections X (4 bytes). Then E word ends (8 bytes each), E + 1 successor
// starts (4 bytes each), S successor entries (4 bytes each), S percentages
// (1 byte each), the W word bytes; then the X sections, each a tag (4
// bytes), a length N (8 bytes) and N bytes; last the XXH64 (seed 0) of
// everything before it (8 bytes). One tag is known: "CPIX", the copy index
// of the chain's text (chain/copies.h tells its bytes, checked as its own
// reader checks them), at most once, for runs longer than the chain's order;
// a file with a tag this program does not know is refused.
//
// Version 1, which earlier builds wrote, is read as well: the same without
// the rule, the making, the zero bytes and the sections (a 40-byte header),
// a chain of the space rule made from a text.
//
// A chain made from a text is refused unless it keeps the rules of every such
// chain: its words are distinct and hold K - 1 single spaces; no entry lists
// a successor twice; every entry but the first is a successor of an earlier
// one; at most one entry has no successors; each entry's percentages total
// within half a point a successor of 100; at order K >= 2 each successor's
// run begins with the last K - 1 words of its entry's run (the two compared
// by a 64-bit hash keyed anew in each process); and the sizes in
// the header allow all this (S >= E - 1, W enough for E distinct words)
// before anything is read past it. A chain made by hand needs only its
// successors to name entries and its percentages to be 0 to 100.

#ifndef ZORVEND_CHAIN_FILE_H_
#define ZORVEND_CHAIN_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chain/chain.h"
#include "chain/copies.h"
#include "chain/errors.h"

namespace zorvend {

// What save_chain may replace: a chain file, an empty file or nothing
// (`chains`), or any file at all (`any`, see NotReplaced in chain/errors.h).
enum class Replace : std::uint8_t { chains, any };

// Writes `chain` to a new file in the folder of `path`, flushes it to the
// disk and puts it in `path`'s place in one step (a link's target in the
// link's place): whoever reads `path` finds the old file or the new one,
// whole. On any failure the new file is removed and the old one is left as
// it was, but for one: the folder's flush after the replacement, whose
// failure is reported with the new file in place. A device or a pipe is
// written in place. Throws NotReplaced (see
// Replace), std::system_error when the file cannot be written, and
// std::invalid_argument, before anything is written, for a copy index of N
// above kMaxCopy, which no chain file holds.
// Safe from several threads at once, for one path or for several: each save
// writes a new file of its own, and of saves to one path the last to put
// its file in place wins. (zorvend-say also removes the new files of all
// saves under way when a signal ends it.)
void save_chain(const Chain& chain, const std::string& path, Replace replace = Replace::chains);

// The same, with `copies`, the copy index of the chain's text, in a section.
void save_chain(const Chain& chain, const CopyIndex& copies, const std::string& path,
                Replace replace = Replace::chains);

// The same, written as it comes to standard output (descriptor 1, which the
// caller has made take bytes as they are), for a pipe or a redirection.
// Throws std::system_error when it cannot be written.
void save_chain_stdout(const Chain& chain, const CopyIndex* copies = nullptr);

// Whether save_chain may replace what stands at `path` with
// `Replace::chains`: nothing, an empty file, a chain file (by its first
// bytes), or something other than a regular file.
bool may_replace(const std::string& path);

// The chain in the file `path`, or on standard input. The header is read and
// checked first, so a file of another kind is refused after its first bytes,
// and no more memory is taken than the file holds. Throws std::system_error
// when the file cannot be read and BadChainFile when it does not hold a sound
// chain; std::bad_alloc at once, after the header, when the chain it tells
// of cannot fit in the memory that the system leaves the process (its free
// physical memory and its limits), and later when memory runs out.
// A copy index in the file is checked and left out.
Chain load_chain(const std::string& path);
Chain load_chain_stdin();

// A chain read from a file, and the copy index saved with it, if one was.
struct ChainAndIndex {
  Chain chain;
  std::optional<CopyIndex> copies;
};

// `load_chain` and `load_chain_stdin`, with the file's copy index.
ChainAndIndex load_chain_and_index(const std::string& path);
ChainAndIndex load_chain_and_index_stdin();

// The bytes of `chain`'s file (with `copies` when not null), and the chain
// of a file's bytes, for tests.
std::string chain_file_bytes(const Chain& chain, const CopyIndex* copies = nullptr);
Chain load_chain_bytes(std::string_view bytes);
ChainAndIndex load_chain_and_index_bytes(std::string_view bytes);

namespace detail {

// `load_chain_and_index_bytes` with the file's arrays read, checked and
// derived on `threads` threads whatever its size, for tests: the chain, or
// the refusal, is the same for every number.
ChainAndIndex load_chain_and_index_bytes(std::string_view bytes, std::size_t threads);

}  // namespace detail

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_FILE_H_
