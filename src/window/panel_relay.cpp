// SPDX-License-Identifier: Apache-2.0
#include "window/panel_relay.h"

#include <condition_variable>

namespace halvex {

struct PanelRelay::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  OperatorPanel* gui = nullptr;
  WorkerMessages* workerMessages = nullptr;
  bool shutDown = false;
  // Moves on at every stop, so a waiting worker sees the stop that came while it waited.
  uint64_t stops = 0;
};

PanelRelay::PanelRelay(GuiThreadQueue& queue)
    : queue_(queue), guiThread_(std::this_thread::get_id()), shared_(std::make_shared<Shared>()) {}

PanelRelay::~PanelRelay() {
  UnwatchStop();
}

void PanelRelay::UnwatchStop() {
  StopRequest* stop = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    std::swap(stop, stop_);
  }
  // Outside the lock: a running listener holds the stop's registry and waits for ours.
  if (stop != nullptr) stop->Unsubscribe(stopListener_);
}

void PanelRelay::Attach(OperatorPanel& gui) {
  std::lock_guard lock(shared_->mutex);
  shared_->gui = &gui;
}

void PanelRelay::AttachWorkerMessages(WorkerMessages* workerMessages) {
  std::lock_guard lock(shared_->mutex);
  shared_->workerMessages = workerMessages;
}

void PanelRelay::WatchStop(StopRequest& stop) {
  UnwatchStop();
  stopListener_ = stop.Subscribe([shared = shared_] {
    std::lock_guard lock(shared->mutex);
    ++shared->stops;
    shared->answered.notify_all();
  });
  std::lock_guard lock(shared_->mutex);
  stop_ = &stop;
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
    WorkerMessages* boxes = nullptr;
    {
      std::lock_guard lock(shared->mutex);
      boxes = shared->workerMessages;
    }
    if (boxes != nullptr)
      boxes->ShowWorkerMessage(text);
    else
      gui.ShowMessage(text);
    std::lock_guard lock(shared->mutex);
    *done = true;
    shared->answered.notify_all();
  });
  std::unique_lock lock(shared_->mutex);
  const uint64_t stopsBefore = shared_->stops;
  const bool stoppedBefore = stop_ != nullptr && stop_->Requested();
  shared_->answered.wait(lock, [&] {
    return *done || shared_->shutDown || stoppedBefore || shared_->stops != stopsBefore;
  });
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
