// SPDX-License-Identifier: Apache-2.0
#include "raster/mask_generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex {
namespace {

// The first draws of the generator from its initial state: the sequence every job starts with.
TEST(MaskGenerator, DrawsTheFixedSequenceFromStateOne) {
  MaskGenerator g;
  const std::vector<uint32_t> expected = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (uint32_t want : expected) EXPECT_EQ(g.Next(), want);
}

TEST(MaskGenerator, RestartRepeatsTheSequenceAndDrawsStayInRange) {
  MaskGenerator g;
  std::vector<uint32_t> first;
  for (int i = 0; i < 100000; ++i) {
    first.push_back(g.Next());
    ASSERT_LE(first.back(), MaskGenerator::kMaxDraw);
  }
  g.Restart();
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(g.Next(), first[i]) << "draw " << i;
}

}  // namespace
}  // namespace halvex
