// SPDX-License-Identifier: Apache-2.0
#include "preview/dot_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"
#include "raster/head_layout.h"
#include "raster/mask_generator.h"
#include "raster/raster_pipeline.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"
#include "tests/support/job_plans.h"

namespace halvex {
namespace {

constexpr uint32_t kRowBytes = 100;
constexpr uint32_t kPixelColumns = kRowBytes * 4;
constexpr int32_t kPasses = 8;

PrintPlan OneBandPlan(int64_t origin, uint8_t mode = 1, uint32_t rowCount = 800,
                      int32_t addWhiteTimes = 0) {
  PrintPlan plan;
  plan.Job = test::MakeHeaderPlan({.RowCount = rowCount, .RowBytes = kRowBytes, .ImageMode = mode});
  plan.Job.TakeOperatorValues({.AddWhiteTimes = addWhiteTimes});
  EXPECT_EQ(plan.Job.PassCount, kPasses);
  EXPECT_EQ(plan.Job.PixelColumns, kPixelColumns);
  plan.Bands = {{origin, false}};
  return plan;
}

// Lays a band out with the pipeline itself, so the preview is checked against the real layout.
class DotPreviewTest : public testing::Test {
 protected:
  DotPreviewTest() {
    job_ = test::MakeHeaderPlan({.RowBytes = kRowBytes, .ImageMode = 1});
    EXPECT_EQ(job_.TransferColumns, kPixelColumns + HeadSpan);
  }

  // Random dots in band rows 0 to 89 of every channel.
  void FillBand(uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t k = 0; k < kChannelCount; ++k)
      for (size_t r = 0; r < kBandRowsMax; ++r)
        for (uint32_t b = 0; b < kRowBytes; ++b)
          buffers_.BandRow(k, r)[b] = static_cast<uint8_t>(random());
  }

  std::span<const uint8_t> LayOut(int32_t directionToggle, uint8_t direction) {
    job_.PrintDirection = direction;
    buffers_.ClearNozzlePlanes();
    pipeline_.PackNozzles();
    pipeline_.LayoutBand(directionToggle);
    return {buffers_.TransferBuffer(), size_t{job_.TransferColumns} * kColumnBytes};
  }

  uint8_t BandDot(size_t k, size_t r, uint32_t x) {
    return (buffers_.BandRow(k, r)[x / 4] >> (6 - 2 * (x % 4))) & 3;
  }

  // The plan the pipeline reads; the direction toggle is each layout's argument.
  JobPlan job_;
  RasterBuffers buffers_{job_};
  MaskGenerator masks_;
  RasterPipeline pipeline_{job_, buffers_, masks_};
};

struct OrderCase {
  const char* Name;
  uint8_t Direction;
  int32_t Toggle;
  uint8_t Opcode;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.Name;
}

class DotPreviewUnlays : public DotPreviewTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(DotPreviewUnlays, EveryDotOfTheBandToItsFileRowAndColumn) {
  const OrderCase& c = GetParam();
  FillBand(7);
  const int64_t origin = 20;
  DotPreview preview(OneBandPlan(origin));
  preview.AddPrintedPass(LayOut(c.Toggle, c.Direction), c.Opcode);

