#include "cli/options.h"

#include <charconv>
#include <limits>
#include <utility>

namespace zorvend::cli {
namespace {

enum class Id { count, null, steps, seed, tries, order, threads, save, load, help, version };

// One option: its short letter (0: none), its long name, whether it takes a value.
struct OptionRow {
  char letter;
  std::string_view name;
  bool takes_value;
  Id id;
};

constexpr OptionRow kOptions[] = {
    {'n', "count", true, Id::count},     {'0', "null", false, Id::null},
    {0, "steps", true, Id::steps},       {'s', "seed", true, Id::seed},
    {0, "tries", true, Id::tries},       {'k', "order", true, Id::order},
    {'j', "threads", true, Id::threads}, {0, "save", true, Id::save},
    {0, "load", true, Id::load},         {0, "help", false, Id::help},
    {0, "version", false, Id::version},
};

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// `text` as a decimal number from `lo` to `hi`: digits only, no sign or space.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

// Appended piece by piece: gcc 12 warns falsely (-Wrestrict) on "'" + string.
std::string quoted(std::string_view text) {
  std::string q(1, '\'');
  q += text;
  q += '\'';
  return q;
}

// Sets the option `id` from `value` in `command`, or says why it cannot.
std::string apply(Command& command, Id id, std::string_view value) {
  Options& o = command.options;
  const auto range = [](std::uint64_t lo, std::uint64_t hi) {
    return ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi);
  };
  switch (id) {
    case Id::count:
      if (const auto n = number(value, 0, kMax)) {
        o.count = *n;
        return {};
      }
      return "invalid phrase count " + quoted(value) + range(0, kMax);
    case Id::null:
      o.null = true;
      return {};
    case Id::steps: {
      const auto dash = value.find('-');
      const auto min = number(value.substr(0, dash), 0, kMaxSteps);
      const auto max =
          dash == std::string_view::npos ? min : number(value.substr(dash + 1), 0, kMaxSteps);
      if (!min || !max) {
        return "invalid step count " + quoted(value) +
               ": not N or MIN-MAX, with numbers from 0 to " + std::to_string(kMaxSteps);
      }
      if (*min > *max) return "invalid step count " + quoted(value) + ": MIN is greater than MAX";
      o.steps = {*min, *max};
      return {};
    }
    case Id::seed:
      if (const auto s = number(value, 0, kMax)) {
        o.seed = *s;
        return {};
      }
      return "invalid seed " + quoted(value) + range(0, kMax);
    case Id::tries:
      if (const auto t = number(value, 1, kMax)) {
        o.tries = *t;
        return {};
      }
      return "invalid number of tries " + quoted(value) + range(1, kMax);
    case Id::order:
      if (const auto k = number(value, 1, kMaxOrder)) {
        o.order = *k;
        return {};
      }
      return "invalid order " + quoted(value) + range(1, kMaxOrder);
    case Id::threads:
      if (const auto j = number(value, 1, kMaxThreads)) {
        o.threads = *j;
        return {};
      }
      return "invalid number of threads " + quoted(value) + range(1, kMaxThreads);
    case Id::save:
    case Id::load:
      if (value.empty()) return std::string(id == Id::save ? "--save" : "--load") + " needs a file";
      (id == Id::save ? o.save : o.load) = value;
      return {};
    case Id::help:
      command.action = Action::help;
      return {};
    case Id::version:
      command.action = Action::version;
      return {};
  }
  return {};
}

// The option of the long name `name`: an exact match, else the only one it is
// a prefix of. Sets `error` when there is none or more than one.
const OptionRow* find_long(std::string_view name, std::string& error) {
  const OptionRow* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const OptionRow& row : kOptions) {
    if (row.name == name) return &row;
    if (row.name.starts_with(name)) {
      found = &row;
      ++matches;
      candidates += " '--" + std::string(row.name) + "'";
    }
  }
  if (matches == 1) return found;
  error = matches == 0
              ? "unrecognized option '--" + std::string(name) + "'"
              : "option '--" + std::string(name) + "' is ambiguous; possibilities:" + candidates;
  return nullptr;
}

const OptionRow* find_short(char letter) {
  for (const OptionRow& row : kOptions) {
    if (row.letter != 0 && row.letter == letter) return &row;
  }
  return nullptr;
}

}  // namespace

