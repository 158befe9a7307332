// Writes one of the benchmark texts to a file, for programs that read their
// text from files (scripts/bench-cli).
//
//   write_text mixed /tmp/mixed.txt             the 100 MB mixed text
//   write_text zipf /tmp/zipf.txt 27000000      a Zipf text of 27 million words

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/corpus.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "zipf")) {
    std::fprintf(stderr,
                 "usage: write_text sample|russian|english|mixed|zipf|ring FILE\n"
                 "       write_text zipf FILE WORDS\n");
    return 2;
  }
  try {
    const std::string text =
        argc == 4 ? corpus::zipf(std::strtoull(argv[3], nullptr, 10)) : corpus::by_name(argv[1]);
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "write_text: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_text: %s\n", e.what());
    return 1;
  }
}
