#include "chain/sys/os.h"

namespace zorvend::os {

// Windows ends a program by no signal that a handler could see, so no
// unfinished file is kept.
std::size_t unfinished(const std::string&) { return kUnfinishedPlaces; }

void unfinished_done(std::size_t) {}

void remove_unfinished_on_signals() {}

}  // namespace zorvend::os
