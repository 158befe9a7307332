// Builds the chain of one text and exits, so that `/usr/bin/time -v` shows the
// peak memory of reading a text and building its chain. Prints the text's
// size, the chain's, and the memory the chain keeps resident once the text
// is freed.
//
//   gen_peak FILE          the text of FILE
//   gen_peak --NAME        a benchmark text made in memory (see corpus::by_name)
//   gen_peak ... THREADS   built on THREADS threads (default 1; 0: every core)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <malloc.h>

#include "bench/app/memory.h"
#include "bench/corpus.h"
#include "chain/chain.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: gen_peak FILE | --NAME [THREADS]\n");
    return 2;
  }
  const std::size_t threads = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::string_view arg = argv[1];
  const long before = memory_now().rss_kib;
  std::string text;
  if (arg.starts_with("--")) {
    text = corpus::by_name(arg.substr(2));
  } else {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "gen_peak: cannot read %s\n", argv[1]);
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const zorvend::Chain chain = zorvend::gen(text, 1, threads);
  std::size_t successors = 0;
  for (const zorvend::ChainPart part : chain) successors += part.successors.size();
  const std::size_t bytes = text.size(), words = corpus::word_count(text);
  std::string().swap(text);
  malloc_trim(0);
  std::printf("bytes %zu words %zu entries %zu successors %zu chain_kib %ld\n", bytes, words,
              chain.size(), successors, memory_now().rss_kib - before);
}
