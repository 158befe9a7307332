// zorvend-say: random phrases from the word chain of a text, on the command
// line. Reads the text, builds its chain, writes the phrases.

#include <cstdio>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "chain/chain.h"
#include "chain/file.h"
#include "chain/os.h"
#include "chain/random.h"
#include "cli/io.h"
#include "cli/options.h"
#include "cli/phrase.h"

namespace {

using namespace zorvend::cli;

void not_enough_memory(Progress& progress) {
  clear(progress);
  std::fputs("zorvend-say: not enough memory\n", stderr);
}

std::uint64_t system_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) ^ device();
}

[[noreturn]] void file_trouble(const std::string& file, const std::string& why) {
  throw Trouble(shown_name(file) + ": " + why);
}

[[noreturn]] void not_replaced(const std::string& file) {
  file_trouble(file, "not a chain file; use --force to replace it");
}

// The chain that `o` names: the saved one, or the chain of the text (which
// is released on return); saved when `o` asks for it. A file that --save
// would refuse to replace is refused before the text is read.
zorvend::Chain chain_of(const Options& o, Progress& progress) {
  if (!o.save.empty() && !o.force) {
    try {
      if (!zorvend::may_replace(o.save)) not_replaced(o.save);
    } catch (const std::system_error& e) {
      file_trouble(o.save, e.code().message());
    }
  }
  zorvend::Chain chain;
  if (!o.load.empty()) {
    try {
      chain = o.load == "-" ? zorvend::load_chain_stdin() : zorvend::load_chain(o.load);
    } catch (const zorvend::BadChainFile& bad) {
      file_trouble(o.load, bad.what());
    } catch (const std::system_error& e) {
      file_trouble(o.load, e.code().message());
    }
  } else {
    std::string text = read_text(o.files, progress);
    show_building(progress, text.size());
    chain = zorvend::gen(text, o.order.value_or(1), o.threads);
    clear(progress);
  }
  if (!o.save.empty()) {
    try {
      zorvend::save_chain(chain, o.save,
                          o.force ? zorvend::Replace::any : zorvend::Replace::chains);
    } catch (const zorvend::NotReplaced&) {
      not_replaced(o.save);
    } catch (const std::system_error& e) {
      file_trouble(o.save, e.code().message());
    }
  }
  return chain;
}

int run(const Options& o, Progress& progress) {
  const zorvend::Chain chain = chain_of(o, progress);
  const std::uint64_t seed = o.seed ? *o.seed : system_seed();
  if (o.print_seed) {
    std::fprintf(stderr, "seed: %llu\n", static_cast<unsigned long long>(seed));
    std::fflush(stderr);
  }
  const zorvend::Draw draw = zorvend::seeded_source(seed);
  Output out{stdout, {}};
  out.buffer.reserve(kOutputChunk + 256);
  const char end = o.null ? '\0' : '\n';
  for (std::uint64_t i = 0; i < o.count; ++i) {
    auto text = phrase(chain, o.steps, o.tries, draw);
    if (!text) {
      close(out);
      std::fprintf(stderr, "zorvend-say: no phrase could be made from this %s in %llu %s\n",
                   o.load.empty() ? "text" : "chain", static_cast<unsigned long long>(o.tries),
                   o.tries == 1 ? "try" : "tries");
      return 1;
    }
    *text += end;
    put(out, *text);
  }
  close(out);
  return 0;
}

// Writes `text` to standard output, a write error failing as for phrases.
int print(const std::string& text) {
  Output out{stdout, {}};
  put(out, text);
  close(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zorvend::os::write_errors_not_signals();
  zorvend::os::bytes_out();
  Progress progress{.terminal = zorvend::os::is_terminal(2)};
  try {
    const std::vector<std::string> args = zorvend::os::arguments(argc, argv);
    const Command command = parse(std::vector<std::string_view>(args.begin(), args.end()));
    switch (command.action) {
      case Action::help:
        return print(help_text());
      case Action::version:
        return print(version_text());
      case Action::error:
        std::fprintf(stderr,
                     "zorvend-say: %s\n"
                     "Try 'zorvend-say --help' for more information.\n",
                     command.error.c_str());
        return 2;
      case Action::run:
        return run(command.options, progress);
    }
  } catch (const Trouble& trouble) {
    clear(progress);
    if (!trouble.quiet) std::fprintf(stderr, "zorvend-say: %s\n", trouble.what());
  } catch (const std::bad_alloc&) {
    not_enough_memory(progress);
  } catch (const std::length_error&) {  // more than a string or a chain can hold
    not_enough_memory(progress);
  }
  return 2;
}
