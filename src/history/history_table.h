// SPDX-License-Identifier: Apache-2.0
#pragma once
// The job history as the operator reads it: one row per record under a heading, newest last,
// as `halvex-cli history` prints it.

#include <cstdint>
#include <string>
#include <vector>

#include "history/job_history.h"

namespace halvex {

// "M:SS", or "H:MM:SS" from an hour on; a negative time reads 0:00.
std::string HistoryDuration(int64_t ms);

// The heading and one line per record, each ending with a newline. Whatever the file held, a
// record is one line of plain text: control characters of its paths and messages (a line break,
// a terminal's escape) are shown as '?', a refusal's two lines are joined with " / ".
std::string HistoryTable(const std::vector<HistoryRecord>& records);

}  // namespace halvex
