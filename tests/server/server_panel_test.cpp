// SPDX-License-Identifier: Apache-2.0
// The server's operator panel: what the job's state message shows.

#include "server/server_panel.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/clock.h"

namespace halvex::server {
namespace {

class ServerPanelTest : public ::testing::Test {
 protected:
  VirtualClock clock_;
  ServerPanel panel_{clock_};
};

TEST_F(ServerPanelTest, ShowsProgressWithTimeLeftAsTheWindow) {
  EXPECT_EQ(panel_.StatusText(), "");
  std::optional<int64_t> left;
  panel_.SetTimeLeft([&left] { return left; });
  panel_.SetProgressRange(0, 200);
  panel_.SetProgressPosition(50);
  EXPECT_EQ(panel_.StatusText(), "25%  estimating…");
  left = 75'000'000;
  EXPECT_EQ(panel_.StatusText(), "25%  1:15 left");
  // The end of the job puts the bar back to 0: the last progress stays.
  panel_.SetProgressPosition(200);
  panel_.SetProgressPosition(0);
  EXPECT_EQ(panel_.Percent(), 100);
}

TEST_F(ServerPanelTest, LinkMessageLastsUntilTheProgressMovesOn) {
  panel_.SetProgressRange(0, 10);
  panel_.SetProgressPosition(2);
  const int64_t before = clock_.NowUs();
  panel_.ShowMessage("Please connect the USB cable.\n");
  // Where the window would wait for OK, the job waits one second on the link's clock.
  EXPECT_EQ(clock_.NowUs() - before, 1'000'000);
  EXPECT_EQ(panel_.StatusText(), "Please connect the USB cable.");
  panel_.SetProgressPosition(2);
  EXPECT_EQ(panel_.StatusText(), "Please connect the USB cable.");
  panel_.SetProgressPosition(3);
  EXPECT_EQ(panel_.StatusText(), "30%");
  EXPECT_EQ(panel_.LastMessage(), "Please connect the USB cable.");
}

TEST_F(ServerPanelTest, StopEndsTheMessageWaitAndResetForgets) {
  StopRequest stop;
  panel_.SetStop(&stop);
  stop.Request();
  const int64_t before = clock_.NowUs();
  panel_.ShowMessage("Data interrupt");
  EXPECT_LT(clock_.NowUs() - before, 1'000'000);
  panel_.Reset();
  EXPECT_EQ(panel_.StatusText(), "");
  EXPECT_EQ(panel_.LastMessage(), "");
}

}  // namespace
}  // namespace halvex::server
