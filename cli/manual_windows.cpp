#include "cli/manual.h"

namespace zorvend::cli {

// Windows has no man: the bundle ships the manual page as HTML beside the
// program, linked from its Start menu folder.
const char* const kManual = "zorvend-say.html in the program's folder (or the Start menu)";

}  // namespace zorvend::cli
