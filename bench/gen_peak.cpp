// Builds the chain of one text and exits, so that `/usr/bin/time -v` shows the
// peak memory of reading a text and building its chain.
//
//   gen_peak FILE          the text of FILE
//   gen_peak --mixed|--zipf|--russian|--english   a benchmark text, made in memory

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "bench/corpus.h"
#include "chain/chain.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_peak FILE | --mixed | --zipf | --russian | --english\n");
    return 2;
  }
  const std::string_view arg = argv[1];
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
  const zorvend::Chain chain = zorvend::gen(text);
  std::printf("bytes %zu words %zu entries %zu\n", text.size(), corpus::word_count(text),
              chain.size());
}
