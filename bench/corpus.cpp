#include "bench/corpus.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "chain/chain.h"

namespace corpus {
namespace {

namespace fs = std::filesystem;

// The plain fortune files of `dir`: the .dat index files and the .u8 links
// are left out, so each text is read once.
std::string fortunes(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const auto ext = entry.path().extension();
    if (entry.is_symlink() || !entry.is_regular_file() || ext == ".dat" || ext == ".u8") continue;
    files.push_back(entry.path());
  }
  if (error || files.empty()) {
    throw std::runtime_error("no fortune files in " + dir.string() + "; run scripts/setup");
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// The lines of `text` without their line ends.
void add_lines(std::string_view text, std::vector<std::string_view>& lines) {
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// A draw from 0 to `n` - 1 from the engine's raw output, whose sequence the
// standard fixes (the standard distributions' sequences differ by library).
std::size_t below(std::mt19937_64& engine, std::size_t n) { return engine() % n; }

// Bijective base 26: 0 is "a", 25 "z", 26 "aa"; frequent ranks get short words.
void append_word(std::string& text, std::size_t rank) {
  char letters[16];
  std::size_t size = 0;
  for (std::size_t k = rank + 1; k > 0; k = (k - 1) / 26)
    letters[size++] = char('a' + (k - 1) % 26);
  while (size > 0) text += letters[--size];
}

}  // namespace

std::string russian() { return fortunes("/usr/share/games/fortunes/ru"); }

std::string english() { return fortunes("/usr/share/games/fortunes"); }

std::string mixed(std::size_t bytes) {
  const std::string ru = russian();
  const std::string en = english();
  std::vector<std::string_view> lines;
  add_lines(ru, lines);
  add_lines(en, lines);
  std::mt19937_64 engine(20240601);
  std::string text;
  text.reserve(bytes + 4096);
  while (text.size() < bytes) {
    for (std::size_t i = lines.size() - 1; i > 0; --i)
      std::swap(lines[i], lines[below(engine, i + 1)]);
    for (const auto line : lines) {
      text.append(line);
      text += '\n';
      if (text.size() >= bytes) break;
    }
  }
  text.shrink_to_fit();
  return text;
}

std::string zipf(std::size_t words, std::size_t ranks) {
  std::vector<double> cumulative(ranks);
  double sum = 0;
  for (std::size_t k = 0; k < ranks; ++k) cumulative[k] = sum += 1.0 / static_cast<double>(k + 1);
  std::mt19937_64 engine(19491949);
  std::string text;
  text.reserve(words * 6);
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    // A uniform double in [0, sum) from the top 53 bits of one engine output.
    const double u = static_cast<double>(engine() >> 11) * 0x1p-53 * sum;
    const auto rank = static_cast<std::size_t>(
        std::upper_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin());
    append_word(text, std::min(rank, ranks - 1));
  }
  text.shrink_to_fit();
  return text;
}

std::string ring(std::size_t words) {
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    append_word(text, i);
    text += ' ';
  }
  append_word(text, 0);
  return text;
}

std::string spaces(std::size_t bytes) { return std::string(bytes, ' '); }

std::string short_words() {
  std::string text;
  text.reserve(66'521'084);
  for (int length = 1; length <= 3; ++length) {
    const int end = length == 1 ? 255 : length == 2 ? 255 * 255 : 255 * 255 * 255;
    for (int n = 0; n < end; ++n) {
      if (!text.empty()) text += ' ';
      // Digits of n in base 255, most significant first, over the bytes other than ' '.
      for (int k = length - 1, v = n; k >= 0; --k) {
        int digit = v;
        for (int j = 0; j < k; ++j) digit /= 255;
        digit %= 255;
        text += static_cast<char>(digit < ' ' ? digit : digit + 1);
      }
    }
  }
  return text;
}

std::string by_name(std::string_view name) {
  if (name == "sample") return std::string(zorvend::kSampleText);
  if (name == "russian") return russian();
  if (name == "english") return english();
  if (name == "mixed") return mixed();
  if (name == "mixed1g") return mixed(std::size_t{1} << 30);
  if (name == "mixed2g") return mixed(std::size_t{2} << 30);
  if (name == "zipf") return zipf();
  if (name == "ring") return ring();
  if (name == "spaces") return spaces();
  if (name == "short") return short_words();
  throw std::invalid_argument("unknown text: " + std::string(name));
}

std::size_t word_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
}

}  // namespace corpus
