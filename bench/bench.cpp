// Speed of the word chain: gen on one thread beside its floor (the least
// work any chain builder does on the same text), gen against its number of
// threads, say beside its walk floor (the least work any walk does on the
// same chain), and norm. At the end a table shows each against its floor and
// its target. With --big first, only gen on the 1 GiB text against its
// threads, and its floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "bench/corpus.h"
#include "chain/chain.h"
#include "chain/copies.h"
#include "chain/random.h"
#include "chain/walk.h"
#include "chain/words.h"  // the cutters, inside the library

namespace zorvend {
namespace {

// The texts gen and the floor are run on.
const char* const kCorpora[] = {"sample", "russian", "english", "mixed", "zipf"};

// The texts gen is timed on against its number of threads, and the 1 GiB
// one of `--big` runs.
const char* const kCurve[] = {"mixed", "zipf"};
const char* const kBigCurve[] = {"mixed1g"};

// The goals of gen on threads: against the floor, at least this many times
// faster on 8 threads, and on every core on the 1 GiB text.
constexpr double kEightTarget = 4;
constexpr double kAllBigTarget = 6;

// The texts gen cuts by the blank rule too, beside the space rule.
const char* const kBlankCorpora[] = {"mixed", "zipf"};

// The chains say and the walk floor are run on. The ring has as many entries
// as the Zipf chain but one successor each.
const char* const kWalked[] = {"sample", "ring", "zipf", "mixed"};

// Steps of one walk; items are steps.
constexpr std::size_t kSteps = 10;

// Both walks draw from the same seeded source, so that each run walks alike.
constexpr std::uint64_t kSeed = 20240601;

// The goals: gen's time against its floor on texts of 10 MB or more, say's
// time per step against the walk floor's, and say's on the sample chain.
constexpr double kGenTarget = 1.2;
constexpr double kBlankTarget = 1.1;  // the blank rule's build against the space rule's
constexpr double kWalkTarget = 1.5;
constexpr double kSampleStepTarget = 40e-9;

// The texts made so far, by name.
std::map<std::string, std::string>& made_texts() {
  static std::map<std::string, std::string> texts;
  return texts;
}

// Each text is made once, on first use, outside every timed loop.
const std::string& text_of(const std::string& name) {
  auto& texts = made_texts();
  auto it = texts.find(name);
  if (it == texts.end()) it = texts.emplace(name, corpus::by_name(name)).first;
  return it->second;
}

const Chain& chain_of(const std::string& name) {
  static std::map<std::string, Chain> chains;
  auto it = chains.find(name);
  if (it == chains.end()) it = chains.emplace(name, gen(text_of(name))).first;
  return it->second;
}

// The floor: cut at spaces and intern each word in the map gen uses, nothing more.
std::size_t intern_words(std::string_view text) {
  boost::unordered_flat_map<std::string_view, std::uint32_t> index;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t space = text.find(' ', begin);
    const auto word = text.substr(begin, space == std::string_view::npos ? space : space - begin);
    index.try_emplace(word, static_cast<std::uint32_t>(index.size()));
    if (space == std::string_view::npos) return index.size();
    begin = space + 1;
  }
}

void set_text_counters(benchmark::State& state, std::string_view text) {
  const auto words = corpus::word_count(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
  state.counters["words"] = static_cast<double>(words);
}

void floor_bench(benchmark::State& state, const std::string& name) {
  const std::string& text = text_of(name);
  std::size_t entries = 0;
  for (auto _ : state) benchmark::DoNotOptimize(entries = intern_words(text));
  set_text_counters(state, text);
  state.counters["entries"] = static_cast<double>(entries);
}

// Releasing a big chain is left out of the time: it is its owner's work,
// done when a new text replaces it, not gen's. On small texts it is next to
// nothing and pausing the clock would cost more.
void gen_bench(benchmark::State& state, const std::string& name, WordRule rule,
               std::size_t threads) {
  const std::string& text = text_of(name);
  const bool pause = text.size() >= 1'000'000;
  std::size_t entries = 0;
  for (auto _ : state) {
    Chain chain = gen(text, 1, rule, threads);
    entries = chain.size();
    benchmark::DoNotOptimize(&chain);
    if (pause) state.PauseTiming();
    chain = Chain();
    if (pause) state.ResumeTiming();
  }
  set_text_counters(state, text);
  state.counters["entries"] = static_cast<double>(entries);
}

// The chain and the chain of the reversed text, from one cutting and interning.
void gen_reverse_bench(benchmark::State& state, const std::string& name) {
  const std::string& text = text_of(name);
  for (auto _ : state) {
    Chains chains = gen_chains(text, {.reverse = true, .threads = 1});
    benchmark::DoNotOptimize(&chains);
    state.PauseTiming();
    chains = Chains();
    state.ResumeTiming();
  }
  set_text_counters(state, text);
}

// The cutting alone, by each rule: the words and their bytes counted.
void cut_bench(benchmark::State& state, const std::string& name, WordRule rule) {
  const std::string& text = text_of(name);
  for (auto _ : state) {
    std::size_t words = 0, bytes = 0;
    detail::each_word(text, rule, [&](std::string_view w) {
      ++words;
      bytes += w.size();
    });
    benchmark::DoNotOptimize(words);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The copy index is built from the words of the texts gen is timed on, cut
// at spaces as gen cuts them; it checks runs of kCopyN + 1 words.
const char* const kIndexed[] = {"mixed", "zipf"};
constexpr std::size_t kCopyN = 4;

// The index from the text, cut on the threads gen would use.
void copy_index_bench(benchmark::State& state, const std::string& name) {
  const std::string& text = text_of(name);
  CopyIndex index;
  for (auto _ : state) index = copy_index(text, WordRule::space, kCopyN);
  const auto keys = index.keys();
  const auto bytes = index.bytes().size();
  set_text_counters(state, text);
  state.counters["runs"] = static_cast<double>(keys);
  state.counters["B/word"] =
      static_cast<double>(bytes) / static_cast<double>(corpus::word_count(text));
  state.counters["B/run"] = static_cast<double>(bytes) / static_cast<double>(keys);
}

// The check of phrases the chain of the text walks (kSteps steps, so
// kSteps + 1 words); items are phrases. Shown beside: the share taken for
// copies, true ones and false positives together.
void copy_check_bench(benchmark::State& state, const std::string& name) {
  static std::map<std::string, CopyIndex> indexes;
  if (!indexes.contains(name))
    indexes.emplace(name, CopyIndex(detail::split(text_of(name)), kCopyN));
  const CopyIndex& index = indexes.at(name);
  const Draw draw = seeded_source(kSeed);
  std::vector<Words> phrases;
  while (phrases.size() < 4096) {
    if (auto words = say(chain_of(name), kSteps, draw)) phrases.push_back(std::move(*words));
  }
  std::size_t i = 0;
  std::int64_t taken = 0;
  for (auto _ : state) {
    const bool copies = index.copies(phrases[i++ % phrases.size()]);
    taken += copies;
    benchmark::DoNotOptimize(copies);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["copies"] = static_cast<double>(taken) / static_cast<double>(state.iterations());
}

// Each entry's exact percentage total: the sum of its successors' percentages.
std::vector<std::uint32_t> totals_of(const Chain& chain) {
  std::vector<std::uint32_t> totals;
  totals.reserve(chain.size());
  for (const ChainPart part : chain) {
    std::uint32_t total = 0;
    for (const Successor s : part.successors) total += static_cast<std::uint32_t>(s.prob);
    totals.push_back(total);
  }
  return totals;
}

// The walk floor: a plain walk of `length` steps over `chain` that knows each
// entry's total (`totals`) and draws once per step, r in [0, total), then goes
// to the first successor whose running sum of percentages exceeds r. Like
// say, it starts at an entry drawn uniformly, returns the visited words, and
// returns nothing at an entry it cannot leave (total 0).
std::optional<Words> walk_floor(const Chain& chain, const std::vector<std::uint32_t>& totals,
                                std::size_t length, const Draw& draw) {
  Words words;
  words.reserve(length + 1);
  std::size_t e = draw(0, chain.size() - 1);
  ChainPart part = chain[e];
  words.push_back(part._word);
  for (std::size_t step = 0; step < length; ++step) {
    if (totals[e] == 0) return std::nullopt;
    const std::size_t r = draw(0, totals[e] - 1);
    std::size_t j = 0;
    auto sum = static_cast<std::size_t>(part.successors[0].prob);
    while (sum <= r) sum += static_cast<std::size_t>(part.successors[++j].prob);
    e = part.successors[j].entry;
    part = chain[e];
    words.push_back(part._word);
  }
  return words;
}

// Walks of kSteps steps; items are steps. An abandoned walk (one that reaches
// an entry it cannot leave, whose percentages all round to 0) is counted as a
// whole one, so the share of those is shown beside.
void set_walk_counters(benchmark::State& state, const Chain& chain, std::int64_t abandoned) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSteps));
  state.counters["entries"] = static_cast<double>(chain.size());
  state.counters["abandoned"] =
      static_cast<double>(abandoned) / static_cast<double>(state.iterations());
}

void say_bench(benchmark::State& state, const std::string& name) {
  const Chain& chain = chain_of(name);
  const Draw draw = seeded_source(kSeed);
  std::int64_t abandoned = 0;
  for (auto _ : state) {
    auto words = say(chain, kSteps, draw);
    abandoned += !words;
    benchmark::DoNotOptimize(words);
  }
  set_walk_counters(state, chain, abandoned);
}

void walk_floor_bench(benchmark::State& state, const std::string& name) {
  const Chain& chain = chain_of(name);
  const std::vector<std::uint32_t> totals = totals_of(chain);
  const Draw draw = seeded_source(kSeed);
  std::int64_t abandoned = 0;
  for (auto _ : state) {
    auto words = walk_floor(chain, totals, kSteps, draw);
    abandoned += !words;
    benchmark::DoNotOptimize(words);
  }
  set_walk_counters(state, chain, abandoned);
}

void norm_bench(benchmark::State& state) {
  const Words words = {"привет", "всем,", "вы",   "[на]", "канале", "тралми",
                       "don't",  "и",     "всем", "сво",  "вы"};
  for (auto _ : state) benchmark::DoNotOptimize(norm(words));
  state.SetItemsProcessed(state.iterations());
}

// The numbers of threads of the curve: 1, 2, 4, 8 and every core.
std::vector<std::size_t> curve_threads() {
  std::vector<std::size_t> threads{1, 2, 4, 8};
  if (default_threads() != 8) threads.push_back(default_threads());
  return threads;
}

std::string curve_name(const std::string& name, std::size_t threads) {
  return "gen_threads/" + name + "/" + std::to_string(threads);
}

// Keeps each benchmark's real time and share of abandoned walks while the
// console shows the runs: the median of its repetitions when it has several,
// else its one run.
struct Times : benchmark::ConsoleReporter {
  Times() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> seconds;
  std::map<std::string, double> abandoned;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      const double s = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto a = run.counters.find("abandoned");
      const bool first = run.run_type == Run::RT_Iteration && !seconds.contains(name);
      if (first || run.aggregate_name == "median") {
        seconds[name] = s;
        if (a != run.counters.end()) abandoned[name] = a->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void print_figures(const Times& times) {
  const auto& seconds = times.seconds;
  std::printf("\nFigures (medians of the runs)\n");
  std::printf("\ngen against the floor:\n%-8s %8s %10s %11s %10s  %s\n", "text", "MB", "gen MB/s",
              "floor MB/s", "gen/floor", "target (10 MB or more)");
  for (const std::string name : kCorpora) {
    const auto g = seconds.find("gen/" + name);
    const auto f = seconds.find("floor/" + name);
    if (g == seconds.end() || f == seconds.end()) continue;
    const double mb = static_cast<double>(text_of(name).size()) / 1e6;
    const double ratio = g->second / f->second;
    std::printf("%-8s %8.2f %10.1f %11.1f %10.2f", name.c_str(), mb, mb / g->second, mb / f->second,
                ratio);
    if (mb >= 10) std::printf("  <= %.1f %s", kGenTarget, verdict(ratio <= kGenTarget));
    std::printf("\n");
  }

  std::printf("\ngen against its number of threads (all: %zu), times the floor's speed:\n",
              default_threads());
  std::printf("%-8s %8s %9s", "text", "MB", "floor s");
  for (const std::size_t t : curve_threads()) std::printf(" %8zu", t);
  std::printf("   target\n");
  for (const auto& [name, text] : made_texts()) {
    const auto f = seconds.find("floor/" + name);
    if (f == seconds.end() || !seconds.contains(curve_name(name, 1))) continue;
    std::printf("%-8s %8.1f %9.3f", name.c_str(), static_cast<double>(text.size()) / 1e6,
                f->second);
    for (const std::size_t t : curve_threads()) {
      const auto g = seconds.find(curve_name(name, t));
      std::printf(" %7.3fs", g == seconds.end() ? 0.0 : g->second);
    }
    std::printf("\n%-8s %8s %9s", "", "", "x floor");
    for (const std::size_t t : curve_threads()) {
      const auto g = seconds.find(curve_name(name, t));
      std::printf(" %7.2fx", g == seconds.end() ? 0.0 : f->second / g->second);
    }
    const auto eight = seconds.find(curve_name(name, 8));
    if (eight != seconds.end()) {
      const double x = f->second / eight->second;
      std::printf("   8 threads >= %.0fx %s", kEightTarget, verdict(x >= kEightTarget));
    }
    if (name == "mixed1g") {
      const double x = f->second / seconds.at(curve_name(name, default_threads()));
      std::printf(", all >= %.0fx %s", kAllBigTarget, verdict(x >= kAllBigTarget));
    }
    std::printf("\n");
  }

  std::printf(
      "\ngen cutting at white space against gen cutting at spaces:\n%-8s %9s %9s %12s  %s\n",
      "text", "blank ms", "space ms", "blank/space", "target");
  for (const std::string name : kBlankCorpora) {
    const auto b = seconds.find("gen_blank/" + name);
    const auto g = seconds.find("gen/" + name);
    if (b == seconds.end() || g == seconds.end()) continue;
    const double ratio = b->second / g->second;
    std::printf("%-8s %9.1f %9.1f %12.2f  <= %.1f %s\n", name.c_str(), b->second * 1e3,
                g->second * 1e3, ratio, kBlankTarget, verdict(ratio <= kBlankTarget));
  }

  std::printf("\nthe chain and the reversed one against the chain alone (blank rule):\n");
  std::printf("%-8s %9s %9s %9s\n", "text", "both ms", "one ms", "both/one");
  for (const std::string name : kBlankCorpora) {
    const auto r = seconds.find("gen_reverse/" + name);
    const auto b = seconds.find("gen_blank/" + name);
    if (r == seconds.end() || b == seconds.end()) continue;
    std::printf("%-8s %9.1f %9.1f %9.2f\n", name.c_str(), r->second * 1e3, b->second * 1e3,
                r->second / b->second);
  }

  std::printf("\nsay against the walk floor, time per step (walks of %zu steps):\n", kSteps);
  std::printf("%-8s %8s %8s %9s %10s %13s  %s\n", "chain", "entries", "say ns", "floor ns",
              "say/floor", "abandoned", "target");
  for (const std::string name : kWalked) {
    const auto w = seconds.find("say/" + name);
    const auto f = seconds.find("walk_floor/" + name);
    if (w == seconds.end() || f == seconds.end()) continue;
    const double say_step = w->second / kSteps, floor_step = f->second / kSteps;
    const double ratio = say_step / floor_step;
    std::printf("%-8s %8zu %8.1f %9.1f %10.2f %6.2f%%/%.2f%%", name.c_str(), chain_of(name).size(),
                say_step * 1e9, floor_step * 1e9, ratio, 100 * times.abandoned.at("say/" + name),
                100 * times.abandoned.at("walk_floor/" + name));
    if (name != "ring") std::printf("  <= %.1f %s", kWalkTarget, verdict(ratio <= kWalkTarget));
    if (name == "sample") {
      std::printf(", say <= %.0f ns %s", kSampleStepTarget * 1e9,
                  verdict(say_step <= kSampleStepTarget));
    }
    std::printf("\n");
  }

  std::printf("\ncopy index of runs of %zu words, built from the text, beside gen:\n", kCopyN + 1);
  std::printf("%-8s %11s %10s %9s %11s %10s %9s\n", "text", "words", "index ms", "gen ms",
              "index/gen", "B/word", "check ns");
  for (const std::string name : kIndexed) {
    const auto b = seconds.find("copy_index/" + name);
    const auto g = seconds.find("gen/" + name);
    const auto c = seconds.find("copy_check/" + name);
    if (b == seconds.end()) continue;
    const std::string& text = text_of(name);
    const double words = static_cast<double>(corpus::word_count(text));
    const double bytes = static_cast<double>(CopyIndex(detail::split(text), kCopyN).bytes().size());
    std::printf("%-8s %11.0f %10.1f", name.c_str(), words, b->second * 1e3);
    if (g != seconds.end()) {
      std::printf(" %9.1f %11.2f", g->second * 1e3, b->second / g->second);
    } else {
      std::printf(" %9s %11s", "-", "-");
    }
    std::printf(" %10.3f", bytes / words);
    if (c != seconds.end()) std::printf(" %9.1f", c->second * 1e9);
    std::printf("  B/word <= 1.5 %s\n", verdict(bytes / words <= 1.5));
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace zorvend

int main(int argc, char** argv) {
  using namespace zorvend;
  // --big: only gen on the 1 GiB text against its threads, and its floor.
  const bool big = argc > 1 && std::string(argv[1]) == "--big";
  if (big) {
    std::copy(argv + 2, argv + argc + 1, argv + 1);
    --argc;
    for (const std::string name : kBigCurve) {
      benchmark::RegisterBenchmark(("floor/" + name).c_str(), floor_bench, name)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  const std::vector<std::string> curve =
      big ? std::vector<std::string>(std::begin(kBigCurve), std::end(kBigCurve))
          : std::vector<std::string>(std::begin(kCurve), std::end(kCurve));
  const std::vector<std::string> corpora =
      big ? std::vector<std::string>()
          : std::vector<std::string>(std::begin(kCorpora), std::end(kCorpora));
  for (const std::string& name : curve) {
    for (const std::size_t threads : curve_threads()) {
      benchmark::RegisterBenchmark(curve_name(name, threads).c_str(), gen_bench, name,
                                   WordRule::space, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  for (const std::string& name : corpora) {
    const auto unit = name == "sample" ? benchmark::kNanosecond : benchmark::kMillisecond;
    benchmark::RegisterBenchmark(("floor/" + name).c_str(), floor_bench, name)
        ->Unit(unit)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("gen/" + name).c_str(), gen_bench, name, WordRule::space, 1)
        ->Unit(unit)
        ->UseRealTime();
  }
  if (!big) {
    for (const std::string name : kBlankCorpora) {
      benchmark::RegisterBenchmark(("gen_blank/" + name).c_str(), gen_bench, name, WordRule::blank,
                                   1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("gen_reverse/" + name).c_str(), gen_reverse_bench, name)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("cut_space/" + name).c_str(), cut_bench, name, WordRule::space)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("cut_blank/" + name).c_str(), cut_bench, name, WordRule::blank)
          ->Unit(benchmark::kMillisecond);
    }
    for (const std::string name : kWalked) {
      benchmark::RegisterBenchmark(("say/" + name).c_str(), say_bench, name);
      benchmark::RegisterBenchmark(("walk_floor/" + name).c_str(), walk_floor_bench, name);
    }
    benchmark::RegisterBenchmark("norm", norm_bench);
  }
  for (const std::string& name :
       big ? std::vector<std::string>()
           : std::vector<std::string>(std::begin(kIndexed), std::end(kIndexed))) {
    benchmark::RegisterBenchmark(("copy_index/" + name).c_str(), copy_index_bench, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("copy_check/" + name).c_str(), copy_check_bench, name);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Times reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_figures(reporter);
}
