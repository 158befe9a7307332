// The pick tables of a loaded chain (as Chain::derive makes them), made on
// the load's threads.

#include <stdexcept>
#include <vector>

#include "chain/access.h"
#include "chain/file/chain_file.h"

namespace zorvend {

// Makes `c`'s pick tables, as Chain::derive does, on `crew`'s threads:
// each takes ranges of entries holding about as many successors as the
// others, counts their entries' bands, then, once the ranges' first bands
// are known, writes them out.
void ChainFile::derive(Chain& c, detail::Crew& crew) {
  if (crew.size() == 1) return c.derive();
  const std::size_t parts = file::parts_for(crew), entries = c.word_end_.size();
  const std::vector<std::size_t> bounds = by_successors(c, parts);
  c.total_ = detail::zeroed<std::uint8_t, decltype(c.total_)>(entries, crew);
  c.band_ = detail::zeroed<std::uint32_t, decltype(c.band_)>(entries + 1, crew);
  std::vector<std::uint64_t> start(parts + 1, 0);
  // Plain pointers, which the stores of bytes cannot be taken to change.
  const std::uint32_t* const first = c.first_.data();
  const std::uint8_t* const prob = c.prob_.data();
  std::uint8_t* const total = c.total_.data();
  std::uint32_t* const band = c.band_.data();
  crew.share(parts, [&](std::size_t t) {
    std::uint64_t bands = 0;
    for (std::size_t e = bounds[t]; e < bounds[t + 1]; ++e) {
      std::uint32_t n = 0;
      total[e] = detail::total_and_bands(prob + first[e], first[e + 1] - first[e],
                                         [&n](std::uint8_t, std::uint32_t) { ++n; });
      band[e + 1] = n;
      bands += n;
    }
    start[t + 1] = bands;
  });
  for (std::size_t t = 0; t < parts; ++t) start[t + 1] += start[t];
  if (start[parts] > detail::kMaxIndex) throw std::length_error("Chain: too many bands");
  c.band_end_ = detail::zeroed<std::uint8_t, decltype(c.band_end_)>(start[parts], crew);
  c.band_pos_ = detail::zeroed<std::uint32_t, decltype(c.band_pos_)>(start[parts], crew);
  std::uint8_t* const band_end = c.band_end_.data();
  std::uint32_t* const band_pos = c.band_pos_.data();
  crew.share(parts, [&](std::size_t t) {
    std::uint64_t at = start[t];
    for (std::size_t e = bounds[t]; e < bounds[t + 1]; ++e) {
      detail::total_and_bands(prob + first[e], first[e + 1] - first[e],
                              [&](std::uint8_t end, std::uint32_t d) {
                                band_end[at] = end;
                                band_pos[at] = d;
                                ++at;
                              });
      band[e + 1] = static_cast<std::uint32_t>(at);
    }
  });
}

}  // namespace zorvend
