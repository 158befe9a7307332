// zorvend-say's command line: what each accepted one asks for, where --help
// and --version win, and the message of each one refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/options.h"

namespace zorvend::cli {
namespace {

using Args = std::vector<std::string_view>;
using zorvend::Encoding;

std::string joined(const Args& args) {
  std::string text;
  for (const auto arg : args) ((text += '[') += arg) += ']';  // not "[" + ...: gcc 12's -Wrestrict
  return text;
}

// The defaults with the given changes.
Options with(void (*change)(Options&)) {
  Options o;
  change(o);
  return o;
}

TEST(Parse, AcceptedCommandLines) {
  const struct {
    Args args;
    Options options;
  } cases[] = {
      {{}, Options{}},
      {{"-n", "3"}, with([](Options& o) { o.count = 3; })},
      {{"-n3"}, with([](Options& o) { o.count = 3; })},
      {{"--count=3"}, with([](Options& o) { o.count = 3; })},
      {{"--count", "3"}, with([](Options& o) { o.count = 3; })},
      {{"--co", "3"}, with([](Options& o) { o.count = 3; })},  // an unambiguous prefix
      {{"-n", "0"}, with([](Options& o) { o.count = 0; })},
      {{"-n", "18446744073709551615"}, with([](Options& o) { o.count = UINT64_MAX; })},
      {{"-n", "007"}, with([](Options& o) { o.count = 7; })},  // decimal, not octal
      {{"-0"}, with([](Options& o) { o.null = true; })},
      {{"--null"}, with([](Options& o) { o.null = true; })},
      {{"-0n5"}, with([](Options& o) {
         o.null = true;
         o.count = 5;
       })},
      {{"-0n", "5"}, with([](Options& o) {
         o.null = true;
         o.count = 5;
       })},
      {{"-0s7"}, with([](Options& o) {
         o.null = true;
         o.seed = 7;
       })},
      {{"--steps", "7"}, with([](Options& o) {
         o.steps = Steps{7, 7};
       })},
      {{"--steps=0"}, with([](Options& o) {
         o.steps = Steps{0, 0};
       })},
      {{"--steps=0-12"}, with([](Options& o) {
         o.steps = Steps{0, 12};
       })},
      {{"--steps", "3-3"}, with([](Options& o) {
         o.steps = Steps{3, 3};
       })},
      {{"--ste", "1000000"}, with([](Options& o) {
         o.steps = Steps{kMaxSteps, kMaxSteps};
       })},
      {{"-s", "0"}, with([](Options& o) { o.seed = 0; })},
      {{"-s1"}, with([](Options& o) { o.seed = 1; })},
      {{"--seed=18446744073709551615"}, with([](Options& o) { o.seed = UINT64_MAX; })},
      {{"--see", "9"}, with([](Options& o) { o.seed = 9; })},
      {{"--tries", "1"}, with([](Options& o) { o.tries = 1; })},
      {{"--tr=5"}, with([](Options& o) { o.tries = 5; })},
      {{"-k", "1"}, with([](Options& o) { o.order = 1; })},
      {{"-k8"}, with([](Options& o) { o.order = 8; })},
      {{"-j", "1"}, with([](Options& o) { o.threads = 1; })},
      {{"--threads=1024", "-k2"}, with([](Options& o) {
         o.threads = 1024;
         o.order = 2;
       })},
      {{"--order=3", "book"}, with([](Options& o) {
         o.order = 3;
         o.files = {"book"};
       })},
      {{"-w", "space"}, with([](Options& o) { o.words = WordRule::space; })},
      {{"--words=blank", "-wspace"}, with([](Options& o) { o.words = WordRule::space; })},
      {{"--wo", "blank"}, with([](Options& o) { o.words = WordRule::blank; })},
      {{"--save", "book.chain", "-n0", "book"}, with([](Options& o) {
         o.save = "book.chain";
         o.count = 0;
         o.files = {"book"};
       })},
      {{"--load=book.chain", "-n", "9"}, with([](Options& o) {
         o.load = "book.chain";
         o.count = 9;
       })},
      {{"--load", "old.chain", "--save", "new.chain"}, with([](Options& o) {
         o.load = "old.chain";
         o.save = "new.chain";
       })},
      // Files in order among the options; "-" is a file; "--" ends the options.
      {{"a", "-n", "2", "b", "-", "c"}, with([](Options& o) {
         o.count = 2;
         o.files = {"a", "b", "-", "c"};
       })},
      {{"--", "-n", "--help", "-"}, with([](Options& o) {
         o.files = {"-n", "--help", "-"};
       })},
      {{"-n", "2", "--", "--"}, with([](Options& o) {
         o.count = 2;
         o.files = {"--"};
       })},
      // An option given again overrides the earlier one.
      {{"-n", "1", "--count=2"}, with([](Options& o) { o.count = 2; })},
      {{"--steps", "1-2", "--steps", "4"}, with([](Options& o) {
         o.steps = Steps{4, 4};
       })},
      {{"-s", "5", "-s", "6"}, with([](Options& o) { o.seed = 6; })},
      {{"-f", "--save", "x.chain"}, with([](Options& o) {
         o.force = true;
         o.save = "x.chain";
       })},
      {{"--force", "--print-seed"}, with([](Options& o) {
         o.force = true;
         o.print_seed = true;
       })},
      {{"--load", "-"}, with([](Options& o) { o.load = "-"; })},
      {{"--encoding=auto"}, with([](Options& o) { o.reading.detect = true; })},
      {{"--encoding", "KOI8-R"}, with([](Options& o) { o.reading.encoding = Encoding::koi8r; })},
      {{"--enc=utf-16"}, with([](Options& o) { o.reading.encoding = Encoding::utf16le; })},
      {{"--encoding=auto", "--encoding=cp866"},
       with([](Options& o) { o.reading.encoding = Encoding::cp866; })},
      {{"--encoding=cp1251", "--encoding=auto"}, with([](Options& o) { o.reading.detect = true; })},
      // A lone dash after an option's value is a file.
      {{"-n", "1", "-"}, with([](Options& o) {
         o.count = 1;
         o.files = {"-"};
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Command command = parse(c.args);
    EXPECT_EQ(command.action, Action::run) << command.error;
    EXPECT_EQ(command.options, c.options);
  }
}

TEST(Parse, HelpAndVersionActWhereTheyStand) {
  const struct {
    Args args;
    Action action;
  } cases[] = {
      {{"--help"}, Action::help},
      {{"-h"}, Action::help},
      {{"-0h", "--bogus"}, Action::help},
      {{"--he"}, Action::help},
      {{"--version"}, Action::version},
      {{"--v"}, Action::version},
      {{"-n", "3", "file", "--help"}, Action::help},
      {{"--help", "--version"}, Action::help},
      {{"--version", "--help"}, Action::version},
      {{"--help", "--bogus", "-n", "x"}, Action::help},  // the rest is not read
      {{"--bogus", "--help"}, Action::error},            // an error before it counts
      {{"-n", "x", "--version"}, Action::error},
      {{"--", "--help"}, Action::run},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    EXPECT_EQ(parse(c.args).action, c.action);
  }
}

TEST(Parse, RefusedCommandLinesSayWhy) {
  const std::string any = ": not a number from 0 to 18446744073709551615";
  const std::string steps = ": not N or MIN-MAX, with numbers from 0 to 1000000";
  const struct {
    Args args;
    std::string error;
  } cases[] = {
      {{"-n", "x"}, "invalid phrase count 'x'" + any},
      {{"-n", "-1"}, "invalid phrase count '-1'" + any},
      {{"-n", "+1"}, "invalid phrase count '+1'" + any},
      {{"-n", " 1"}, "invalid phrase count ' 1'" + any},
      {{"-n", "1 "}, "invalid phrase count '1 '" + any},
      {{"-n", "1.5"}, "invalid phrase count '1.5'" + any},
      {{"-n", "1e3"}, "invalid phrase count '1e3'" + any},
      {{"-n", "0x10"}, "invalid phrase count '0x10'" + any},
      {{"-n", "18446744073709551616"}, "invalid phrase count '18446744073709551616'" + any},
      {{"--count="}, "invalid phrase count ''" + any},
      {{"-n", ""}, "invalid phrase count ''" + any},
      {{"-n", "--"}, "invalid phrase count '--'" + any},  // a required value is taken as is
      {{"--steps", "x"}, "invalid step count 'x'" + steps},
      {{"--steps", ""}, "invalid step count ''" + steps},
      {{"--steps", "5-"}, "invalid step count '5-'" + steps},
      {{"--steps", "-5"}, "invalid step count '-5'" + steps},
      {{"--steps", "5-x"}, "invalid step count '5-x'" + steps},
      {{"--steps", "1-2-3"}, "invalid step count '1-2-3'" + steps},
      {{"--steps", "1000001"}, "invalid step count '1000001'" + steps},
      {{"--steps", "0-1000001"}, "invalid step count '0-1000001'" + steps},
      {{"--steps", "10-5"}, "invalid step count '10-5': MIN is greater than MAX"},
      {{"--steps=1-0"}, "invalid step count '1-0': MIN is greater than MAX"},
      {{"-s", "-1"}, "invalid seed '-1'" + any},
      {{"--seed", "18446744073709551616"}, "invalid seed '18446744073709551616'" + any},
      {{"--seed=abc"}, "invalid seed 'abc'" + any},
      {{"--tries", "0"},
       "invalid number of tries '0': not a number from 1 to 18446744073709551615"},
      {{"--tries", "many"},
       "invalid number of tries 'many': not a number from 1 to 18446744073709551615"},
      {{"--max-copy", "1000001"}, "invalid --max-copy '1000001': not a number from 2 to 1000000"},
      {{"--max-copy", "x"}, "invalid --max-copy 'x': not a number from 2 to 1000000"},
      {{"-k", "0"}, "invalid order '0': not a number from 1 to 8"},
      {{"-j", "0"}, "invalid number of threads '0': not a number from 1 to 1024"},
      {{"--threads=1025"}, "invalid number of threads '1025': not a number from 1 to 1024"},
      {{"-k", "9"}, "invalid order '9': not a number from 1 to 8"},
      {{"--order=two"}, "invalid order 'two': not a number from 1 to 8"},
      {{"-w", "tab"}, "invalid word rule 'tab': not 'blank' or 'space'"},
      {{"--words="}, "invalid word rule '': not 'blank' or 'space'"},
      {{"--words", "Blank"}, "invalid word rule 'Blank': not 'blank' or 'space'"},
      {{"-w", "space", "--load", "a.chain"},
       "--words cannot change the word rule of a saved chain"},
      {{"--encoding=utf8"},
       "invalid encoding 'utf8': not 'auto', 'utf-8', 'utf-16', 'cp1251', 'koi8-r' or 'cp866'"},
      {{"--encoding="},
       "invalid encoding '': not 'auto', 'utf-8', 'utf-16', 'cp1251', 'koi8-r' or 'cp866'"},
      {{"--load", "a.chain", "--encoding=auto"}, "--encoding reads text files, not a saved chain"},
      {{"--save="}, "--save needs a file"},
      {{"--save", "-", "book"},
       "--save - writes the chain to standard output, where phrases go: add -n 0"},
      {{"--load", ""}, "--load needs a file"},
      {{"--load", "a.chain", "book"}, "--load reads a saved chain, not the text files 'book'"},
      {{"--load", "a.chain", "-", "b"},
       "--load reads a saved chain, not the text files '-' and the rest"},
      {{"-k", "2", "--load", "a.chain"}, "--order cannot change the order of a saved chain"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-0x"}, "invalid option -- 'x'"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--count-x"}, "unrecognized option '--count-x'"},
      {{"--bogus=1"}, "unrecognized option '--bogus'"},
      {{"--s", "1"},
       "option '--s' is ambiguous; possibilities: '--steps' '--seed' '--start' '--sentences' "
       "'--save'"},
      {{"-n"}, "option requires an argument -- 'n'"},
      {{"-0s"}, "option requires an argument -- 's'"},
      {{"--count"}, "option '--count' requires an argument"},
      {{"--co"}, "option '--count' requires an argument"},
      {{"--null=1"}, "option '--null' doesn't allow an argument"},
      {{"--help=1"}, "option '--help' doesn't allow an argument"},
      // A value or a name that would break the line or reach a terminal as
      // an escape is quoted as a shell reads it back.
      {{"-n", "1\n2"}, "invalid phrase count '1'$'\\n''2'" + any},
      {{"-k", "\x1b[31m"}, "invalid order $'\\033''[31m': not a number from 1 to 8"},
      {{"--words=\xff"}, "invalid word rule $'\\377': not 'blank' or 'space'"},
      {{"--bogus\nx"}, "unrecognized option '--bogus'$'\\n''x'"},
      {{"-\x01"}, "invalid option -- $'\\001'"},
      {{"--load", "a.chain", "b\tc"},
       "--load reads a saved chain, not the text files 'b'$'\\t''c'"},
      {{"file", "-n", "2", "--steps", "9-8", "-x"},
       "invalid step count '9-8': MIN is greater than MAX"},  // the first error counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Command command = parse(c.args);
    EXPECT_EQ(command.action, Action::error);
    EXPECT_EQ(command.error, c.error);
  }
}

TEST(Parse, HelpNamesEveryOptionAndVersionTheProgram) {
  const std::string help = help_text();
  EXPECT_THAT(help, testing::StartsWith("Usage: zorvend-say [OPTION]... [FILE]...\n"));
  for (const char* option :
       {"-n, --count=N", "-0, --null", "--steps=N", "--steps=MIN-MAX", "-s, --seed=S", "--tries=T",
        "-k, --order=K", "-j, --threads=N", "-w, --words=RULE", "--encoding=ENC", "--start=WORDS",
        "--through=WORD", "--sentences", "--save=FILE", "-f, --force", "--load=FILE",
        "--print-seed", "-h, --help", "--version"}) {
    EXPECT_THAT(help, testing::HasSubstr(option));
  }
  EXPECT_THAT(version_text(), testing::StartsWith("zorvend-say (zorvend) "));
}

}  // namespace
}  // namespace zorvend::cli
