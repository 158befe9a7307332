// Speed of reading a text file's encoding, on the Russian text: detect and
// is_utf8 on it in UTF-8 (what --encoding=auto and a drop on the window check
// before taking it as it stands), detect and decode on it in cp1251, beside
// a pass that counts the bytes below 0x20, the least any look at every byte
// costs. Bytes per second are the input's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/corpus.h"
#include "chain/text/encoding.h"
#include "tests/support/encodings.h"

namespace zorvend {
namespace {

const std::string& text_in(Encoding e) {
  static const std::string utf8 = corpus::russian();
  static const std::string cp1251 = test::encoded(utf8, Encoding::cp1251);
  return e == Encoding::cp1251 ? cp1251 : utf8;
}

template <typename Run>
void each_time(benchmark::State& state, Encoding e, Run run) {
  const std::string& text = text_in(e);
  for (auto _ : state) benchmark::DoNotOptimize(run(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void floor(benchmark::State& state) {
  each_time(state, Encoding::utf8, [](const std::string& text) {
    std::uint64_t n = 0;
    for (const char c : text) n += static_cast<unsigned char>(c) < 0x20;
    return n;
  });
}
BENCHMARK(floor);

void is_utf8_of_utf8(benchmark::State& state) {
  each_time(state, Encoding::utf8, [](const std::string& text) { return is_utf8(text); });
}
BENCHMARK(is_utf8_of_utf8);

void detect_utf8(benchmark::State& state) {
  each_time(state, Encoding::utf8, [](const std::string& text) { return detect(text); });
}
BENCHMARK(detect_utf8);

void detect_cp1251(benchmark::State& state) {
  each_time(state, Encoding::cp1251, [](const std::string& text) { return detect(text); });
}
BENCHMARK(detect_cp1251);

void decode_cp1251(benchmark::State& state) {
  each_time(state, Encoding::cp1251,
            [](const std::string& text) { return decode(text, Encoding::cp1251).size(); });
}
BENCHMARK(decode_cp1251);

}  // namespace
}  // namespace zorvend

BENCHMARK_MAIN();
