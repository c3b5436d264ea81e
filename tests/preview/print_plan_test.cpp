// SPDX-License-Identifier: Apache-2.0
#include "preview/print_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobfile/job_plan.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

// 8 passes, FeatherType 0: single-layer bands keep 649 rows (they feed 59), two-layer ones keep
// 667 (they feed 29).
constexpr int64_t kSingleKept = 649;

struct PlanCase {
  const char* Name;
  uint8_t Mode;
  uint32_t RowCount;
  // Band ranges with ink, as [first, last] main band indexes; the rest of the file is blank.
  std::vector<std::pair<uint32_t, uint32_t>> InkBands;
  uint32_t AddWhiteTimes;
  // Expected: the main bands printed, the tail bands, the skipped main bands, hand-overs.
  std::vector<int64_t> PrintedMain;
  uint32_t Tail;
  uint32_t Skipped;
  uint32_t HandOvers;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.Name;
}

std::vector<int64_t> Range(int64_t first, int64_t last) {
  std::vector<int64_t> v;
  for (int64_t b = first; b <= last; ++b) v.push_back(b);
  return v;
}

std::vector<int64_t> Join(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PlanPrintTest : public testing::TestWithParam<PlanCase> {
 protected:
  test::TempDir dir_;
};

TEST_P(PlanPrintTest, GivesThePrintedBandsInOrder) {
  const PlanCase& c = GetParam();
  PrnHeader header = test::EightPassHeader(400, c.RowCount);
  header.ImageMode = c.Mode;
  test::PrnWriter writer(header);
  const uint32_t feed = IsSingleLayerMode(c.Mode) ? 59 : 29;
  for (auto [first, last] : c.InkBands) {
    for (uint32_t b = first; b <= last; ++b) {
      // One dot in the band's last row, varnish plane: every plane counts as ink.
      const uint32_t row = std::min(c.RowCount - 1, b * feed + feed - 1);
      writer.SetDot(row, 0, 7, 1);
    }
  }
  writer.WriteTo(dir_ / "job.prn");

  PrintPlan plan;
  ASSERT_EQ(PlanPrint(dir_ / "job.prn", 0, c.AddWhiteTimes, plan), std::nullopt);
  const int64_t kept = IsSingleLayerMode(c.Mode) ? kSingleKept : 667;
  std::vector<int64_t> expected;
  for (int64_t b : c.PrintedMain) expected.push_back(int64_t{feed} * b - kept);
  const int64_t mainBands = (c.RowCount + feed - 1) / feed;
  for (uint32_t t = 0; t < c.Tail; ++t) expected.push_back(int64_t{feed} * (mainBands + t) - kept);

  std::vector<int64_t> origins;
  uint32_t tails = 0;
  for (const PlannedBand& band : plan.Bands) {
    origins.push_back(band.OriginRow);
    tails += band.Tail ? 1 : 0;
  }
  EXPECT_EQ(origins, expected);
  EXPECT_EQ(tails, c.Tail);
  EXPECT_EQ(plan.SkippedBands, c.Skipped);
  EXPECT_EQ(plan.Job.Mode.HandOversPerBand, c.HandOvers);
  EXPECT_EQ(plan.Job.PixelColumns, 1600u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlanPrintTest,
    testing::Values(
        PlanCase{"AllInk", 1, 300, {{0, 5}}, 0, Range(0, 5), 9, 0, 1},
        PlanCase{"ShortLastBand", 1, 301, {{0, 5}}, 0, Range(0, 5), 9, 0, 1},
        // The first blank stretch is skipped whole, wherever it lies.
        PlanCase{"LeadingBlankSkipped", 1, 59 * 6, {{3, 5}}, 0, Range(3, 5), 9, 3, 1},
        PlanCase{"FirstBlankBandInTheMiddleSkipped",
                 1,
                 59 * 6,
                 {{0, 1}, {3, 5}},
                 0,
                 Join(Range(0, 1), Range(3, 5)),
                 9,
                 1,
                 1},
        // After the first skip, twelve blank bands (708 rows) print, the thirteenth is skipped.
        PlanCase{"LaterStretchPrintedUpTo720Rows",
                 1,
                 59 * 20,
                 {{1, 1}, {2 + 13, 19}},
                 0,
                 Join(Join(Range(1, 1), Range(2, 13)), Range(15, 19)),
                 9,
                 2,
                 1},
        PlanCase{"EndsBlankNoTail", 1, 59 * 6, {{0, 3}}, 0, Range(0, 3), 0, 2, 1},
        PlanCase{"NoRowsTailOnly", 1, 0, {}, 0, {}, 9, 0, 1},
        PlanCase{"TwoLayerGeometry", 8, 29 * 4, {{0, 3}}, 0, Range(0, 3), 18, 0, 1},
        PlanCase{"AddWhiteTimesTwoWithWhite", 2, 59, {{0, 0}}, 2, Range(0, 0), 9, 0, 3},
        PlanCase{"AddWhiteTimesTwoKcmy", 1, 59, {{0, 0}}, 2, Range(0, 0), 9, 0, 1}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(PlanPrint, RefusesWhatOpenFileRefuses) {
  test::TempDir dir;
  PrnHeader header = test::EightPassHeader(400, 10);
  header.YResolution = 720;  // 4 passes
  test::PrnWriter(header).WriteTo(dir / "four.prn");
  PrintPlan plan;
  EXPECT_NE(PlanPrint(dir / "four.prn", 0, 0, plan), std::nullopt);
  EXPECT_NE(PlanPrint(dir / "absent.prn", 0, 0, plan), std::nullopt);
}

}  // namespace
}  // namespace halvex
