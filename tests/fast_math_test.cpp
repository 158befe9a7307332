// The word chain library built with -ffast-math, as a program may build it:
// the percentages, and so the chains, must come out as in any other build.
// This file itself is built with the usual flags, so the plain formula it
// checks against is worked in strict double precision.

#include <cstddef>

#include <gtest/gtest.h>

#include "chain/chain.h"
#include "tests/reference.h"

namespace zorvend {
namespace {

TEST(FastMath, PercentagesDoNotChange) {
  for (std::size_t total = 1; total <= 1000; ++total) {
    for (std::size_t count = 1; count <= total; ++count) {
      ASSERT_EQ(detail::percent(total, count), reference::percent(total, count))
          << count << " of " << total;
    }
  }
}

TEST(FastMath, ChainsDoNotChange) {
  for (const std::string_view text : {kSampleText, std::string_view("w a w a w b w a w b w c w")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(reference::plain(gen(text)), reference::gen(text));
  }
}

}  // namespace
}  // namespace zorvend
