// The errors of the word chain library's files, apart from the system's own
// (std::system_error): a chain file or a copy index that is not sound, and a
// save that would replace a file that is not a chain file.

#ifndef ZORVEND_CHAIN_ERRORS_H_
#define ZORVEND_CHAIN_ERRORS_H_

#include <stdexcept>

namespace zorvend {

// A file that is not a whole, sound chain file: damaged, cut short, of
// another kind or version, or naming entries and places that are not there.
// The message says which, in a few words.
class BadChainFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by save_chain when the file in the way is not a chain file and
// `Replace::chains` was asked: that file is left as it was.
class NotReplaced : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zorvend

#endif  // ZORVEND_CHAIN_ERRORS_H_
