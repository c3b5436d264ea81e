// SPDX-License-Identifier: Apache-2.0
#include "cli/job_panel.h"

#include <algorithm>

#include "cli/progress_line.h"
#include "common/duration_text.h"
#include "jobs/time_left.h"

namespace halvex::cli {

namespace {

// What the window's message box would have held the worker for.
constexpr uint32_t kMessageWaitMs = 1000;

}  // namespace

JobPanel::JobPanel(Clock& linkClock, std::FILE* out, bool terminal, std::string label,
                   std::string unit)
    : clock_(linkClock),
      out_(out),
      terminal_(terminal),
      label_(std::move(label)),
      unit_(std::move(unit)),
      utf8_(LocaleIsUtf8()) {}

void JobPanel::ShowMessage(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (!quiet_) {
      EndBarLine();
      std::fputs(text.c_str(), out_);
      if (text.empty() || text.back() != '\n') std::fputc('\n', out_);
      Flush();
    }
  }
  if (stop_ != nullptr)
    stop_->SleepMs(clock_, kMessageWaitMs);
  else
    clock_.SleepMs(kMessageWaitMs);
}

void JobPanel::SetProgressRange(uint32_t low, uint32_t high) {
  std::lock_guard lock(mutex_);
  low_ = low;
  high_ = high;
  startUs_ = clock_.NowUs();
  lastTenth_ = -1;
}

void JobPanel::SetProgressPosition(uint32_t position) {
  std::lock_guard lock(mutex_);
  Draw(position);
}

void JobPanel::WorkerFinished() {
  std::lock_guard lock(mutex_);
  if (quiet_) return;
  EndBarLine();
  Flush();
}

void JobPanel::Flush() {
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) quiet_ = true;
}

int64_t JobPanel::ElapsedUs() const {
  std::lock_guard lock(mutex_);
  return clock_.NowUs() - startUs_;
}

void JobPanel::Draw(uint32_t position) {
  if (quiet_) return;
  const uint32_t span = high_ > low_ ? high_ - low_ : 0;
  const uint32_t done = std::clamp(position, low_, std::max(low_, high_)) - low_;
  // The end of a job puts the bar back to 0; that is no progress to show.
  if (position == 0 && lastTenth_ >= 0) return;
  const double fraction = span == 0 ? 1.0 : static_cast<double>(done) / span;
  const std::string time = DurationText((clock_.NowUs() - startUs_) / 1'000'000);
  const uint32_t bands = bands_ ? bands_() : 0;
  // A print's line ends with its time left; a nozzle check has none.
  const std::string left = timeLeft_ ? FormatTimeLeft(timeLeft_()) : std::string();
  if (terminal_) {
    // The width is read at every draw: a resized terminal gets a line that fits at once.
    int columns = TerminalColumns(fileno(out_));
    ProgressFields fields{label_, fraction, done, span, unit_, bands, time, left};
    const std::string line = FormatProgressLine(fields, columns, utf8_);
    // Blanks after the text wipe what a longer line drawn before left behind, within the width.
    if (columns <= 0) columns = 80;
    const size_t shown = TextColumns(line);
    const size_t wipeTo = std::min(lastColumns_, static_cast<size_t>(columns - 1));
    std::fprintf(out_, "\r%s%s", line.c_str(),
                 std::string(wipeTo > shown ? wipeTo - shown : 0, ' ').c_str());
    lastColumns_ = shown;
    barDrawn_ = true;
  } else {
    const int tenth = static_cast<int>(fraction * 10);
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
    std::fprintf(out_, "%s: %3d%%  %u of %u %s, %u bands, printer time %s%s%s\n", label_.c_str(),
                 tenth * 10, done, span, unit_.c_str(), bands, time.c_str(),
                 left.empty() ? "" : ", ", TerminalText(left, utf8_).c_str());
  }
  if (lastTenth_ < 0) lastTenth_ = 0;
  Flush();
}

void JobPanel::EndBarLine() {
  if (barDrawn_) std::fputc('\n', out_);
  barDrawn_ = false;
  lastColumns_ = 0;
}

}  // namespace halvex::cli
