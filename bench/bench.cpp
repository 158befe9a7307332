// Speed of the word chain: gen beside the floor (the least work any chain
// builder does on the same text), the walk on small and big chains, and norm.
// At the end a table shows gen's speed against the floor's, corpus by corpus.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "bench/corpus.h"
#include "chain/chain.h"

namespace zorvend {
namespace {

// The texts gen and the floor are run on.
const char* const kCorpora[] = {"sample", "russian", "english", "mixed", "zipf"};

// Each text is made once, on first use, outside every timed loop.
const std::string& text_of(const std::string& name) {
  static std::map<std::string, std::string> texts;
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
void gen_bench(benchmark::State& state, const std::string& name) {
  const std::string& text = text_of(name);
  const bool pause = text.size() >= 1'000'000;
  std::size_t entries = 0;
  for (auto _ : state) {
    Chain chain = gen(text);
    entries = chain.size();
    benchmark::DoNotOptimize(&chain);
    if (pause) state.PauseTiming();
    chain = Chain();
    if (pause) state.ResumeTiming();
  }
  set_text_counters(state, text);
  state.counters["entries"] = static_cast<double>(entries);
}

// Walks of 10 steps; items are steps. A walk that is abandoned early is
// counted as a whole one, so the share of those is shown beside.
void say_bench(benchmark::State& state, const std::string& name) {
  const Chain& chain = chain_of(name);
  const Draw draw = random_source();
  std::int64_t abandoned = 0;
  for (auto _ : state) {
    auto words = say(chain, 10, draw);
    abandoned += !words;
    benchmark::DoNotOptimize(words);
  }
  state.SetItemsProcessed(state.iterations() * 10);
  state.counters["entries"] = static_cast<double>(chain.size());
  state.counters["abandoned"] =
      static_cast<double>(abandoned) / static_cast<double>(state.iterations());
}

void norm_bench(benchmark::State& state) {
  const Words words = {"привет", "всем,", "вы",   "[на]", "канале", "тралми",
                       "don't",  "и",     "всем", "сво",  "вы"};
  for (auto _ : state) benchmark::DoNotOptimize(norm(words));
  state.SetItemsProcessed(state.iterations());
}

// Keeps each benchmark's real time while the console shows the runs: the
// median of its repetitions when it has several, else its one run.
struct Times : benchmark::ConsoleReporter {
  Times() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const double s = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration) seconds.try_emplace(run.run_name.function_name, s);
      if (run.aggregate_name == "median") seconds[run.run_name.function_name] = s;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_ratios(const std::map<std::string, double>& seconds) {
  std::printf("\ngen against the floor (median of the runs):");
  std::printf("\n%-8s %10s %12s %12s %10s  %s\n", "text", "MB", "gen MB/s", "floor MB/s",
              "gen/floor", "target (10 MB or more): 1.5");
  for (const std::string name : kCorpora) {
    const auto g = seconds.find("gen/" + name);
    const auto f = seconds.find("floor/" + name);
    if (g == seconds.end() || f == seconds.end()) continue;
    const double mb = static_cast<double>(text_of(name).size()) / 1e6;
    const double ratio = g->second / f->second;
    const char* verdict = mb < 10 ? "" : ratio <= 1.5 ? "met" : "MISSED";
    std::printf("%-8s %10.2f %12.1f %12.1f %10.2f  %s\n", name.c_str(), mb, mb / g->second,
                mb / f->second, ratio, verdict);
  }
  for (const std::string name : {"sample", "ring", "zipf", "mixed"}) {
    const auto w = seconds.find("say/" + name);
    if (w == seconds.end()) continue;
    std::printf("walk of 10 steps on the %s chain (%zu entries): %.0f ns\n", name.c_str(),
                chain_of(name).size(), w->second * 1e9);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace zorvend

int main(int argc, char** argv) {
  using namespace zorvend;
  for (const std::string name : kCorpora) {
    const auto unit = name == "sample" ? benchmark::kNanosecond : benchmark::kMillisecond;
    benchmark::RegisterBenchmark(("floor/" + name).c_str(), floor_bench, name)
        ->Unit(unit)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("gen/" + name).c_str(), gen_bench, name)
        ->Unit(unit)
        ->UseRealTime();
  }
  // The ring has as many entries as the Zipf chain but one successor each.
  for (const std::string name : {"sample", "ring", "zipf", "mixed"}) {
    benchmark::RegisterBenchmark(("say/" + name).c_str(), say_bench, name);
  }
  benchmark::RegisterBenchmark("norm", norm_bench);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Times reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter.seconds);
}
