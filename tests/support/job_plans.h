// SPDX-License-Identifier: Apache-2.0
#pragma once
// Job plans for tests, built the way a job builds them: header values (with what a header
// reader derives from them), the operator's values, then the pass geometry over a step table.
// A test names only what it varies:
//   MakePlan({.RowBytes = 400, .ImageMode = 5}, {.FeatherType = 1})

#include <cstdint>

#include "jobfile/job_plan.h"
#include "settings/step_settings.h"

namespace halvex::test {

// The header values of a plan; the defaults are a printable 8-pass, 2-bit file.
struct PlanHeader {
  uint32_t RowCount = 0;
  uint8_t BitsPerPixel = 2;
  uint32_t XResolution = 720;
  uint32_t YResolution = 1440;
  uint32_t RowBytes = 0;
  uint8_t PrintDirection = 0;
  uint8_t ImageMode = 1;
};

// The header part alone, as ReadJobHeader leaves it for these values (PassCount, PixelColumns,
// TransferColumns, Mode); no geometry.
JobPlan MakeHeaderPlan(const PlanHeader& header);

// The plan of a print of such a file with `values`, over `steps`.
JobPlan MakePlan(const PlanHeader& header, const OperatorValues& values = {},
                 const StepTable& steps = StepTable{});

}  // namespace halvex::test
