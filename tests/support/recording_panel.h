// SPDX-License-Identifier: Apache-2.0
#pragma once
// An operator panel that records what it is asked to show, for tests. Thread-safe, so a worker
// may report while the test thread reads.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/operator_panel.h"

namespace halvex::test {

// Keeps what a worker reports, in order, so that a test can check it afterwards. One mutex guards
// the whole state: the overrides append or store under it, and the getters return copies made
// under it, so a test can go through a result while the worker carries on.
class RecordingPanel : public OperatorPanel {
 public:
  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  void SetProgressRange(uint32_t low, uint32_t high) override {
    std::lock_guard lock(mutex_);
    rangeLow_ = low;
    rangeHigh_ = high;
  }
  void SetProgressPosition(uint32_t position) override {
    std::lock_guard lock(mutex_);
    positions_.push_back(position);
  }
  void WorkerFinished() override {
    std::lock_guard lock(mutex_);
    ++finished_;
  }

  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<uint32_t> Positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
  }
  // Both ends are read under one lock, so a pair never mixes two ranges.
  std::pair<uint32_t, uint32_t> Range() const {
    std::lock_guard lock(mutex_);
    return {rangeLow_, rangeHigh_};
  }
  int FinishedCount() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // The progress range is left as it was; only messages, positions and the finish count start
  // again.
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    positions_.clear();
    finished_ = 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<uint32_t> positions_;
  uint32_t rangeLow_ = 0;
  uint32_t rangeHigh_ = 0;
  int finished_ = 0;
};

}  // namespace halvex::test