  const bool mirrored = c.Opcode == 0x03;
  uint64_t dots = 0;
  for (size_t k = 0; k < kChannelCount; ++k) {
    for (size_t r = 0; r < kBandRowsMax; ++r) {
      for (uint32_t x = 0; x < kPixelColumns; ++x) {
        const auto row = static_cast<uint32_t>(origin + int64_t(r) * kPasses);
        // The mirrored pass does not place the last image column.
        const uint8_t expected = (mirrored && x == kPixelColumns - 1) ? 0 : BandDot(k, r, x);
        dots += expected != 0;
        ASSERT_EQ(preview.Dot(k, row, x), expected)
            << "channel " << k << " row " << r << " x " << x;
        ASSERT_EQ(preview.Hits(k, row, x), expected != 0 ? 1 : 0);
      }
    }
  }
  EXPECT_EQ(preview.Stats().DotsLaid, dots);
  EXPECT_EQ(preview.Stats().StrayDots, 0u);
  EXPECT_EQ(preview.Stats().PassesPlaced, 1u);
}

INSTANTIATE_TEST_SUITE_P(Orders, DotPreviewUnlays,
                         testing::Values(OrderCase{"Unidirectional", 0, 0, 0x38},
                                         OrderCase{"Forward", 1, 0, 0x02},
                                         OrderCase{"Return", 1, 1, 0x03}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(DotPreviewTest, DotsOffTheFileAreStray) {
  FillBand(3);
  // Band row r lands on file row -40 + 8r: rows 0 to 4 lie before the file.
  DotPreview preview(OneBandPlan(-40));
  preview.AddPrintedPass(LayOut(0, 0), 0x38);
  uint64_t before = 0;
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t r = 0; r < 5; ++r)
      for (uint32_t x = 0; x < kPixelColumns; ++x) before += BandDot(k, r, x) != 0;
  EXPECT_EQ(preview.Stats().StrayDots, before);

  // A dot on a nozzle no band uses, and one in a column past the image.
  std::vector<uint8_t> columns(size_t{kPixelColumns + HeadSpan} * kColumnBytes, 0);
  columns[10 * kColumnBytes + 7 * kNozzleBytes + 5] = 0xC0;  // channel 7, nozzle byte 5
  columns[(kPixelColumns + 3) * kColumnBytes + 7 * kNozzleBytes + 44] = 0xC0;
  DotPreview other(OneBandPlan(0));
  other.AddPrintedPass(columns, 0x38);
  EXPECT_EQ(other.Stats().StrayDots, 2u);
  EXPECT_EQ(other.Stats().DotsLaid, 2u);
}

TEST_F(DotPreviewTest, PassesBeyondThePlanOrWithoutAPassOpcodeAreNotPlaced) {
  std::vector<uint8_t> columns(size_t{kPixelColumns + HeadSpan} * kColumnBytes, 0);
  columns[7 * kNozzleBytes + 44] = 0xC0;  // channel 7, band row 0, image column 0
  DotPreview preview(OneBandPlan(0));
  preview.AddPrintedPass(columns, 0x05);
  EXPECT_EQ(preview.Stats().PassesUnplaced, 1u);
  preview.AddPrintedPass(columns, 0x38);  // the plan's one band
  preview.AddPrintedPass(columns, 0x38);  // beyond it
  EXPECT_EQ(preview.Stats().PassesPlaced, 1u);
  EXPECT_EQ(preview.Stats().PassesUnplaced, 2u);
  EXPECT_EQ(preview.Dot(7, 0, 0), 3);
  EXPECT_EQ(preview.Hits(7, 0, 0), 1);
}

TEST_F(DotPreviewTest, HandOversOfOneBandShareItsOrigin) {
  PrintPlan plan = OneBandPlan(0, 2, 800, 2);
  ASSERT_EQ(plan.Job.Mode.HandOversPerBand, 3u);
  plan.Bands.push_back({59, false});
  std::vector<uint8_t> columns(size_t{kPixelColumns + HeadSpan} * kColumnBytes, 0);
  columns[2 * kNozzleBytes + 44 + 624 * kColumnBytes] = 0x40;  // channel 2, row 0, column 0
  DotPreview preview(plan);
  for (int i = 0; i < 4; ++i) preview.AddPrintedPass(columns, 0x38);
  EXPECT_EQ(preview.Hits(2, 0, 0), 3);
  EXPECT_EQ(preview.Hits(2, 59, 0), 1);
  columns[2 * kNozzleBytes + 44 + 624 * kColumnBytes] = 0x80;
  preview.AddPrintedPass(columns, 0x38);
  EXPECT_EQ(preview.Stats().ConflictingDots, 1u);
}

TEST_F(DotPreviewTest, RendersEachInkInItsOwnColour) {
  // Channels 4 to 7 (K, C, M, Y) each lay a large dot on file row 0 in a column of their own.
  PrintPlan plan = OneBandPlan(0, 1, 2);
  std::vector<uint8_t> columns(size_t{kPixelColumns + HeadSpan} * kColumnBytes, 0);
  for (size_t k = 4; k < 8; ++k) {
    const size_t x = k - 4;
    const size_t n = x + ChannelColumnOffset(ColumnOrder::Ascending, k);
    columns[n * kColumnBytes + k * kNozzleBytes + 44] = 0xC0;  // band row 0: file row 0
  }
  DotPreview preview(plan);
  preview.AddPrintedPass(columns, 0x38);
  const RgbaImage image = preview.Render();
  ASSERT_EQ(image.Width, kPixelColumns);
  ASSERT_EQ(image.Height, 1u);
  auto rgb = [&](uint32_t x) {
    const uint8_t* p = image.At(x, 0);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // One of the two rows inked: half strength. Black darkens all three, each colour its own.
  EXPECT_LT(rgb(0)[0], 200);
  EXPECT_LT(rgb(0)[1], 200);
  EXPECT_LT(rgb(0)[2], 200);
  EXPECT_LT(rgb(1)[0], 200);  // cyan takes red
  EXPECT_EQ(rgb(1)[1], 255);
  EXPECT_EQ(rgb(2)[1] < 200 && rgb(2)[0] == 255, true);  // magenta takes green
  EXPECT_EQ(rgb(3)[2] < 200 && rgb(3)[0] == 255, true);  // yellow takes blue
  EXPECT_EQ(rgb(10), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
}  // namespace halvex
