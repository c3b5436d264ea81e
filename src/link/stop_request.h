// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operator's stop of a running job or nozzle check. The front end requests it from its own
// thread; every wait of the link (status polls, the ready wait, the reopen retries) looks at it
// between reads and in its pauses, so a printer that never answers no longer holds the worker
// for ever. A stop does not end the job by itself: the sequence sees it, sends no further band
// and runs its end steps, so the printer still receives its 0xAA.
//
// Thread-safe: Request and Requested from any thread; SleepMs on the worker's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "common/clock.h"

namespace halvex {

// The longest stretch a stoppable pause sleeps before it looks at the stop again. On the real
// clock it bounds how late a stop is seen inside a pause; on a virtual clock the slices add up
// to the same time, so the protocol's timing stays exact.
inline constexpr uint32_t kStopSliceMs = 20;

class StopRequest {
 public:
  using Listener = std::function<void()>;

  StopRequest() = default;
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Asks the running worker to stop, and runs every listener on the calling thread.
  void Request();
  bool Requested() const { return requested_.load(std::memory_order_acquire); }
  // Before a worker starts: a stop meant for the last job does not stop the next one.
  void Clear() { requested_.store(false, std::memory_order_release); }

  // Holds the caller for `ms` of `clock`'s time, or less once a stop is requested. True when the
  // whole pause passed without a stop; false at once when a stop was already requested.
  bool SleepMs(Clock& clock, uint32_t ms);

  // Called at every Request, for a front end that must let go of a message the worker is
  // waiting on. The listener runs with the registry locked: it must only wake someone up, never
  // call back into this object. Unsubscribe returns once no call of that listener is running.
  uint64_t Subscribe(Listener listener);
  void Unsubscribe(uint64_t id);

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  std::map<uint64_t, Listener> listeners_;
  uint64_t nextId_ = 1;
};

}  // namespace halvex
