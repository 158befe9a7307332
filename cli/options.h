// The command line of zorvend-say: what it asks for, parsed from its
// arguments by the C library's getopt_long (options and files in any order,
// short options clustered, long ones as --name=value, --name value or an
// unambiguous prefix, "--" ending the options), with messages of our own.
//
//   const zorvend::cli::Command command = zorvend::cli::parse({"-n", "3", "book.txt"});
//   // command.action == Action::run, command.options.count == 3

#ifndef ZORVEND_CLI_OPTIONS_H_
#define ZORVEND_CLI_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/chain.h"
#include "cli/io.h"

namespace zorvend::cli {

// The most steps `--steps` takes: a phrase of a million and one words.
inline constexpr std::uint64_t kMaxSteps = 1'000'000;

// The longest runs of words `--order` builds the chain over.
inline constexpr std::uint64_t kMaxOrder = 8;

// The most threads `--threads` builds a chain on.
inline constexpr std::uint64_t kMaxThreads = 1024;

// A number of steps drawn uniformly from `min` to `max`, both included.
struct Steps {
  std::uint64_t min, max;
  bool operator==(const Steps&) const = default;
};

// What a run makes, and from which text.
struct Options {
  std::uint64_t count = 1;             // -n, --count: phrases to make
  bool null = false;                   // -0, --null: end phrases with NUL, not a line break
  std::optional<Steps> steps;          // --steps; none: 5-10 (the window's), 3-40 with --sentences
  std::optional<std::uint64_t> seed;   // -s, --seed; none: seeded from the system
  std::uint64_t tries = 100;           // --tries: walks per phrase at most
  std::optional<std::uint64_t> order;  // -k, --order: words a state holds; none: 1, or the file's
  std::uint64_t threads = 0;           // -j, --threads: threads gen uses; 0: every usable core
  std::optional<WordRule> words;     // -w, --words: how the text is cut; none: blank, or the file's
  Reading reading;                   // --encoding: how the files' bytes become text
  std::optional<std::string> start;  // --start: words every phrase begins with
  std::optional<std::string> through;     // --through: a word every phrase holds
  bool sentences = false;                 // --sentences: whole sentences
  std::optional<std::uint64_t> max_copy;  // --max-copy: most words of the text in a row
  std::string save;                       // --save: write the chain to this file
  bool force = false;                     // -f, --force: --save may replace a file of another kind
  std::string load;                       // --load: read the chain from this file ("-": stdin)
  bool print_seed = false;                // --print-seed: "seed: N" on standard error first
  std::vector<std::string> files;         // in order; "-" is standard input; none: standard input
  bool operator==(const Options&) const = default;
};

enum class Action { run, help, version, error };

// The outcome of a command line: run with `options`, print the help or the
// version, or refuse it with the one-line `error` (without the program's name
// and the line that points to --help).
struct Command {
  Action action = Action::run;
  Options options;
  std::string error;
};

// The line that refuses a --max-copy of `n` at the order `order`: it must be
// above the order.
std::string max_copy_too_small(std::uint64_t n, std::uint64_t order);

// The steps of `options`: as given, or the default of its mode.
Steps steps_of(const Options& options);

// Parses `args`, the arguments after the program's name, in order. --help and
// --version act where they stand, so errors before them count and the rest
// is not read; an option given again overrides the earlier one. A saved
// chain brings its text, order and word rule: --load with FILEs, --order,
// --words, --encoding or --through is refused.
Command parse(const std::vector<std::string_view>& args);

// The text of --help and of --version, each ending with a line break.
std::string help_text();
std::string version_text();

}  // namespace zorvend::cli

#endif  // ZORVEND_CLI_OPTIONS_H_
