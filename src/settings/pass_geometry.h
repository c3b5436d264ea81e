// SPDX-License-Identifier: Apache-2.0
#pragma once
// The pass geometry: per pass count, FeatherType and layer group, how many rows a band has, how
// far the source window moves, how many rows are feathered, where two ink layers meet, how many
// tail bands close the print and how far the printer feeds.

#include <cstdint>
#include <optional>
#include <string>

#include "jobfile/print_job.h"
#include "settings/step_settings.h"

namespace halvex {

// The feed step is a multiple of a base step; the multiplier of a normal band.
inline constexpr int32_t kBaseStepMultiplier = 36;

// 0, 1, 2, 3 for 4, 8, 10, 16 passes; none for any other pass count.
std::optional<int> PassIndex(int32_t passCount);

// Signed 32-bit product that wraps as the printer's 32-bit step field does, instead of
// overflowing.
int32_t WrappingProduct(int32_t a, int32_t b);

class PassGeometry {
 public:
  PassGeometry(PrintJob& job, const StepTable& steps);

  // BandRows, MaskRows, FeedRows, KeptRows, and in the two-layer modes SplitRow.
  void SetPassGeometry();
  void SetTailBandCount();
  // StepBase from the base step table, StepMultiplier := 36, FeedStep := StepBase x 36.
  void SetBaseFeedStep();
  // FeedStep from the step table.
  void SetTableFeedStep();
  // Before a job: the refusal when the table's feed step for the job reads 0.
  std::optional<std::string> TableFeedStepProblem() const;

 private:
  PrintJob& job_;
  const StepTable& steps_;
};

}  // namespace halvex
