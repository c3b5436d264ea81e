// SPDX-License-Identifier: Apache-2.0
#include "tests/support/job_plans.h"

#include "jobfile/job_header.h"
#include "settings/pass_geometry.h"

namespace halvex::test {

// Builds job plans for tests in two stages: the header values and the pass count derived from the
// two resolutions, then PlanPrintJob with the operator's values and the step table.
JobPlan MakeHeaderPlan(const PlanHeader& header) {
  JobPlan plan;
  TakeHeaderValues({.RowCount = header.RowCount,
                    .BitsPerPixel = header.BitsPerPixel,
                    .XResolution = header.XResolution,
                    .YResolution = header.YResolution,
                    .RowBytes = header.RowBytes,
                    .PrintDirection = header.PrintDirection,
                    .ImageMode = header.ImageMode},
                   plan);
  // Resolutions without a pass count give 0, for which the geometry has no table row.
  plan.PassCount = PassCountOf(header.XResolution, header.YResolution).value_or(0);
  return plan;
}

JobPlan MakePlan(const PlanHeader& header, const OperatorValues& values, const StepTable& steps) {
  return PlanPrintJob(MakeHeaderPlan(header), values, steps);
}

}  // namespace halvex::test
