// zorvend-say: random phrases from the word chain of a text, on the command
// line. Reads the text, builds its chain, writes the phrases.

#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "chain/chain.h"
#include "chain/file.h"
#include "chain/random.h"
#include "chain/sys/os.h"
#include "chain/walk.h"
#include "cli/console.h"
#include "cli/io.h"
#include "cli/options.h"
#include "cli/phrase.h"

namespace {

using namespace zorvend::cli;

// The line after a wrong option's.
constexpr const char* kTryHelp = "Try 'zorvend-say --help' for more information.\n";

void not_enough_memory(Progress& progress) {
  clear(progress);
  std::fputs("zorvend-say: not enough memory\n", stderr);
}

[[noreturn]] void file_trouble(const std::string& file, const std::string& why) {
  throw Trouble(shown_name(file) + ": " + why);
}

[[noreturn]] void not_replaced(const std::string& file) {
  file_trouble(file, "not a chain file; use --force to replace it");
}

std::filesystem::path utf8_path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The folder a file named `name` goes in, for messages: "." for a bare name.
std::string folder_of(const std::string& name) {
  const std::u8string folder = utf8_path(name).parent_path().u8string();
  return folder.empty() ? std::string(".") : std::string(folder.begin(), folder.end());
}

// Refuses, before any text is read, a --save FILE that cannot be saved: a
// folder, a file in a folder that is missing or cannot be written to (named
// then), a file that is not a chain file unless forced. The check makes and
// removes a new file where the save will make its own.
void check_save(const Options& o) {
  if (o.save == "-") return;
  std::string target;
  try {
    if (!o.force && !zorvend::may_replace(o.save)) not_replaced(o.save);
    target = zorvend::os::resolved(o.save);
  } catch (const std::system_error& e) {
    file_trouble(o.save, e.code().message());
  }
  std::error_code unused;
  if (std::filesystem::is_directory(utf8_path(target), unused)) {
    file_trouble(o.save, std::make_error_code(std::errc::is_a_directory).message());
  }
  if (zorvend::os::kind(target) == zorvend::os::Kind::other) return;  // written in place
  std::string probe;
  try {
    const int fd = zorvend::os::create_beside(target, {}, probe);
    const std::size_t place = zorvend::os::unfinished(probe);
    zorvend::os::close(fd);
    zorvend::os::remove(probe);
    zorvend::os::unfinished_done(place);
  } catch (const std::system_error& e) {
    const std::error_code code = e.code();
    const bool folders =
        code == std::errc::permission_denied || code == std::errc::read_only_file_system ||
        code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory;
    if (!folders) file_trouble(o.save, code.message());
    throw Trouble(quoted_name(folder_of(target)) + ": " + code.message());
  }
}

// Writes the chain of `chains` where --save says: a file, or standard output.
void save(const Options& o, const zorvend::Chains& chains) {
  const zorvend::CopyIndex* const copies = chains.copies ? &*chains.copies : nullptr;
  if (o.save == "-") {
    try {
      zorvend::save_chain_stdout(chains.chain, copies);
    } catch (const std::system_error& e) {
      throw Trouble("write error: " + e.code().message(), console::pipe_closed(e.code().value()));
    }
    return;
  }
  try {
    const auto replace = o.force ? zorvend::Replace::any : zorvend::Replace::chains;
    if (copies != nullptr) {
      zorvend::save_chain(chains.chain, *copies, o.save, replace);
    } else {
      zorvend::save_chain(chains.chain, o.save, replace);
    }
  } catch (const zorvend::NotReplaced&) {
    not_replaced(o.save);
  } catch (const std::system_error& e) {
    file_trouble(o.save, e.code().message());
  }
}

// The chains that `o` names: the saved one, or the chain of the text (which
// is released on return) and, through a word, the chain of the reversed
// text, and the copy index that --max-copy asks for or the file holds; the
// chain saved, with that index, when `o` asks for it. A file that --save
// cannot write or would refuse to replace is refused before the text is read.
zorvend::Chains chains_of(const Options& o, Progress& progress) {
  if (!o.save.empty()) check_save(o);
  zorvend::Chains chains;
  zorvend::Chain& chain = chains.chain;
  if (!o.load.empty()) {
    try {
      zorvend::ChainAndIndex loaded = o.load == "-" ? zorvend::load_chain_and_index_stdin()
                                                    : zorvend::load_chain_and_index(o.load);
      chain = std::move(loaded.chain);
      chains.copies = std::move(loaded.copies);
    } catch (const zorvend::BadChainFile& bad) {
      file_trouble(o.load, bad.what());
    } catch (const std::system_error& e) {
      file_trouble(o.load, e.code().message());
    }
  } else {
    const Text text = read_text(o.files, progress, o.threads, o.reading);
    show_building(progress, text.size());
    chains = zorvend::gen_chains(text.view(), {.order = o.order.value_or(1),
                                               .rule = o.words.value_or(zorvend::WordRule::blank),
                                               .reverse = o.through.has_value(),
                                               .max_copy = o.max_copy.value_or(0),
                                               .threads = o.threads});
    clear(progress);
  }
  if (!o.save.empty()) save(o, chains);
  return chains;
}

int run(const Options& o, Progress& progress) {
  const zorvend::Chains chains = chains_of(o, progress);
  const Steps steps = steps_of(o);
  if (o.max_copy && *o.max_copy <= chains.chain.order()) {
    throw Trouble(max_copy_too_small(*o.max_copy, chains.chain.order()));
  }
  // A saved chain's copy index keeps its check; another N is refused.
  std::size_t max_copy = o.max_copy.value_or(0);
  if (chains.copies) {
    if (max_copy != 0 && max_copy != chains.copies->n()) {
      file_trouble(o.load, "its copy index is for --max-copy " +
                               std::to_string(chains.copies->n()) + ", not " +
                               std::to_string(max_copy));
    }
    max_copy = chains.copies->n();
  } else if (max_copy != 0 && !o.load.empty()) {
    file_trouble(o.load, "no copy index was saved with this chain (save it with --max-copy)");
  }
  const zorvend::Plan plan = zorvend::plan_walk(chains, {.min_steps = steps.min,
                                                         .max_steps = steps.max,
                                                         .tries = o.tries,
                                                         .start = o.start,
                                                         .through = o.through,
                                                         .sentences = o.sentences,
                                                         .max_copy = max_copy});
  // A text that cannot give a phrase is no fault while none is asked for.
  if (plan.refusal != zorvend::Refusal::none && (o.count > 0 || refusal_is_usage(plan.refusal))) {
    const std::string line = refusal_line(plan, chains.chain.order(), !o.load.empty());
    std::fprintf(stderr, "zorvend-say: %s\n", line.c_str());
    if (!refusal_is_usage(plan.refusal)) return 1;
    std::fputs(kTryHelp, stderr);
    return 2;
  }
  const std::uint64_t seed = o.seed ? *o.seed : zorvend::detail::system_seed();
  if (o.print_seed) {
    std::fprintf(stderr, "seed: %llu\n", static_cast<unsigned long long>(seed));
    std::fflush(stderr);
  }
  const zorvend::Draw draw = zorvend::seeded_source(seed);
  Output out{stdout, {}};
  out.buffer.reserve(kOutputChunk + 256);
  const char end = o.null ? '\0' : '\n';
  for (std::uint64_t i = 0; i < o.count; ++i) {
    Made made = phrase(chains, plan, draw);
    if (!made.text) {
      close(out);
      std::fprintf(stderr, "zorvend-say: %s\n", failure_line(plan, made.failures).c_str());
      return 1;
    }
    *made.text += end;
    put(out, *made.text);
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
  console::write_errors_not_signals();
  zorvend::os::remove_unfinished_on_signals();
  console::bytes_out();
  Progress progress{.terminal = console::is_terminal(2)};
  try {
    const std::vector<std::string> args = console::arguments(argc, argv);
    const Command command = parse(std::vector<std::string_view>(args.begin(), args.end()));
    switch (command.action) {
      case Action::help:
        return print(help_text());
      case Action::version:
        return print(version_text());
      case Action::error:
        std::fprintf(stderr, "zorvend-say: %s\n%s", command.error.c_str(), kTryHelp);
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
