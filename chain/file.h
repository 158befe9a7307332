// Chains saved to files and read back, so that a big text's chain is built
// once. A chain file is checked whole before any of it is used.
//
//   zorvend::save_chain(zorvend::gen(book), "book.chain");
//   const zorvend::Chain chain = zorvend::load_chain("book.chain");
//
// The format, all numbers little-endian: the magic "ZVCHAIN" and a zero
// byte; the version (4 bytes, 1); the order (4 bytes); the numbers of
// entries E, of successors S and of word bytes W (8 bytes each); then E
// word ends (8 bytes each), E + 1 successor starts (4 bytes each), S
// successor entries (4 bytes each), S percentages (1 byte each), the W word
// bytes; last the XXH64 (seed 0) of everything before it (8 bytes).

#ifndef ZORVEND_CHAIN_FILE_H_
#define ZORVEND_CHAIN_FILE_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "chain/chain.h"

namespace zorvend {

// A file that is not a whole, sound chain file: damaged, cut short, of
// another kind or version, or naming entries and places that are not there.
// The message says which, in a few words.
class BadChainFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `chain` to the file `path`, replacing it. Throws std::system_error
// when the file cannot be written.
void save_chain(const Chain& chain, const std::string& path);

// The chain in the file `path`. Throws std::system_error when the file cannot
// be read and BadChainFile when it does not hold a sound chain.
Chain load_chain(const std::string& path);

// The bytes of `chain`'s file, and the chain of a file's bytes, for tests.
std::string chain_file_bytes(const Chain& chain);
Chain load_chain_bytes(std::string_view bytes);

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_FILE_H_
