// SPDX-License-Identifier: Apache-2.0
#pragma once
// How every front end writes a length of time: the printer time of a job, its time left, the
// times of the job history.

#include <cstdint>
#include <string>

namespace halvex {

// "m:ss", or "h:mm:ss" from an hour on; a negative time reads 0:00. Any value is safe.
std::string DurationText(int64_t seconds);

}  // namespace halvex
