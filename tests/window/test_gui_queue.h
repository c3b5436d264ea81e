// SPDX-License-Identifier: Apache-2.0
#pragma once
// A window thread's event queue without a toolkit: tasks posted from any thread run on the thread
// that calls RunUntil, in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "window/panel_relay.h"

namespace halvex {

class TestQueue final : public GuiThreadQueue {
 public:
  void Post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }

  // Runs tasks on the calling thread until `done` holds after a task (or at once).
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  size_t Waiting() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace halvex