Command parse(const std::vector<std::string_view>& args) {
  Command command;
  const auto refuse = [&](std::string message) {
    command.action = Action::error;
    command.error = std::move(message);
    return command;
  };
  // Sets the option of `row` from `value`; false once the command is settled.
  const auto take = [&](const OptionRow& row, std::string_view value) {
    command.error = apply(command, row.id, value);
    if (!command.error.empty()) command.action = Action::error;
    return command.action == Action::run;
  };
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_end || arg == "-" || !arg.starts_with('-')) {
      command.options.files.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const auto equals = body.find('=');
      std::string unknown;
      const OptionRow* row = find_long(body.substr(0, equals), unknown);
      if (!row) return refuse(unknown);
      const std::string name = "--" + std::string(row->name);
      std::string_view value;
      if (!row->takes_value) {
        if (equals != std::string_view::npos) {
          return refuse("option '" + name + "' doesn't allow an argument");
        }
      } else if (equals != std::string_view::npos) {
        value = body.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return refuse("option '" + name + "' requires an argument");
      }
      if (!take(*row, value)) return command;
    } else {
      // A cluster of short options; one that takes a value takes the rest of
      // the cluster, or else the next argument.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const OptionRow* row = find_short(arg[k]);
        if (!row) return refuse("invalid option -- '" + std::string(1, arg[k]) + "'");
        std::string_view value;
        if (row->takes_value) {
          if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
          } else if (i + 1 < args.size()) {
            value = args[++i];
          } else {
            return refuse("option requires an argument -- '" + std::string(1, arg[k]) + "'");
          }
          k = arg.size();
        }
        if (!take(*row, value)) return command;
      }
    }
  }
  const Options& o = command.options;
  if (!o.load.empty() && !o.files.empty()) {
    return refuse("--load reads a saved chain, not the text files " + quoted(o.files[0]) +
                  (o.files.size() > 1 ? " and the rest" : ""));
  }
  if (!o.load.empty() && o.order) return refuse("--order cannot change the order of a saved chain");
  return command;
}

std::string help_text() {
  return "Usage: zorvend-say [OPTION]... [FILE]...\n"
         "Make random phrases from the word chain of a text: for every word, the\n"
         "words that follow it and how often. The text is the FILEs joined by one\n"
         "space, read as bytes and cut into words at spaces.\n"
         "\n"
         "With no FILE, or when FILE is -, read standard input.\n"
         "\n"
         "  -n, --count=N          make N phrases, one a line (default 1)\n"
         "  -0, --null             end each phrase with NUL, not a line break\n"
         "      --steps=N          walk N steps for each phrase, giving N + 1 words\n"
         "      --steps=MIN-MAX    draw the steps of each phrase from MIN to MAX\n"
         "                           (default 5-10)\n"
         "  -s, --seed=S           seed the random source with S, from 0 to\n"
         "                           18446744073709551615: the same seed, text and\n"
         "                           options give the same phrases on every machine\n"
         "      --tries=T          give up on a phrase after T walks that lead to a\n"
         "                           word without a way on (default 100)\n"
         "  -k, --order=K          build the chain over runs of K words, from 1 to 8:\n"
         "                           each phrase starts with K words of the text and\n"
         "                           adds a word a step (default 1)\n"
         "  -j, --threads=N        build the chain on up to N threads, from 1 to 1024\n"
         "                           (default: every core the program may use)\n"
         "      --save=FILE        write the built chain to FILE\n"
         "      --load=FILE        make the phrases from the chain saved in FILE\n"
         "                           instead of from a text\n"
         "      --help             display this help and exit\n"
         "      --version          output version information and exit\n"
         "\n"
         "Without --seed the random source is seeded from the system.\n"
         "\n"
         "Exit status:\n"
         " 0  if every phrase was made,\n"
         " 1  if a phrase could not be made from the text,\n"
         " 2  if trouble: a wrong option, an unreadable file, a damaged or\n"
         "    foreign chain file, a write error, not enough memory.\n"
         "\n"
         "Home page: <" ZORVEND_HOMEPAGE
         ">\n"
         "Full documentation: man zorvend-say\n";
}

std::string version_text() {
  return "zorvend-say (zorvend) " ZORVEND_VERSION
         "\n"
         "Copyright (c) 2026 The Зорвенд developers.\n"
         "License: MIT <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace zorvend::cli
