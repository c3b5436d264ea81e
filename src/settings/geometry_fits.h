// SPDX-License-Identifier: Apache-2.0
#pragma once
// The check a print job runs before it starts: does the job's pass geometry fit the fixed band
// buffers? Every band row composed and every row masked must lie inside the 90 rows of a band
// channel, the mask tables hold 200 rows and the source window 2,880. A geometry that does not
// fit is refused with a message that names the failing bound; the stages themselves also stop
// at the buffer edges, so even an unchecked job writes nothing outside them.

#include <optional>
#include <string>

#include "jobfile/job_plan.h"

namespace halvex {

// No value when the geometry fits; otherwise the operator's message.
std::optional<std::string> GeometryFits(const JobPlan& job);

}  // namespace halvex
