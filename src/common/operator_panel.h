// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a worker (and the file checks) need of the operator's front end. The window implements it
// by marshalling to the GUI thread, the terminal by printing, tests by recording.

#include <cstdint>
#include <string>

namespace halvex {

class OperatorPanel {
 public:
  virtual ~OperatorPanel() = default;
  // A message with one OK button. Returns once the operator has closed it; called on the thread
  // of the operation that has something to say (the worker's, during a job), which it holds.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetProgressRange(uint32_t low, uint32_t high) = 0;
  virtual void SetProgressPosition(uint32_t position) = 0;
  // The worker's last act: the system is idle again and Print and Nozzle Check may be used.
  virtual void WorkerFinished() = 0;
};

}  // namespace halvex
