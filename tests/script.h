// Scripted draws for the tests of walks and phrases: the draws a random
// source would give, handed out from a fixed list, with the range each was
// asked in.
//
//   zorvend::test::Script script({2, 9, 50});
//   zorvend::say(chain, 1, script.draw());
//   // script.ranges: {{0, 9}, {1, 100}, ...}

#ifndef ZORVEND_TESTS_SCRIPT_H_
#define ZORVEND_TESTS_SCRIPT_H_

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chain/chain.h"

namespace zorvend::test {

using Range = std::pair<std::size_t, std::size_t>;

// Draws handed out from `values`, in order, with the range each was asked
// in. Running out fails the test and stops it, so a walk that draws more than
// it should cannot loop or pass; a value outside its range fails it too.
struct Script {
  explicit Script(std::vector<std::size_t> draws = {}) : values(std::move(draws)) {}

  std::vector<std::size_t> values;
  std::size_t used = 0;
  std::vector<Range> ranges;

  Draw draw() {
    return [this](std::size_t lo, std::size_t hi) -> std::size_t {
      ranges.emplace_back(lo, hi);
      if (used == values.size()) {
        ADD_FAILURE() << "draw " << used + 1 << " in " << lo << ".." << hi
                      << " after the script's last value";
        throw std::out_of_range("script ran out");
      }
      const std::size_t r = values[used++];
      EXPECT_TRUE(lo <= r && r <= hi) << r << " is outside " << lo << ".." << hi;
      return r;
    };
  }
};

}  // namespace zorvend::test

#endif  // ZORVEND_TESTS_SCRIPT_H_
