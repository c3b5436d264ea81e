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

namespace halvex {

// Runs tasks on the window's thread, one after the other, in the order they were posted.
class GuiThreadQueue {
 public:
  virtual ~GuiThreadQueue() = default;
  // Called from any thread; returns at once.
  virtual void Post(std::function<void()> task) = 0;
};

class PanelRelay final : public OperatorPanel {
 public:
  // The thread that constructs the relay is taken as the window's thread.
  explicit PanelRelay(GuiThreadQueue& queue);
  PanelRelay(const PanelRelay&) = delete;
  PanelRelay& operator=(const PanelRelay&) = delete;

  // The panel that shows things; used only on the window's thread. Calls made before a panel is
  // attached are dropped.
  void Attach(OperatorPanel& gui);

  // On the window's thread the message is shown at once. From a worker it is queued, and the
  // worker waits until the operator has closed the box (or the relay is shut down).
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
  // Shared with the queued tasks, which may run after the relay is gone.
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace halvex
