#include "window/panel_relay.h"

#include <condition_variable>

namespace halvex {

struct PanelRelay::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  OperatorPanel* gui = nullptr;
  bool shutDown = false;
};

PanelRelay::PanelRelay(GuiThreadQueue& queue)
    : queue_(queue), guiThread_(std::this_thread::get_id()), shared_(std::make_shared<Shared>()) {}

void PanelRelay::Attach(OperatorPanel& gui) {
  std::lock_guard lock(shared_->mutex);
  shared_->gui = &gui;
}

void PanelRelay::PostToGui(std::function<void(OperatorPanel&)> call) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->shutDown) return;
  }
  queue_.Post([shared = shared_, call = std::move(call)] {
    OperatorPanel* gui = nullptr;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->shutDown) return;
      gui = shared->gui;
    }
    // No lock is held here: a message box runs a nested event loop that may run further tasks.
    if (gui != nullptr) call(*gui);
  });
}

void PanelRelay::ShowMessage(const std::string& text) {
  if (std::this_thread::get_id() == guiThread_) {
    OperatorPanel* gui = nullptr;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->shutDown) return;
      gui = shared_->gui;
    }
    if (gui != nullptr) gui->ShowMessage(text);
    return;
  }

  {
    // Nobody could answer a box: go on as the terminal would.
    std::lock_guard lock(shared_->mutex);
    if (shared_->shutDown || shared_->gui == nullptr) return;
  }
  // The answer is shared with the queued task: if the relay is shut down while the box is open,
  // the worker leaves and the task still has somewhere to write.
  auto done = std::make_shared<bool>(false);
  PostToGui([shared = shared_, done, text](OperatorPanel& gui) {
    gui.ShowMessage(text);
    std::lock_guard lock(shared->mutex);
    *done = true;
    shared->answered.notify_all();
  });
  std::unique_lock lock(shared_->mutex);
  shared_->answered.wait(lock, [&] { return *done || shared_->shutDown; });
}

void PanelRelay::SetProgressRange(uint32_t low, uint32_t high) {
  PostToGui([low, high](OperatorPanel& gui) { gui.SetProgressRange(low, high); });
}

void PanelRelay::SetProgressPosition(uint32_t position) {
  PostToGui([position](OperatorPanel& gui) { gui.SetProgressPosition(position); });
}

void PanelRelay::WorkerFinished() {
  PostToGui([](OperatorPanel& gui) { gui.WorkerFinished(); });
}

void PanelRelay::Shutdown() {
  std::lock_guard lock(shared_->mutex);
  shared_->shutDown = true;
  shared_->answered.notify_all();
}

bool PanelRelay::IsShutDown() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->shutDown;
}

}  // namespace halvex
