// The texts the benchmarks and the peak-memory runs build chains from. Every
// text is the same on every run and machine: real ones are read from the
// fortune packages in file-name order, shuffled ones use a fixed seed.

#ifndef ZORVEND_BENCH_CORPUS_H_
#define ZORVEND_BENCH_CORPUS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corpus {

// Russian text: the files of the fortunes-ru package, concatenated (about 3.5 MB).
std::string russian();

// English text: the files of the fortunes package, concatenated (about 2.6 MB).
std::string english();

// The Russian and English lines together, shuffled again for each round,
// until the text holds at least `bytes` bytes; ends at a line end.
std::string mixed(std::size_t bytes = 100'000'000);

// `words` short lower-case words drawn from `ranks` by a Zipf law (rank k
// with weight 1/k), one space between them. The default gives about a
// million distinct words.
std::string zipf(std::size_t words = 10'000'000, std::size_t ranks = 1'750'000);

// `words` distinct words in a ring, the first one again at the end: a chain
// with as many entries as the Zipf one, each with a single successor.
std::string ring(std::size_t words = 1'000'000);

// `bytes` spaces: one entry, the empty word, followed by itself.
std::string spaces(std::size_t bytes = 100'000'000);

// Every word of one, two and three bytes other than the space, each once,
// shortest first and in byte order, one space between them: 16.6 million
// distinct words in 66.5 MB.
std::string short_words();

// The text of `name`: "sample", "russian", "english", "mixed", "zipf", "ring",
// "spaces" or "short"; "mixed1g" and "mixed2g" are the mixed text of 1 and
// 2 GiB.
// Throws std::invalid_argument for any other name.
std::string by_name(std::string_view name);

// The number of words `text` cuts into (spaces + 1).
std::size_t word_count(std::string_view text);

}  // namespace corpus

#endif  // ZORVEND_BENCH_CORPUS_H_
