// SPDX-License-Identifier: Apache-2.0
#include "server/server_panel.h"

#include <algorithm>

#include "jobs/time_left.h"

namespace halvex::server {

namespace {

// What the window's message box would have held the worker for.
constexpr uint32_t kMessageWaitMs = 1000;

// Strips only the trailing breaks, so "a\nb\r\n" becomes "a\nb".
std::string WithoutTrailingBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

ServerPanel::ServerPanel(Clock& linkClock) : clock_(linkClock) {}

void ServerPanel::SetTimeLeft(std::function<std::optional<int64_t>()> timeLeft) {
  std::lock_guard lock(mutex_);
  timeLeft_ = std::move(timeLeft);
}

void ServerPanel::ShowMessage(const std::string& text) {
  {
    // The lock ends before the wait below, so readers can fetch the message while the caller
    // sleeps.
    std::lock_guard lock(mutex_);
    message_ = WithoutTrailingBreaks(text);
    messageCurrent_ = true;
  }
  if (stop_ != nullptr)
    stop_->SleepMs(clock_, kMessageWaitMs);
  else
    clock_.SleepMs(kMessageWaitMs);
}

void ServerPanel::SetProgressRange(uint32_t low, uint32_t high) {
  std::lock_guard lock(mutex_);
  low_ = low;
  high_ = high;
  position_ = low;
  ranged_ = true;
}

void ServerPanel::SetProgressPosition(uint32_t position) {
  std::lock_guard lock(mutex_);
  // The end of a job puts the bar back to 0: the job's last progress stays to be seen.
  if (position == 0 && position_ > 0) return;
  // Repeating the same position keeps the message current; only a change lets the percentage show
  // again.
  if (position != position_) messageCurrent_ = false;
  position_ = position;
}

void ServerPanel::WorkerFinished() {}

void ServerPanel::Reset() {
  std::lock_guard lock(mutex_);
  // Set directly, since SetProgressPosition(0) would keep a position above 0.
  low_ = high_ = position_ = 0;
  ranged_ = false;
  message_.clear();
  messageCurrent_ = false;
}

int ServerPanel::Percent() const {
  std::lock_guard lock(mutex_);
  if (!ranged_) return 0;
  // An empty or reversed range has span 0 and counts as fully done.
  const uint32_t span = high_ > low_ ? high_ - low_ : 0;
  if (span == 0) return 100;
  // Clamping keeps the result within 0 to 100: range 100 to 300 at position 150 gives 50 * 100 /
  // 200 = 25. The product is 64-bit because done * 100 can exceed 32 bits.
  const uint32_t done = std::clamp(position_, low_, high_) - low_;
  return static_cast<int>(static_cast<uint64_t>(done) * 100 / span);
}

std::string ServerPanel::StatusText() const {
  std::function<std::optional<int64_t>()> timeLeft;
  {
    std::lock_guard lock(mutex_);
    if (messageCurrent_) return message_;
    if (!ranged_) return {};
    timeLeft = timeLeft_;
  }
  // Percent() takes the non-recursive mutex itself, so the block above must have released it; the
  // copied callback also runs unlocked.
  std::string text = std::to_string(Percent()) + "%";
  if (timeLeft) text += "  " + FormatTimeLeft(timeLeft());
  return text;
}

std::string ServerPanel::LastMessage() const {
  std::lock_guard lock(mutex_);
  // Still returned after progress has moved on, until Reset clears it.
  return message_;
}

}  // namespace halvex::server
