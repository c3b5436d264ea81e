// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where each printed pass of a job lies on the object. Feed steps are motor steps, not rows, so
// the printer cannot tell; the plan works it out from the file the way the job goes through it:
// the pass geometry, the blank bands it skips and the order of main and tail bands. It reads
// the file on its own and does not trust the job, so a job that prints the wrong bands shows up.
//
// Band b (main bands from 0, tail bands after them) composes band row r of every channel from
// window row r x PassCount, which holds file row FeedRows x b - KeptRows + r x PassCount: that
// first term is the band's origin.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobfile/job_plan.h"

namespace halvex {

struct PlannedBand {
  int64_t OriginRow = 0;  // file row of band row 0; negative for the first bands
  bool Tail = false;
};

struct PrintPlan {
  // The job's plan, built from the file and the operator's values as the Print step builds it;
  // its Mode gives the passes of every band (the AddWhiteTimes low-channel passes, then the band
  // itself) and the inks of the channels.
  JobPlan Job;
  // The bands that are printed, in the order they are printed.
  std::vector<PlannedBand> Bands;
  // Main bands read but not printed (blank stretches).
  uint32_t SkippedBands = 0;
};

// The plan of printing the file at `prn` with the operator's FeatherType and AddWhiteTimes. Gives
// a reason when the file cannot be planned (unreadable, refused by the file checks, or a pass
// geometry that gives no rows).
std::optional<std::string> PlanPrint(const std::filesystem::path& prn, uint8_t featherType,
                                     uint32_t addWhiteTimes, PrintPlan& plan);

}  // namespace halvex
