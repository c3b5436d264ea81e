// SPDX-License-Identifier: Apache-2.0
// The dot ledger: whole jobs through the virtual printer, every dot the head laid mapped back to
// the file. No dot may be invented or moved; in the single-layer modes every dot of a row that
// passes through every pass is laid exactly once by each channel that prints its plane (channels
// 0 and 1 only when FullChannelMask is 1, since they are not masked otherwise), apart from the
// image column a mirrored pass does not place. The other cases are measured and printed.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "jobfile/job_header.h"
#include "jobfile/raster_buffers.h"
#include "tests/jobs/job_files.h"
#include "tests/jobs/job_rig.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

// The source plane a head channel prints in an image mode, none when the mode leaves it empty.
std::optional<int> PlaneOf(uint8_t mode, size_t channel) {
  const bool colour = mode == 1 || (mode >= 5 && mode <= 10);
  const bool whitePair = mode == 2 || mode == 3 || (mode >= 5 && mode <= 8) || mode >= 11;
  if (channel >= 4) return colour ? std::optional<int>(int(channel) - 2) : std::nullopt;
  if (channel >= 2) return whitePair ? std::optional<int>(1) : std::nullopt;
  switch (mode) {
    case 2:
    case 5:
    case 6:
    case 11:
    case 12:
      return 1;
    case 4:
    case 9:
    case 10:
      return 0;
    default:
      return std::nullopt;
  }
}

struct LedgerCase {
  uint8_t Mode;
  uint8_t Direction;
  uint8_t FullChannelMask;
};

std::string CaseName(const LedgerCase& c) {
  return std::string(ImageModeName(c.Mode)) + (c.Direction ? "_Bidirectional" : "_Unidirectional") +
         (c.FullChannelMask ? "_FullChannelMask" : "");
}

void PrintTo(const LedgerCase& c, std::ostream* os) {
  *os << CaseName(c);
}

// Source dots of one group of channels, by how often they were laid.
struct Tally {
  uint64_t Dots = 0, Once = 0, Never = 0, More = 0;
  void Add(uint8_t hits) {
    ++Dots;
    if (hits == 1)
      ++Once;
    else if (hits == 0)
      ++Never;
    else
      ++More;
  }
  std::string Text() const {
    if (Dots == 0) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.3f%% once, %.3f%% never, %.3f%% more (%llu)",
                  100.0 * Once / Dots, 100.0 * Never / Dots, 100.0 * More / Dots,
                  static_cast<unsigned long long>(Dots));
    return text;
  }
};

class DotLedger : public testing::TestWithParam<LedgerCase> {
 protected:
  TempDir dir_;
};

TEST_P(DotLedger, EveryLaidDotIsASourceDotAndInteriorRowsAreLaidOnce) {
  const LedgerCase& c = GetParam();
  const bool single = IsSingleLayerMode(c.Mode);
  const uint32_t feed = single ? 59 : 29;
  const uint32_t rows = feed * (single ? 24 : 48) + 17;
  PrnWriter file = MakeJobFile(
      {.ImageMode = c.Mode, .PrintDirection = c.Direction, .RowCount = rows, .Seed = c.Mode});
  const auto path = dir_ / "job.prn";
  file.WriteTo(path);

  VirtualBackend backend("");
  JobRig rig(backend);
  rig.system.SetFullChannelMask(c.FullChannelMask);
  ASSERT_TRUE(rig.OpenFile(path));
  rig.AttachPreview(path);
  ASSERT_EQ(rig.Print(path), StartResult::Started);
  ASSERT_EQ(rig.system.LastOutcome(), JobOutcome::Completed);

  const DotPreview& preview = rig.Preview();
  const PrintPlan& plan = preview.Plan();
  const JobPlan& job = plan.Job;
  ASSERT_EQ(plan.SkippedBands, 0u);
  EXPECT_EQ(preview.Stats().PassesPlaced, plan.Bands.size());
  EXPECT_EQ(preview.Stats().PassesUnplaced, 0u);
  EXPECT_EQ(preview.Stats().StrayDots, 0u) << "dots laid off the file";
  EXPECT_EQ(preview.Stats().ConflictingDots, 0u);

  // A row passes through every pass when every band that would hold it was printed.
  const auto bandCount = static_cast<int64_t>(plan.Bands.size());
  std::vector<bool> full(rows);
  for (uint32_t f = 0; f < rows; ++f) {
    bool all = true;
    for (int64_t r = 0; r < job.BandRows && all; ++r) {
      const int64_t t = int64_t(f) + job.KeptRows - r * job.PassCount;
      if (t % job.FeedRows != 0) continue;
      const int64_t b = t / job.FeedRows;
      all = t >= 0 && b < bandCount;
    }
    full[f] = all;
  }

  const uint32_t columns = job.PixelColumns;
  const uint32_t placedColumns = c.Direction ? columns - 1 : columns;
  // Tallies: [group: 0-1, 2-3, 4-7][rows: full, all, last 100]
  std::array<std::array<Tally, 3>, 3> tally{};
  uint64_t invented = 0, moved = 0;
  for (size_t k = 0; k < kChannelCount; ++k) {
    const std::optional<int> plane = PlaneOf(c.Mode, k);
    const size_t group = k < 2 ? 0 : (k < 4 ? 1 : 2);
    const bool mustBeOnce = single && plane && (k >= 2 || c.FullChannelMask == 1);
    for (uint32_t row = 0; row < rows; ++row) {
      for (uint32_t x = 0; x < columns; ++x) {
        const uint8_t hits = preview.Hits(k, row, x);
        const uint8_t source = plane ? SourceDot(file, *plane, row, x) : 0;
        if (hits > 0) {
          if (!plane)
            ++invented;
          else if (preview.Dot(k, row, x) != source)
            ++moved;
        }
        if (!plane || source == 0 || x >= placedColumns) continue;
        if (full[row]) tally[group][0].Add(hits);
        tally[group][1].Add(hits);
        if (row + 100 >= rows) tally[group][2].Add(hits);
        if (mustBeOnce && full[row] && hits != 1) {
          ADD_FAILURE() << "channel " << k << " row " << row << " column " << x << " laid "
                        << int(hits) << " times";
          return;
        }
      }
    }
  }
  EXPECT_EQ(invented, 0u) << "dots on channels the mode does not print";
  EXPECT_EQ(moved, 0u) << "dots that differ from the source dot at their place";

  const char* groups[] = {"ch0-1", "ch2-3", "ch4-7"};
  for (int g = 0; g < 3; ++g) {
    if (tally[g][1].Dots == 0) continue;
    std::printf("ledger %-32s %s full rows: %s; all rows: %s; last 100 rows: %s\n",
                CaseName(c).c_str(), groups[g], tally[g][0].Text().c_str(),
                tally[g][1].Text().c_str(), tally[g][2].Text().c_str());
  }
}

std::vector<LedgerCase> AllCases() {
  std::vector<LedgerCase> cases;
  for (uint8_t mode = 1; mode <= 12; ++mode) {
    for (uint8_t direction = 0; direction <= 1; ++direction) {
      cases.push_back({mode, direction, 0});
      // Channels 0 and 1 carry ink in these single-layer modes; with the flag they are masked.
      if (mode == 2 || mode == 4) cases.push_back({mode, direction, 1});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, DotLedger, testing::ValuesIn(AllCases()),
                         [](const auto& row) { return CaseName(row.param); });

}  // namespace
}  // namespace halvex::test
