// SPDX-License-Identifier: Apache-2.0
#pragma once
// The hand-off from a worker thread to the window's thread, kept free of any toolkit so it can be
// proven under ThreadSanitizer. The window gives it a queue that runs tasks on its own thread and
// the panel that drives its widgets there; the relay is the OperatorPanel the core talks to.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/operator_panel.h"
#include "link/stop_request.h"

namespace halvex {

// Runs tasks on the window's thread, one after the other, in the order they were posted.
class GuiThreadQueue {
 public:
  virtual ~GuiThreadQueue() = default;
  // Called from any thread; returns at once.
  virtual void Post(std::function<void()> task) = 0;
};

// The window's side of a message that a worker waits on: shown so that the window stays usable
// meanwhile (the operator can still press Stop), on the window's thread. Returns once the box is
// closed, by the operator or because the worker no longer waits for it.
class WorkerMessages {
 public:
  virtual ~WorkerMessages() = default;
  virtual void ShowWorkerMessage(const std::string& text) = 0;
};

class PanelRelay final : public OperatorPanel {
 public:
  // The thread that constructs the relay is taken as the window's thread.
  explicit PanelRelay(GuiThreadQueue& queue);
  ~PanelRelay() override;
  PanelRelay(const PanelRelay&) = delete;
  PanelRelay& operator=(const PanelRelay&) = delete;

  // The panel that shows things; used only on the window's thread. Calls made before a panel is
  // attached are dropped.
  void Attach(OperatorPanel& gui);
  // Where a worker's messages go instead of the panel's ShowMessage (none: to the panel).
  void AttachWorkerMessages(WorkerMessages* workerMessages);
  // The stop of the worker: a worker waiting for a message box is let go at once when it comes.
  // Set before any worker runs, on the window's thread; UnwatchStop before the stop goes (the
  // relay's destructor does it too, for a stop that outlives the relay).
  void WatchStop(StopRequest& stop);
  void UnwatchStop();

  // On the window's thread the message is shown at once. From a worker it is queued, and the
  // worker waits until the operator has closed the box (or the relay is shut down, or a stop
  // was requested: the box may then stay open until the window closes it).
  void ShowMessage(const std::string& text) override;
  // Queued from any thread, so a worker never waits for the window to repaint.
  void SetProgressRange(uint32_t low, uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void WorkerFinished() override;

  // The window is going away: nothing more reaches it, and a worker waiting for a message box is
  // let go without one (the window has stopped the link first, so nothing more is sent).
  void Shutdown();
  bool IsShutDown() const;

 private:
  void PostToGui(std::function<void(OperatorPanel&)> call);

  GuiThreadQueue& queue_;
  const std::thread::id guiThread_;
  StopRequest* stop_ = nullptr;
  uint64_t stopListener_ = 0;
  // Shared with the queued tasks, which may run after the relay is gone.
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace halvex
