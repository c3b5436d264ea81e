// SPDX-License-Identifier: Apache-2.0
#include "common/clock.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

// Checks that virtual time starts at zero, adds sleeps and advances into one microsecond count
// (100 ms and 7 us give 100,007), and ends the process past its budget.
TEST(VirtualClockTest, StartsAtZeroAndAdvancesBySleeps) {
  VirtualClock clock;
  EXPECT_EQ(clock.NowUs(), 0);
  clock.SleepMs(100);
  clock.AdvanceUs(7);
  EXPECT_EQ(clock.NowUs(), 100'007);
}

TEST(VirtualClockDeathTest, PassingTheBudgetStopsTheFlow) {
  EXPECT_DEATH(
      {
        VirtualClock clock(std::chrono::milliseconds(1000));
        for (;;) clock.SleepMs(300);
      },
      "does not end");
}

}  // namespace
}  // namespace halvex
