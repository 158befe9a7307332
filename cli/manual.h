// Where the full manual of zorvend-say is found on this system, as --help
// names it: a manual page, or the HTML page the Windows bundle ships.

#ifndef ZORVEND_CLI_MANUAL_H_
#define ZORVEND_CLI_MANUAL_H_

namespace zorvend::cli {

// The end of --help's line "Full documentation: ...", without a line break.
extern const char* const kManual;

}  // namespace zorvend::cli

#endif  // ZORVEND_CLI_MANUAL_H_
