#include "cli/manual.h"

namespace zorvend::cli {

const char* const kManual = "man zorvend-say";

}  // namespace zorvend::cli
