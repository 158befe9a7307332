#include "chain/file/format.h"

#include "chain/errors.h"
#include "chain/numbers.h"

namespace zorvend::file {
namespace {

[[noreturn]] void refuse(const char* why) { throw BadChainFile(why); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The fewest word bytes that `entries` distinct runs of `order` words can
// take, each run's words joined by single spaces and holding no space: words
// of no byte (space rule) or of one (blank rule) at least, over at most 255
// other bytes.
std::uint64_t fewest_word_bytes(std::uint64_t entries, std::uint64_t order, WordRule rule) {
  const std::uint64_t least = rule == WordRule::blank ? order : 0;  // bytes in words, at least
  std::uint64_t left = entries, bytes = 0;
  for (std::uint64_t extra = 0; left > 0; ++extra) {
    // The runs whose words hold least + extra bytes: the ways to share the
    // extra bytes among `order` words, C(order - 1 + extra, extra), times
    // 255 choices of each byte; counted only until they are enough.
    std::uint64_t runs = 1;
    for (std::uint64_t i = 1; i <= extra && runs < left; ++i) {
      runs = runs > UINT64_MAX / (order - 1 + i) ? UINT64_MAX : runs * (order - 1 + i) / i;
    }
    for (std::uint64_t i = 0; i < least + extra && runs < left; ++i)
      runs = saturating_mul(runs, 255);
    const std::uint64_t taken = std::min(runs, left);
    bytes = saturating_add(bytes, saturating_mul(taken, least + extra + order - 1));
    left -= taken;
  }
  return bytes;
}

}  // namespace

void check_header(const Header& header, std::optional<std::uint64_t> left) {
  const std::uint64_t entries = header.entries, successors = header.successors,
                      word_bytes = header.word_bytes, sections = header.sections;
  if (header.order == 0) refuse("unsound: order 0");
  if (header.rule > static_cast<std::uint8_t>(WordRule::blank)) {
    refuse("a word rule this program does not know");
  }
  if (header.by_hand > 1 || header.zero != 0) refuse("damaged: unknown marks in its header");
  const auto rule = static_cast<WordRule>(header.rule);

  if (entries > detail::kMaxIndex || successors > detail::kMaxIndex) {
    refuse("its sizes go past its end: cut short or damaged");
  }
  const std::uint64_t arrays = array_bytes(entries, successors);
  if (left) {
    const std::uint64_t room = *left < kSumBytes ? 0 : *left - kSumBytes;
    if (*left < kSumBytes || word_bytes > room || arrays > room - word_bytes ||
        saturating_mul(sections, kSectionHead) > room - word_bytes - arrays) {
      refuse("its sizes go past its end: cut short or damaged");
    }
  }
  if (header.by_hand == 0) {
    if (entries == 0 && header.order == 1 && rule == WordRule::space) {
      refuse("unsound: no entries, which no text gives");
    }
    if (successors + 1 < entries) refuse("unsound: fewer successors than its entries need");
    if (word_bytes < fewest_word_bytes(entries, header.order, rule)) {
      refuse("unsound: too few word bytes for its distinct entries");
    }
  }
  if (left && sections == 0 && arrays + word_bytes + kSumBytes != *left) {
    refuse("its sizes do not fill it: damaged");
  }
}

}  // namespace zorvend::file
