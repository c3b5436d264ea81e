// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operator panel of a printer of the server. Nobody sits at it: the progress and the link's
// messages are kept for the job's state message and the web page, and where the window would
// wait for OK the job waits one second on the link's clock and goes on, as on the command line.
// A stop lets go of that wait at once.
//
// Called from the worker thread (and from the job's thread for the steps' refusals); read from
// any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "link/stop_request.h"

namespace halvex::server {

class ServerPanel final : public OperatorPanel {
 public:
  explicit ServerPanel(Clock& linkClock);

  void SetStop(StopRequest* stop) { stop_ = stop; }
  // Where a print's time left comes from; none for a nozzle check.
  void SetTimeLeft(std::function<std::optional<int64_t>()> timeLeft);

  void ShowMessage(const std::string& text) override;
  void SetProgressRange(uint32_t low, uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void WorkerFinished() override;

  // A new job: no message, no progress.
  void Reset();
  // "NN%  m:ss left" as the window's progress bar reads (with "estimating…" before the first
  // estimate), or the link's message while it lasts (until the progress moves on). Empty when
  // there is nothing to say.
  std::string StatusText() const;
  // The last message shown in this job (a refusal's text), without its line break.
  std::string LastMessage() const;
  // Percent of the progress range reached, 0 to 100.
  int Percent() const;

 private:
  Clock& clock_;
  StopRequest* stop_ = nullptr;
  mutable std::mutex mutex_;
  std::function<std::optional<int64_t>()> timeLeft_;
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  uint32_t position_ = 0;
  bool ranged_ = false;
  std::string message_;
  bool messageCurrent_ = false;
};

}  // namespace halvex::server
