#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <iterator>
#include <limits>
#include <utility>

#include "chain/copies.h"
#include "cli/io.h"
#include "cli/manual.h"

namespace zorvend::cli {
namespace {

enum class Id {
  count,
  null,
  steps,
  seed,
  print_seed,
  tries,
  order,
  threads,
  words,
  encoding,
  start,
  through,
  sentences,
  max_copy,
  save,
  force,
  load,
  help,
  version,
};

// One option: its short letter (0: none), its long name, whether it takes a value.
struct OptionRow {
  char letter;
  const char* name;
  bool takes_value;
  Id id;
};

// clang-format off
constexpr OptionRow kOptions[] = {
    {'n', "count", true, Id::count},
    {'0', "null", false, Id::null},
    {0, "steps", true, Id::steps},
    {'s', "seed", true, Id::seed},
    {0, "print-seed", false, Id::print_seed},
    {0, "tries", true, Id::tries},
    {'k', "order", true, Id::order},
    {'j', "threads", true, Id::threads},
    {'w', "words", true, Id::words},
    {0, "encoding", true, Id::encoding},
    {0, "start", true, Id::start},
    {0, "through", true, Id::through},
    {0, "sentences", false, Id::sentences},
    {0, "max-copy", true, Id::max_copy},
    {0, "save", true, Id::save},
    {'f', "force", false, Id::force},
    {0, "load", true, Id::load},
    {'h', "help", false, Id::help},
    {0, "version", false, Id::version},
};
// clang-format on

// getopt_long gives back a long option as this plus its row.
constexpr int kLong = 0x100;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// `text` as a decimal number from `lo` to `hi`: digits only, no sign or space.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < lo || value > hi) return std::nullopt;
  return value;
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
      return "invalid phrase count " + quoted_value(value) + range(0, kMax);
    case Id::null:
      o.null = true;
      return {};
    case Id::print_seed:
      o.print_seed = true;
      return {};
    case Id::force:
      o.force = true;
      return {};
    case Id::steps: {
      const auto dash = value.find('-');
      const auto min = number(value.substr(0, dash), 0, kMaxSteps);
      const auto max =
          dash == std::string_view::npos ? min : number(value.substr(dash + 1), 0, kMaxSteps);
      if (!min || !max) {
        return "invalid step count " + quoted_value(value) +
               ": not N or MIN-MAX, with numbers from 0 to " + std::to_string(kMaxSteps);
      }
      if (*min > *max)
        return "invalid step count " + quoted_value(value) + ": MIN is greater than MAX";
      o.steps = Steps{*min, *max};
      return {};
    }
    case Id::seed:
      if (const auto s = number(value, 0, kMax)) {
        o.seed = *s;
        return {};
      }
      return "invalid seed " + quoted_value(value) + range(0, kMax);
    case Id::tries:
      if (const auto t = number(value, 1, kMax)) {
        o.tries = *t;
        return {};
      }
      return "invalid number of tries " + quoted_value(value) + range(1, kMax);
    case Id::order:
      if (const auto k = number(value, 1, kMaxOrder)) {
        o.order = *k;
        return {};
      }
      return "invalid order " + quoted_value(value) + range(1, kMaxOrder);
    case Id::threads:
      if (const auto j = number(value, 1, kMaxThreads)) {
        o.threads = *j;
        return {};
      }
      return "invalid number of threads " + quoted_value(value) + range(1, kMaxThreads);
    case Id::words:
      if (value == "blank" || value == "space") {
        o.words = value == "blank" ? WordRule::blank : WordRule::space;
        return {};
      }
      return "invalid word rule " + quoted_value(value) + ": not 'blank' or 'space'";
    case Id::encoding:
      if (value == "auto") {
        o.reading = {.detect = true, .encoding = std::nullopt};
        return {};
      }
      if (const auto e = zorvend::encoding_named(value)) {
        o.reading = {.detect = false, .encoding = e};
        return {};
      }
      return "invalid encoding " + quoted_value(value) +
             ": not 'auto', 'utf-8', 'utf-16', 'cp1251', 'koi8-r' or 'cp866'";
    case Id::start:
      o.start = value;
      return {};
    case Id::through:
      o.through = value;
      return {};
    case Id::sentences:
      o.sentences = true;
      return {};
    case Id::max_copy:
      // 0 and 1, which no order allows, are told as below the order.
      if (const auto n = number(value, 0, zorvend::kMaxCopy)) {
        o.max_copy = *n;
        return {};
      }
      return "invalid --max-copy " + quoted_value(value) + range(2, zorvend::kMaxCopy);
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

// Why getopt_long refused the argument `arg`: it answered `got` (':' a
// value missing, '?' anything else) and set `optopt` to the option's letter
// or kLong + its row, or to 0 for a long name that names no single option.
std::string complaint(int got, int option, std::string_view arg) {
  const auto long_name = [](int o) { return "'--" + std::string(kOptions[o - kLong].name) + "'"; };
  const auto letter = [](int o) { return quoted_value(std::string(1, static_cast<char>(o))); };
  // mingw-w64's getopt_long answers ':' for a value given to a long option
  // that takes none as well.
  if (got == ':' && (option < kLong || kOptions[option - kLong].takes_value)) {
    return option >= kLong ? "option " + long_name(option) + " requires an argument"
                           : "option requires an argument -- " + letter(option);
  }
  if (option >= kLong) return "option " + long_name(option) + " doesn't allow an argument";
  if (option != 0) return "invalid option -- " + letter(option);
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string candidates;
  for (const OptionRow& row : kOptions) {
    if (std::string_view(row.name).starts_with(name))
      candidates += " '--" + std::string(row.name) + "'";
  }
  const std::string shown = quoted_value("--" + std::string(name));
  if (candidates.empty()) return "unrecognized option " + shown;
  return "option " + shown + " is ambiguous; possibilities:" + candidates;
}

const OptionRow& row_of(int got) {
  if (got >= kLong) return kOptions[got - kLong];
  for (const OptionRow& row : kOptions) {
    if (row.letter != 0 && row.letter == got) return row;
  }
  return kOptions[0];  // not reached: getopt_long answers only with the letters it is given
}

}  // namespace

Command parse(const std::vector<std::string_view>& args) {
  Command command;
  const auto refuse = [&](std::string message) {
    command.action = Action::error;
    command.error = std::move(message);
    return command;
  };
  // getopt_long takes the program's name and the arguments as C strings.
  std::vector<std::string> strings{"zorvend-say"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // "-": files come back in order, as option 1, whatever POSIXLY_CORRECT
  // says; ":": a missing value is told apart from an unknown option.
  std::string letters = "-:";
  std::vector<option> longs;
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    if (row.letter != 0) (letters += row.letter) += row.takes_value ? ":" : "";
    longs.push_back({row.name, row.takes_value ? required_argument : no_argument, nullptr,
                     kLong + static_cast<int>(i)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  const int argc = static_cast<int>(strings.size());
  optind = 0;  // a fresh start, for each call
  opterr = 0;  // the messages are ours
  for (;;) {
    const int got = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), nullptr);
    if (got == -1) break;
    if (got == 1) {
      command.options.files.emplace_back(optarg);
    } else if (got == '?' || got == ':') {
      return refuse(complaint(got, optopt, argv[optind - 1]));
    } else {
      const OptionRow& row = row_of(got);
      command.error = apply(command, row.id, optarg != nullptr ? optarg : "");
      if (!command.error.empty()) command.action = Action::error;
      if (command.action != Action::run) return command;
    }
  }
  for (int i = optind; i < argc; ++i) command.options.files.emplace_back(argv[i]);

  const Options& o = command.options;
  if (!o.load.empty() && !o.files.empty()) {
    return refuse("--load reads a saved chain, not the text files " + quoted_value(o.files[0]) +
                  (o.files.size() > 1 ? " and the rest" : ""));
  }
  if (!o.load.empty() && o.order) return refuse("--order cannot change the order of a saved chain");
  if (o.start && o.through) return refuse("--start and --through cannot go together");
  if (o.save == "-" && o.count != 0) {
    return refuse("--save - writes the chain to standard output, where phrases go: add -n 0");
  }
  if (o.max_copy && o.load.empty() && *o.max_copy <= o.order.value_or(1)) {
    return refuse(max_copy_too_small(*o.max_copy, o.order.value_or(1)));
  }
  if (!o.load.empty() && o.through) {
    return refuse("--through walks the text backwards and needs it, not a saved chain");
  }
  if (!o.load.empty() && o.words) {
    return refuse("--words cannot change the word rule of a saved chain");
  }
  if (!o.load.empty() && o.reading != Reading{}) {
    return refuse("--encoding reads text files, not a saved chain");
  }
  return command;
}

std::string max_copy_too_small(std::uint64_t n, std::uint64_t order) {
  return "--max-copy " + std::to_string(n) + " is below the order " + std::to_string(order) +
         " + 1: any " + std::to_string(order + 1) +
         " neighbouring words of a phrase stand in the text";
}

Steps steps_of(const Options& options) {
  if (options.steps) return *options.steps;
  return options.sentences ? Steps{3, 40} : Steps{5, 10};
}

std::string help_text() {
  return "Usage: zorvend-say [OPTION]... [FILE]...\n"
         "Make random phrases from the word chain of a text: for every word, the\n"
         "words that follow it and how often. The text is the FILEs joined by one\n"
         "space, read as bytes (a byte order mark dropped, UTF-16 with one made\n"
         "UTF-8) and cut into words at white space.\n"
         "\n"
         "With no FILE, or when FILE is -, read standard input.\n"
         "\n"
         "  -n, --count=N          make N phrases, one a line (default 1)\n"
         "  -0, --null             end each phrase with NUL, not a line break\n"
         "      --steps=N          walk N steps for each phrase, giving N + K words\n"
         "                           at order K (N + 1 at order 1)\n"
         "      --steps=MIN-MAX    draw the steps of each phrase from MIN to MAX\n"
         "                           (default 5-10; with --sentences, bounds the\n"
         "                           steps of each sentence, default 3-40)\n"
         "  -s, --seed=S           seed the random source with S, from 0 to\n"
         "                           18446744073709551615: the same seed, text and\n"
         "                           options give the same phrases on every machine\n"
         "      --print-seed       write 'seed: S' on standard error before the\n"
         "                           phrases, so that -s S makes them again\n"
         "      --tries=T          give up on a phrase after T walks that fail\n"
         "                           (default 100)\n"
         "  -k, --order=K          build the chain over runs of K words, from 1 to 8:\n"
         "                           each phrase starts with K words of the text and\n"
         "                           adds a word a step (default 1)\n"
         "  -j, --threads=N        build the chain on up to N threads, from 1 to 1024\n"
         "                           (default: every core the program may use)\n"
         "  -w, --words=RULE       cut the text into words by RULE: 'blank', at every\n"
         "                           run of white space (the default), or 'space',\n"
         "                           at every space, as the window of zorvend does\n"
         "      --encoding=ENC     read each FILE in ENC and make it UTF-8: 'auto'\n"
         "                           (found from its bytes, as the window does),\n"
         "                           'utf-8', 'utf-16', 'cp1251', 'koi8-r', 'cp866';\n"
         "                           a byte order mark decides (default: the bytes\n"
         "                           as they stand)\n"
         "      --start=WORDS      begin every phrase with WORDS, 1 to K words\n"
         "      --through=WORD     make every phrase hold WORD\n"
         "      --sentences        make whole sentences: from a word that starts one\n"
         "                           to the first word that ends one (. ! ? …)\n"
         "      --max-copy=N       refuse phrases that hold more than N words of the\n"
         "                           text in a row (N at least K + 1), and walk again\n"
         "      --save=FILE        write the built chain to FILE, which holds the\n"
         "                           old file or the new one, never a part of one\n"
         "                           (- for standard output, with -n 0)\n"
         "  -f, --force            let --save replace a FILE that is not a chain file\n"
         "      --load=FILE        make the phrases from the chain saved in FILE\n"
         "                           (- for standard input) instead of from a text\n"
         "  -h, --help             display this help and exit\n"
         "      --version          output version information and exit\n"
         "\n"
         "A phrase ends after its steps, wherever that falls in a sentence, unless\n"
         "--sentences is given. With --words=space its words hold whatever the\n"
         "text holds between spaces, line breaks too, so the phrases of a text with\n"
         "line breaks can span lines unless -0 ends them. Without --seed the\n"
         "random source is seeded from the system.\n"
         "Building a chain takes about 2.4 bytes of memory a byte of text at order 1\n"
         "(up to 10 when no word repeats), up to 24 at order 8.\n"
         "\n"
         "Examples:\n"
         "  zorvend-say -n 5 book.txt\n"
         "          five phrases from the chain of book.txt\n"
         "  zorvend-say -k 2 -n 0 --save book.chain book.txt\n"
         "  zorvend-say --load book.chain -n 10\n"
         "          the chain of book.txt over pairs of words saved once, then\n"
         "          ten phrases made from it without reading the text again\n"
         "  zorvend-say -0 -n 100 notes.txt | xargs -0 -n 1 echo\n"
         "          phrases whose words hold line breaks, one argument each\n"
         "\n"
         "Exit status:\n"
         " 0  if every phrase was made,\n"
         " 1  if a phrase could not be made from the text or the chain,\n"
         " 2  if trouble: a wrong option, an unreadable file, a damaged or\n"
         "    foreign chain file, a write error, not enough memory.\n"
         "\n"
         "Full documentation: " +
         std::string(kManual) + "\n";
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
