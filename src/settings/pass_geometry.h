// SPDX-License-Identifier: Apache-2.0
#pragma once
// The pass geometry: per pass count, FeatherType and layer group, how many rows a band has, how
// far the source window moves, how many rows are feathered, where two ink layers meet, how many
// tail bands close the print and how far the printer feeds. It fills the geometry part of the
// plan it is given, when the plan is built; the feed steps it gives are sent by the sequences.

#include <cstdint>
#include <optional>
#include <string>

#include "jobfile/job_plan.h"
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
  // `plan` is the plan being built: its header part, FeatherType and Mode are set.
  PassGeometry(JobPlan& plan, const StepTable& steps);

  // Builds the plan: `header` (the header reader's part), the operator's values, the pass
  // geometry, the tail band count and the base feed step.
  void PlanJob(const JobPlan& header, const OperatorValues& values);

  // BandRows, MaskRows, FeedRows, KeptRows, and in the two-layer modes SplitRow. A pass count
  // or FeatherType without a table row leaves them as they are.
  void SetPassGeometry();
  void SetTailBandCount();
  // StepBase from the base step table, StepMultiplier := 36.
  void SetBaseFeedStep();
  // What the job's first feed sends: StepBase x StepMultiplier.
  int32_t BaseFeedStep() const;
  // The feed step of the step table for the plan; none without a table row.
  std::optional<int32_t> TableFeedStep() const;
  // Before a job: the refusal when the table's feed step for the job reads 0.
  std::optional<std::string> TableFeedStepProblem() const;

 private:
  JobPlan& job_;
  const StepTable& steps_;
};

// PlanJob into a plan of its own.
JobPlan PlanPrintJob(const JobPlan& header, const OperatorValues& values, const StepTable& steps);

}  // namespace halvex
