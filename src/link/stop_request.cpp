// SPDX-License-Identifier: Apache-2.0
#include "link/stop_request.h"

#include <algorithm>

namespace halvex {

void StopRequest::Request() {
  requested_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  for (auto& [id, listener] : listeners_) listener();
}

bool StopRequest::SleepMs(Clock& clock, uint32_t ms) {
  if (Requested()) return false;
  // Against a deadline rather than slice by slice, so the real clock's overshoot of each slice
  // does not add up over a long pause.
  const int64_t deadlineUs = clock.NowUs() + static_cast<int64_t>(ms) * 1000;
  for (;;) {
    const int64_t leftUs = deadlineUs - clock.NowUs();
    if (leftUs <= 0) return true;
    const auto leftMs = static_cast<uint32_t>((leftUs + 999) / 1000);
    clock.SleepMs(std::min(leftMs, kStopSliceMs));
    if (Requested()) return false;
  }
}

uint64_t StopRequest::Subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  const uint64_t id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void StopRequest::Unsubscribe(uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

}  // namespace halvex
