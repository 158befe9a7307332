#include "chain/sys/os.h"

namespace zorvend::os {

// Windows ends a program by no signal that a handler could see, so no
// unfinished file is kept.
void unfinished(const std::string&) {}

void unfinished_done() {}

void remove_unfinished_on_signals() {}

}  // namespace zorvend::os
