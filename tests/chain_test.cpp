#include "chain/chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

TEST(Gen, Sample) {
  const Chain chain = gen(kSampleText);
  EXPECT_EQ(chain.size(), 10u);
}
