// SPDX-License-Identifier: Apache-2.0
// A whole print and a nozzle check from the core's worker thread to a window thread through the
// PanelRelay, with a window panel that does not use Qt: the hand-off of the real worker, proven
// under ThreadSanitizer (the Qt window itself cannot run there).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/window/test_gui_queue.h"
#include "window/panel_relay.h"

namespace halvex {
namespace {

// The window's side: used only on the test's thread, which plays the window's thread.
class WindowSide final : public OperatorPanel {
 public:
  void ShowMessage(const std::string& text) override {
    Check();
    Messages.push_back(text);
  }
  void SetProgressRange(uint32_t low, uint32_t high) override {
    Check();
    Ranges.emplace_back(low, high);
  }
  void SetProgressPosition(uint32_t position) override {
    Check();
    Positions.push_back(position);
  }
  void WorkerFinished() override {
    Check();
    ++Finished;
  }

  std::vector<std::string> Messages;
  std::vector<std::pair<uint32_t, uint32_t>> Ranges;
  std::vector<uint32_t> Positions;
  int Finished = 0;
  bool OffThread = false;

 private:
  void Check() { OffThread = OffThread || std::this_thread::get_id() != thread_; }
  std::thread::id thread_ = std::this_thread::get_id();
};

class RelayJobTest : public ::testing::Test {
 protected:
  // The second bulk chunk fails and so does the first reopen: the worker waits for the window
  // to close the data interrupt message.
  RelayJobTest() : printer_(clock_, {}, *FaultScript::Parse("bulk-fail@2,reopen-fail@1", nullptr)) {
    relay_.Attach(window_);
    system_.LoadSettings();
    system_.Connect();
  }

  void RunUntilFinished() {
    queue_.RunUntil([&] { return window_.Finished > 0; });
    system_.WaitForWorker();
  }

  test::TempDir dir_;
  VirtualClock clock_;
  VirtualPrinter printer_;
  TestQueue queue_;
  PanelRelay relay_{queue_};
  PrintSystem system_{printer_, clock_, relay_, dir_ / "cylinder.ini"};
  WindowSide window_;
};

TEST_F(RelayJobTest, PrintJobReportsToTheWindowThreadAndWaitsForItsMessage) {
  constexpr uint32_t kRows = 2'880;
  test::PrnWriter writer(test::EightPassHeader(1'000, kRows));
  for (uint32_t row = 0; row < kRows; ++row) writer.FillPlaneRow(row, 3, 0x99);
  writer.WriteTo(dir_ / "job.prn");
  ASSERT_TRUE(system_.OpenJobFile(dir_ / "job.prn").Accepted());

  ASSERT_EQ(system_.StartPrint(PrintRequest{}, dir_ / "job.prn"), StartResult::Started);
  RunUntilFinished();

  EXPECT_FALSE(window_.OffThread);
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
  EXPECT_EQ(window_.Messages.size(), 1u) << "the data interrupt message, answered here";
  ASSERT_EQ(window_.Ranges.size(), 1u);
  EXPECT_EQ(window_.Ranges[0], std::make_pair(0u, kRows));
  ASSERT_GE(window_.Positions.size(), 3u);
  EXPECT_EQ(window_.Positions.back(), 0u);
  EXPECT_EQ(*std::max_element(window_.Positions.begin(), window_.Positions.end()), kRows);
  EXPECT_EQ(window_.Finished, 1);
  EXPECT_TRUE(system_.IsIdle());
}

TEST_F(RelayJobTest, NozzleCheckReportsToTheWindowThread) {
  ASSERT_EQ(system_.StartNozzleCheck(), StartResult::Started);
  RunUntilFinished();
  EXPECT_FALSE(window_.OffThread);
  EXPECT_EQ(window_.Ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
  EXPECT_EQ(window_.Positions.back(), 1u);
  EXPECT_EQ(window_.Finished, 1);
}

}  // namespace
}  // namespace halvex
