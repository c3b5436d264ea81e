// SPDX-License-Identifier: Apache-2.0
// The time left of a print job: the estimator on band times of its own, then a whole job of
// uniform bands on the virtual printer, whose estimate must land within 10 % of the printer time
// that really remained, from the third band on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "jobs/time_left.h"
#include "tests/jobs/job_system_rig.h"

namespace halvex {
namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1'000'000;

TEST(TimeLeftEstimatorTest, EstimatesOnlyOnceTwoBandsArePrinted) {
  TimeLeftEstimator e;
  e.Start(10, 250 * kMs);
  EXPECT_FALSE(e.RemainingUs(0));
  e.BandDone(1 * kS, true);
  EXPECT_FALSE(e.RemainingUs(1 * kS)) << "one band gives no band time";
  e.BandDone(1 * kS + 100 * kMs, false);
  e.BandDone(1 * kS + 200 * kMs, false);
  EXPECT_FALSE(e.RemainingUs(2 * kS)) << "skipped bands are no printed bands";
  e.BandDone(3 * kS + 300 * kMs, true);
  // (3.3 s - 1 s) over three slots: 0.766 s a band, six bands to come, then the end steps.
  const std::optional<int64_t> left = e.RemainingUs(3 * kS + 300 * kMs);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, (2300 * kMs / 3) * 6 + 250 * kMs);
  EXPECT_EQ(e.BandsDone(), 4u);
  EXPECT_EQ(e.BandsPrinted(), 2u);
}

TEST(TimeLeftEstimatorTest, LeavesTheFirstBandOutAndCountsDownToZero) {
  TimeLeftEstimator e;
  e.Start(5, 0);
  e.BandDone(200 * kMs, true);  // no ready wait before the first band: short
  e.BandDone(1200 * kMs, true);
  e.BandDone(2200 * kMs, true);
  EXPECT_EQ(e.RemainingUs(2200 * kMs), 2 * kS) << "one second a band, as the later bands show";
  EXPECT_EQ(e.RemainingUs(2700 * kMs), 1500 * kMs) << "between bands it counts down";
  EXPECT_EQ(e.RemainingUs(60 * kS), 0) << "a printer that holds the job leaves 0, not less";
  e.BandDone(3200 * kMs, true);
  e.BandDone(4200 * kMs, true);
  EXPECT_EQ(e.RemainingUs(4200 * kMs), 0) << "all bands done";

  e.Start(3, 0);
  EXPECT_FALSE(e.RemainingUs(5 * kS)) << "a new job starts from nothing";
}

TEST(TimeLeftEstimatorTest, SkippedBandsCountAtWhatTheyCost) {
  // Two printed bands of a second, then a blank stretch that costs nothing: the mean per slot
  // falls, as the file's blank share says it will.
  TimeLeftEstimator e;
  e.Start(12, 0);
  e.BandDone(1 * kS, true);
  e.BandDone(2 * kS, true);
  const int64_t beforeBlank = *e.RemainingUs(2 * kS);
  EXPECT_EQ(beforeBlank, 10 * kS);
  for (int i = 0; i < 4; ++i) e.BandDone(2 * kS, false);
  EXPECT_EQ(*e.RemainingUs(2 * kS), (kS / 5) * 6);
}

TEST(TimeLeftEstimatorTest, TheTextIsWhatTheOperatorReads) {
  EXPECT_EQ(FormatTimeLeft(std::nullopt), "estimating\u2026");
  EXPECT_EQ(FormatTimeLeft(0), "0:00 left");
  EXPECT_EQ(FormatTimeLeft(1), "0:01 left") << "rounded up: 0:00 means nothing is left";
  EXPECT_EQ(FormatTimeLeft(61 * kS), "1:01 left");
  EXPECT_EQ(FormatTimeLeft(3 * 3600 * kS + 62 * kS), "3:01:02 left");
}

// A whole job of uniform bands: the estimate at every main band against the time that was left
// until the job handed back.
TEST(TimeLeftJobTest, UniformBandsLandWithinTenPercentFromTheThirdBandOn) {
  test::JobSystemRig rig;
  test::JobFileSpec layout;
  layout.RowCount = 59 * 30;
  const std::filesystem::path file = rig.OpenFile(layout);

  struct Sample {
    int64_t AtUs;
    std::optional<int64_t> LeftUs;
  };
  std::vector<Sample> samples;
  int64_t endUs = 0;
  rig.panel.OnPosition = [&](uint32_t position) {
    if (position == 0) return;  // the start and the end of the job
    samples.push_back({rig.clock.NowUs(), rig.system->TimeLeftUs()});
  };
  rig.panel.OnFinished = [&] { endUs = rig.clock.NowUs(); };
  ASSERT_EQ(rig.Print(file), StartResult::Started);
  ASSERT_EQ(rig.system->LastOutcome(), JobOutcome::Completed);
  ASSERT_EQ(samples.size(), 30u);

  EXPECT_FALSE(samples[0].LeftUs) << "estimating after the first band";
  double worst = 0;
  for (size_t band = 1; band < samples.size(); ++band) {
    ASSERT_TRUE(samples[band].LeftUs) << "no estimate after band " << band + 1;
    if (band < 2) continue;  // from the third band on
    const double actual = static_cast<double>(endUs - samples[band].AtUs);
    const double error = std::abs(static_cast<double>(*samples[band].LeftUs) - actual) / actual;
    EXPECT_LE(error, 0.10) << "band " << band + 1 << ": estimated " << *samples[band].LeftUs
                           << " us, " << actual << " us left";
    worst = std::max(worst, error);
  }
  std::printf("[ estimate ] worst error from the third band on: %.2f %% (%zu bands, %.1f s)\n",
              worst * 100, samples.size(), static_cast<double>(endUs) / kS);
  EXPECT_FALSE(rig.system->TimeLeftUs()) << "no time left once the job is over";
}

}  // namespace
}  // namespace halvex
