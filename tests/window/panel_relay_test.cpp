// SPDX-License-Identifier: Apache-2.0
// The worker-to-window hand-off without any toolkit: the test's own thread plays the window's
// thread and runs the queued tasks; a worker thread talks to the relay as a job does. Runs under
// ThreadSanitizer.
#include "window/panel_relay.h"

#include "tests/window/test_gui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvex {
namespace {

// What the window would do with each call, written down with the thread it ran on.
class RecordingPanel final : public OperatorPanel {
 public:
  explicit RecordingPanel(std::function<void(const std::string&)> onMessage = {})
      : onMessage_(std::move(onMessage)) {}
  void ShowMessage(const std::string& text) override {
    Note("message " + text);
    if (onMessage_) onMessage_(text);
  }
  void SetProgressRange(uint32_t low, uint32_t high) override {
    Note("range " + std::to_string(low) + ".." + std::to_string(high));
  }
  void SetProgressPosition(uint32_t position) override {
    Note("position " + std::to_string(position));
  }
  void WorkerFinished() override { Note("finished"); }

  std::vector<std::string> Calls;
  std::vector<std::thread::id> Threads;

 private:
  void Note(std::string call) {
    Calls.push_back(std::move(call));
    Threads.push_back(std::this_thread::get_id());
  }
  std::function<void(const std::string&)> onMessage_;
};

class PanelRelayTest : public ::testing::Test {
 protected:
  TestQueue queue_;
  PanelRelay relay_{queue_};
};

TEST_F(PanelRelayTest, WorkerCallsReachTheWindowThreadInOrder) {
  RecordingPanel window;
  relay_.Attach(window);
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    relay_.SetProgressRange(0, 3);
    for (uint32_t row = 1; row <= 3; ++row) relay_.SetProgressPosition(row);
    relay_.ShowMessage("between");
    relay_.SetProgressPosition(0);
    relay_.WorkerFinished();
    finished = true;
  });
  queue_.RunUntil([&] { return !window.Calls.empty() && window.Calls.back() == "finished"; });
  worker.join();

  const std::vector<std::string> expected = {"range 0..3", "position 1",      "position 2",
                                             "position 3", "message between", "position 0",
                                             "finished"};
  EXPECT_EQ(window.Calls, expected);
  for (const auto& id : window.Threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(PanelRelayTest, WorkerWaitsUntilTheMessageIsClosed) {
  std::atomic<bool> workerWentOn{false};
  bool wentOnWhileOpen = false;
  RecordingPanel window([&](const std::string&) {
    // The box is open: give the worker every chance to run past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wentOnWhileOpen = workerWentOn.load();
  });
  relay_.Attach(window);
  std::thread worker([&] {
    relay_.ShowMessage("Data interrupt");
    workerWentOn = true;
  });
  queue_.RunUntil([&] { return !window.Calls.empty(); });
  worker.join();
  EXPECT_FALSE(wentOnWhileOpen);
  EXPECT_TRUE(workerWentOn);
}

TEST_F(PanelRelayTest, ProgressQueuedWhileAMessageIsOpenIsShownByItsLoop) {
  // A message box runs a loop of its own; the worker's earlier calls still reach the window.
  RecordingPanel window(
      [&](const std::string&) { queue_.RunUntil([&] { return queue_.Waiting() == 0; }); });
  relay_.Attach(window);
  std::thread worker([&] {
    relay_.ShowMessage("first");
    relay_.SetProgressPosition(5);
    relay_.ShowMessage("second");
  });
  queue_.RunUntil([&] { return window.Calls.size() == 3; });
  worker.join();
  EXPECT_EQ(window.Calls,
            (std::vector<std::string>{"message first", "position 5", "message second"}));
}

TEST_F(PanelRelayTest, AStopLetsAWaitingWorkerGoWhileTheBoxIsStillOpen) {
  StopRequest stop;
  relay_.WatchStop(stop);
  std::atomic<bool> workerWentOn{false};
  bool wentOnWhileOpen = false;
  RecordingPanel window([&](const std::string&) {
    // The operator presses Stop while the box is open; the box stays open a while longer.
    stop.Request();
    for (int i = 0; i < 500 && !workerWentOn.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    wentOnWhileOpen = workerWentOn.load();
  });
  relay_.Attach(window);
  std::thread worker([&] {
    relay_.ShowMessage("Query interrupt");
    workerWentOn = true;
  });
  queue_.RunUntil([&] { return !window.Calls.empty(); });
  worker.join();
  EXPECT_TRUE(wentOnWhileOpen) << "the worker waited for the box in spite of the stop";
  relay_.UnwatchStop();
}

TEST_F(PanelRelayTest, AWorkersMessageGoesToTheWorkerBoxesAndOneOfTheWindowToThePanel) {
  struct Boxes final : WorkerMessages {
    void ShowWorkerMessage(const std::string& text) override { Shown.push_back(text); }
    std::vector<std::string> Shown;
  } boxes;
  RecordingPanel window;
  relay_.Attach(window);
  relay_.AttachWorkerMessages(&boxes);
  relay_.ShowMessage("from the window");
  std::thread worker([&] { relay_.ShowMessage("from the worker"); });
  queue_.RunUntil([&] { return !boxes.Shown.empty(); });
  worker.join();
  EXPECT_EQ(window.Calls, std::vector<std::string>{"message from the window"});
  EXPECT_EQ(boxes.Shown, std::vector<std::string>{"from the worker"});
}

TEST_F(PanelRelayTest, OnTheWindowThreadAMessageIsShownAtOnce) {
  RecordingPanel window;
  relay_.Attach(window);
  // Nothing runs the queue here: a queued message would never be shown and this would hang.
  relay_.ShowMessage("Please connect the USB cable.");
  EXPECT_EQ(window.Calls, std::vector<std::string>{"message Please connect the USB cable."});
  EXPECT_EQ(queue_.Waiting(), 0u);
}

TEST_F(PanelRelayTest, ShutdownLetsAWaitingWorkerGoAndDropsTheRest) {
  RecordingPanel window;
  relay_.Attach(window);
  std::atomic<bool> released{false};
  std::thread worker([&] {
    relay_.ShowMessage("never answered");
    released = true;
    relay_.SetProgressPosition(9);
    relay_.WorkerFinished();
  });
  // The message is queued but the window thread is closing instead of running it.
  while (queue_.Waiting() == 0) std::this_thread::yield();
  relay_.Shutdown();
  worker.join();
  EXPECT_TRUE(released);
  queue_.RunUntil([&] { return queue_.Waiting() == 0; });
  EXPECT_TRUE(window.Calls.empty());
  EXPECT_TRUE(relay_.IsShutDown());
}

TEST_F(PanelRelayTest, WithoutAWindowNothingWaits) {
  std::thread worker([&] {
    relay_.ShowMessage("nobody to answer");
    relay_.SetProgressPosition(1);
  });
  worker.join();
  RecordingPanel window;
  relay_.Attach(window);
  queue_.RunUntil([&] { return queue_.Waiting() == 0; });
  // The message nobody waited for is not shown late; progress is harmless and may be.
  for (const auto& call : window.Calls) EXPECT_FALSE(call.starts_with("message")) << call;
}

TEST_F(PanelRelayTest, ManyCallsFromAWorkerKeepTheirOrder) {
  RecordingPanel window;
  relay_.Attach(window);
  constexpr uint32_t kRows = 20'000;
  std::thread worker([&] {
    relay_.SetProgressRange(0, kRows);
    for (uint32_t row = 1; row <= kRows; ++row) {
      relay_.SetProgressPosition(row);
      if (row % 5'000 == 0) relay_.ShowMessage(std::to_string(row));
    }
    relay_.WorkerFinished();
  });
  queue_.RunUntil([&] { return !window.Calls.empty() && window.Calls.back() == "finished"; });
  worker.join();
  ASSERT_EQ(window.Calls.size(), 1 + kRows + kRows / 5'000 + 1);
  uint32_t expectedRow = 1;
  for (size_t i = 1; i + 1 < window.Calls.size(); ++i) {
    if (window.Calls[i].starts_with("message")) {
      EXPECT_EQ(window.Calls[i], "message " + std::to_string(expectedRow - 1));
      continue;
    }
    ASSERT_EQ(window.Calls[i], "position " + std::to_string(expectedRow)) << i;
    ++expectedRow;
  }
}

}  // namespace
}  // namespace halvex
