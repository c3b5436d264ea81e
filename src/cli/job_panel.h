// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operator panel of a job on the command line: the link's messages go to stderr, and where
// the window would wait for OK the command waits one second on the link's clock and goes on.
// Progress goes to stderr too: a bar redrawn in place on a terminal (rows read of RowCount,
// bands handed over, printer time so far, time left; as much as the terminal's width takes,
// see progress_line.h), otherwise one line per tenth of the job. ASCII outside a UTF-8 locale.
// A stop lets go of the one-second wait of a message at once. Once a write fails (the reader of
// a pipe went away, the terminal was closed) the panel goes quiet: the job goes on without it.
//
// Called from the worker thread (and from the command's own thread for the steps' refusals).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "link/stop_request.h"

namespace halvex::cli {

class JobPanel final : public OperatorPanel {
 public:
  // `label` starts every progress line ("print", "nozzle-check"); `unit` names what the
  // progress counts ("rows", "bands").
  JobPanel(Clock& linkClock, std::FILE* out, bool terminal, std::string label, std::string unit);

  // Where the bands come from: read while the progress is drawn.
  void SetBandCounter(std::function<uint32_t()> bands) { bands_ = std::move(bands); }
  // Where the time left comes from (a print job's; none for a nozzle check).
  void SetTimeLeft(std::function<std::optional<int64_t>()> timeLeft) {
    timeLeft_ = std::move(timeLeft);
  }
  // The stop that ends a message's wait early.
  void SetStop(StopRequest* stop) { stop_ = stop; }

  void ShowMessage(const std::string& text) override;
  void SetProgressRange(uint32_t low, uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void WorkerFinished() override;

  // Printer time since the progress range was set.
  int64_t ElapsedUs() const;

 private:
  void Draw(uint32_t position);
  void EndBarLine();
  // After a write: a failed one makes the panel quiet for good.
  void Flush();

  Clock& clock_;
  std::FILE* out_;
  const bool terminal_;
  const std::string label_;
  const std::string unit_;
  const bool utf8_;
  std::function<uint32_t()> bands_;
  std::function<std::optional<int64_t>()> timeLeft_;
  StopRequest* stop_ = nullptr;
  mutable std::mutex mutex_;
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  int64_t startUs_ = 0;
  int lastTenth_ = -1;
  bool barDrawn_ = false;
  size_t lastColumns_ = 0;  // how wide the bar line drawn last is
  bool quiet_ = false;
};

}  // namespace halvex::cli
