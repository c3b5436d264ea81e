// SPDX-License-Identifier: Apache-2.0
#include "preview/print_plan.h"

#include <algorithm>
#include <vector>

#include "common/operator_panel.h"
#include "jobfile/band_reader.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"

namespace halvex {

namespace {

// The plan shows nothing to anyone; the checks' verdict is returned instead.
class SilentPanel final : public OperatorPanel {
 public:
  void ShowMessage(const std::string&) override {}
  void SetProgressRange(uint32_t, uint32_t) override {}
  void SetProgressPosition(uint32_t) override {}
  void WorkerFinished() override {}
};

}  // namespace

std::optional<std::string> PlanPrint(const std::filesystem::path& prn, uint8_t featherType,
                                     uint32_t addWhiteTimes, PrintPlan& plan) {
  plan = PrintPlan();
  JobFile file;
  if (!file.Open(prn)) return "cannot open " + prn.string();
  SilentPanel panel;
  JobHeaderReader header(file, panel);
  header.ReadJobHeader();
  if (auto refused = header.CheckJobLimits()) return refused;

  OperatorValues values;
  values.FeatherType = featherType;
  values.AddWhiteTimes = static_cast<int32_t>(addWhiteTimes);
  StepTable steps;  // the feed steps do not place rows
  plan.Job = PlanPrintJob(header.Header(), values, steps);
  const JobPlan& job = plan.Job;
  if (job.FeedRows <= 0 || job.BandRows <= 0) {
    return "the pass geometry of FeatherType " + std::to_string(featherType) + " gives no rows";
  }

  // The blank test of every main band: the first blank stretch is skipped whole, later ones only
  // beyond PassCount x 90 rows; the rows of a printed blank band still count.
  const uint64_t rowSize = uint64_t{kRowBlocks} * job.RowBytes;
  std::vector<uint8_t> rows(rowSize * static_cast<uint64_t>(job.FeedRows));
  const auto feedRows = static_cast<uint32_t>(job.FeedRows);
  const uint32_t laterLimit = static_cast<uint32_t>(job.PassCount) * 90;
  bool skippedBefore = false;
  uint32_t blankRows = 0;
  bool lastPrinted = true;  // with no file rows at all the tail bands still print
  uint32_t remaining = job.RowCount;
  int64_t band = 0;
  for (; remaining > 0; ++band) {
    const uint32_t n = std::min(remaining, feedRows);
    remaining -= n;
    if (!file.Seek(kPrnHeaderBytes + rowSize * feedRows * static_cast<uint64_t>(band))) {
      return "cannot read " + prn.string();
    }
    const size_t want = static_cast<size_t>(rowSize * n);
    if (file.Read(rows.data(), want) != want) return "cannot read " + prn.string();
    const bool ink = std::any_of(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(want),
                                 [](uint8_t b) { return b != 0; });
    const uint32_t limit = skippedBefore ? laterLimit : 0;
    bool printed;
    if (ink) {
      if (blankRows > limit) skippedBefore = true;  // the skip feed, then the band prints
      blankRows = 0;
      printed = true;
    } else {
      blankRows += feedRows;
      printed = blankRows <= limit;
    }
    lastPrinted = printed;
    if (printed) {
      plan.Bands.push_back({static_cast<int64_t>(feedRows) * band - job.KeptRows, false});
    } else {
      ++plan.SkippedBands;
    }
  }
  if (lastPrinted) {
    for (uint32_t t = 0; t < job.TailBandCount; ++t, ++band) {
      plan.Bands.push_back({static_cast<int64_t>(feedRows) * band - job.KeptRows, true});
    }
  }
  return std::nullopt;
}

}  // namespace halvex
