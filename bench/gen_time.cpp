// Times `gen` alone on the text of a file, read beforehand and cut by the
// blank rule as zorvend-say cuts it: the floor that zorvend-say's reading,
// building and one phrase are measured against; or
// the loading of a saved chain file, in the same way.
//
//   gen_time FILE [RUNS]          prints the median of RUNS (default 5) in seconds
//   gen_time --load FILE [RUNS]   the same for load_chain(FILE)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chain/chain.h"
#include "chain/file.h"

int main(int argc, char** argv) {
  const bool load = argc > 1 && std::string(argv[1]) == "--load";
  if (load) {
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: gen_time [--load] FILE [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gen_time: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text =
      load ? std::string() : std::string(std::istreambuf_iterator<char>(in), {});
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const zorvend::Chain chain =
        load ? zorvend::load_chain(argv[1]) : zorvend::gen(text, 1, zorvend::WordRule::blank);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (chain.empty()) return 1;  // keeps the build from being dropped
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.3f\n", seconds[seconds.size() / 2]);
}
