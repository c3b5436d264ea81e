// SPDX-License-Identifier: Apache-2.0
// The recovery of the link against every fault the virtual printer can inject: the bands still
// reach the printer whole, in order, each printed once with the pass command it was laid out for.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/printer_link.h"
#include "tests/link/link_fixture.h"

namespace halvex {
namespace {

using test::Join;
using test::kTransferColumnBytes;
using test::Times;

// Six bands are handed over, an even number, so a bidirectional run ends on a complete pair of
// 0x02 and 0x03 passes. The abort test uses the same number as the upper limit of its loop.
constexpr uint32_t kBands = 6;

// One fault script with the traces it must leave. In a script the number after @ is the occurrence
// struck first and the number after x is how many in a row: reopen-fail@1x2 makes the first two
// reopens fail.
struct FaultCase {
  const char* Name;
  const char* Script;
  // Checked after the run, so that a script which misses its moment fails the test instead of
  // passing as a fault-free run.
  std::vector<FaultKind> Fired;  // kinds that must have struck
  size_t InterruptMessages;      // one per reopen that failed
};

class LinkRecovers : public test::LinkFixture, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // Hands over kBands bidirectional bands of 10,000 columns (two chunks each), each with its
  // own content, as the band loop of a job does. Returns the digest of each band handed over.
  std::vector<uint64_t> RunBands() {
    link_->BeginJob(1);
    link_->SendWordCommand(0x01, 10000);
    std::vector<uint64_t> digests;
    for (uint32_t band = 0; band < kBands && !link_->AbortRequested(); ++band) {
      FillTransferBuffer(10000 * kTransferColumnBytes, static_cast<uint8_t>(band));
      link_->HandOverBand(Band(10000));
      digests.push_back(TransferDigest(10000));
    }
    return digests;
  }
};

TEST_P(LinkRecovers, AndEveryBandIsPrintedOnceInOrder) {
  Make(GetParam().Script);
  const std::vector<uint64_t> digests = RunBands();
  ASSERT_EQ(digests.size(), kBands);
  if (std::string_view(GetParam().Name) == "ReopenFail") {
    EXPECT_EQ(panel_.Messages().at(0), kDataInterruptMessage) << "it failed in the band send";
  }

  std::vector<uint64_t> printed;
  std::vector<uint8_t> opcodes;
  for (const BandRecord& band : printer_->Bands()) {
    if (!band.Printed()) continue;
    printed.push_back(band.Digest);
    opcodes.push_back(band.PassOpcode);
  }
  EXPECT_EQ(printed, digests);
  EXPECT_EQ(opcodes, (std::vector<uint8_t>{0x02, 0x03, 0x02, 0x03, 0x02, 0x03}));
  EXPECT_FALSE(link_->AbortRequested());
  for (FaultKind kind : GetParam().Fired)
    EXPECT_GT(printer_->FaultsFired(kind), 0u) << FaultKindName(kind) << " never struck";
  for (const std::string& m : panel_.Messages())
    EXPECT_TRUE(m == kDataInterruptMessage || m == kQueryInterruptMessage ||
                m == kCommandInterruptMessage)
        << m;
  EXPECT_EQ(panel_.Messages().size(), GetParam().InterruptMessages);
}

// Bulk transfers are counted across resends. In bulk-fail@4x2 the second band's second chunk fails
// as number 4, then number 5, the first chunk of its resend, fails too.
INSTANTIATE_TEST_SUITE_P(
    Faults, LinkRecovers,
    ::testing::Values(
        FaultCase{"NoFault", "", {}, 0},
        FaultCase{"BulkFail", "bulk-fail@3", {FaultKind::BulkFail}, 0},
        FaultCase{"BulkFailTwiceInARow", "bulk-fail@4x2", {FaultKind::BulkFail}, 0},
        FaultCase{"BulkTimeout", "bulk-timeout@2", {FaultKind::BulkTimeout}, 0},
        FaultCase{"BulkZero", "bulk-zero@4", {FaultKind::BulkZero}, 0},
        // Command 3 is the second band's pass command: taken, printed, but it seems lost.
        FaultCase{"CtrlTimeoutOfAPassCommand", "ctrl-timeout@3", {FaultKind::CtrlTimeout}, 0},
        FaultCase{"StatusFailOfAPassAnswer", "status-fail@1", {FaultKind::StatusFail}, 0},
        FaultCase{"StatusFailInReadyWaits", "status-fail@3x4", {FaultKind::StatusFail}, 0},
        FaultCase{"ReopenFail",
                  "bulk-fail@2,reopen-fail@1x2",
                  {FaultKind::BulkFail, FaultKind::ReopenFail},
                  2},
        FaultCase{"NotReady", "not-ready@2x60", {FaultKind::NotReady}, 0},
        FaultCase{"NoPassAnswer", "no-pass-answer@3x2", {FaultKind::NoPassAnswer}, 0},
        FaultCase{"AllAtOnce",
                  "bulk-fail@2,bulk-timeout@5,bulk-zero@8,ctrl-timeout@6,status-fail@9,"
                  "reopen-fail@3,not-ready@4x53,no-pass-answer@2",
                  {FaultKind::BulkFail, FaultKind::BulkTimeout, FaultKind::BulkZero,
                   FaultKind::CtrlTimeout, FaultKind::StatusFail, FaultKind::ReopenFail,
                   FaultKind::NotReady, FaultKind::NoPassAnswer},
                  1}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(LinkRecovers, AbortStopsThePassCommandsForTheRestOfTheJob) {
  Make("abort@2");
  link_->BeginJob(1);
  link_->SendWordCommand(0x01, 1000);
  uint32_t handOvers = 0;
  while (!link_->AbortRequested() && handOvers < kBands) {
    link_->HandOverBand(Band(1000));
    ++handOvers;
  }
  EXPECT_TRUE(link_->AbortRequested());
  // The second band's ready wait meets the printer's first 0x55; the third's meets 0xF0.
  EXPECT_EQ(handOvers, 3u);
  const std::vector<BandRecord> bands = printer_->Bands();
  ASSERT_EQ(bands.size(), 3u) << "the aborted hand-over still sent its data";
  EXPECT_TRUE(bands[0].Printed());
  EXPECT_TRUE(bands[1].Printed());
  EXPECT_FALSE(bands[2].Printed());
  EXPECT_EQ(link_->DirectionToggle(), 0) << "no pass command was built for the third band";
}

TEST_F(LinkRecovers, ARecoveryGoesOnToTheResendEvenAfterSeeingAbort) {
  Make("bulk-fail@1,abort@1");
  link_->SendWordCommand(0x01, 1000);
  link_->SendBand(Band(1000));
  EXPECT_TRUE(link_->AbortRequested());
  EXPECT_EQ(Trace(), (std::vector<std::string>{"cmd:01", "bulk:360000!", "reopen", "st:f0",
                                               "cmd:05", "st:00", "st:05", "bulk:360000"}));
  link_->SendPassCommand();
  EXPECT_EQ(Trace().back(), "bulk:360000") << "no pass command after an abort";
}

// ---- a reopen that fails ------------------------------------------------------------------------

struct ReopenCase {
  const char* Name;
  const char* Script;
  std::function<void(PrinterLink&, std::span<const uint8_t> band)> Run;
  std::string_view Message;
};

class LinkReopenFails : public test::LinkFixture,
                        public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(LinkReopenFails, TellsTheOperatorEachTimeAndTriesAgainAfterAPause) {
  Make(GetParam().Script);
  link_->SendWordCommand(0x01, 1);
  GetParam().Run(*link_, Band(1));
  EXPECT_EQ(panel_.Messages(), (std::vector<std::string>(3, std::string(GetParam().Message))));
  std::vector<TransferRecord> reopens = OfKind(TransferKind::Reopen);
  ASSERT_EQ(reopens.size(), 4u);
  for (size_t i = 1; i < reopens.size(); ++i)
    EXPECT_EQ(reopens[i].StartUs - reopens[i - 1].EndUs, 1'000'000) << "no busy retry";
  EXPECT_EQ(reopens.back().Status, UsbStatus::Ok);
  EXPECT_TRUE(printer_->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Loops, LinkReopenFails,
    ::testing::Values(ReopenCase{"InTheBandSend", "bulk-fail@1,reopen-fail@1x3",
                                 [](PrinterLink& l, std::span<const uint8_t> band) {
                                   l.SendBand(band);
                                 },
                                 kDataInterruptMessage},
                      ReopenCase{"InTheReadyWait", "not-ready@1x51,reopen-fail@1x3",
                                 [](PrinterLink& l, std::span<const uint8_t>) {
                                   l.SendShortCommand(0x38);
                                   l.WaitPrinterReady();
                                 },
                                 kQueryInterruptMessage},
                      ReopenCase{"InThePassCommand", "no-pass-answer@1,reopen-fail@1x3",
                                 [](PrinterLink& l, std::span<const uint8_t> band) {
                                   l.SendBand(band);
                                   l.SendPassCommand();
                                 },
                                 kCommandInterruptMessage}),
    [](const auto& row) { return std::string(row.param.Name); });

// ---- the operator answers from another thread ---------------------------------------------------

// Holds the worker in ShowMessage until the test thread answers, like the window's message box.
class BlockingPanel final : public OperatorPanel {
 public:
  // Waits until there are as many answers as messages. The wait releases the mutex, so the test
  // thread can call Answer and Messages meanwhile. Because answers are counted, one given before
  // the wait begins is not lost.
  void ShowMessage(const std::string& text) override {
    std::unique_lock lock(mutex_);
    messages_.push_back(text);
    shown_.notify_all();
    answered_.wait(lock, [&] { return answers_ >= messages_.size(); });
  }
  void SetProgressRange(uint32_t, uint32_t) override {}
  void SetProgressPosition(uint32_t) override {}
  void WorkerFinished() override {}

  // The count is the total since construction, so this returns at once if the message has already
  // been shown.
  void WaitForMessage(size_t count) {
    std::unique_lock lock(mutex_);
    shown_.wait(lock, [&] { return messages_.size() >= count; });
  }
  // Give one answer per message: a surplus one would let the next message pass without holding the
  // worker.
  void Answer() {
    std::lock_guard lock(mutex_);
    ++answers_;
    answered_.notify_all();
  }
  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable shown_, answered_;
  std::vector<std::string> messages_;
  size_t answers_ = 0;
};

TEST_F(LinkRecovers, TheWorkerWaitsForTheOperatorWhileTheCableIsOut) {
  Make();
  BlockingPanel operatorPanel;
  PrinterLink link(*printer_, clock_, operatorPanel);
  link.SendWordCommand(0x01, 10000);
  FillTransferBuffer(3'600'000, 3);
  const uint64_t digest = TransferDigest(10000);

  printer_->SetConnected(false);  // the cable is pulled before the band goes
  const std::span<const uint8_t> band = Band(10000);
  std::thread worker([&] { link.SendBand(band); });
  operatorPanel.WaitForMessage(1);
  EXPECT_TRUE(printer_->Bands().empty()) << "the worker is held by the message";
  operatorPanel.Answer();  // OK without plugging in: the reopen fails again
  operatorPanel.WaitForMessage(2);
  printer_->SetConnected(true);
  operatorPanel.Answer();
  worker.join();

  EXPECT_EQ(operatorPanel.Messages(),
            (std::vector<std::string>(2, std::string(kDataInterruptMessage))));
  ASSERT_EQ(printer_->Bands().size(), 1u);
  EXPECT_EQ(printer_->Bands()[0].Digest, digest);
}

// ---- the answer watch while a message is open ---------------------------------------------------

// A panel whose operator takes five minutes over every message.
class SlowOperatorPanel final : public test::RecordingPanel {
 public:
  explicit SlowOperatorPanel(Clock& clock) : clock_(clock) {}
  void ShowMessage(const std::string& text) override {
    RecordingPanel::ShowMessage(text);
    clock_.SleepMs(5 * 60'000);
  }

 private:
  Clock& clock_;
};

struct HeldMessageCase {
  const char* Name;
  bool OperatorAtHand;
  bool StoppedAnswering;  // the watch ended the recovery
};

void PrintTo(const HeldMessageCase& c, std::ostream* os) {
  *os << c.Name;
}

class LinkWatchDuringAMessage : public test::LinkFixture,
                                public ::testing::WithParamInterface<HeldMessageCase> {};

// With a limit of one minute: the operator's five minutes over the message are no silence of
// the printer; a panel without an operator holds the message for silence like any other.
TEST_P(LinkWatchDuringAMessage, CountsTheMessagesTimeOnlyWithoutAnOperator) {
  Make("bulk-fail@1,reopen-fail@1");
  SlowOperatorPanel slow(clock_);
  PrinterLink link(*printer_, clock_, slow);
  link.SetAnswerLimitMs(60'000);
  link.SetOperatorAtHand(GetParam().OperatorAtHand);
  link.RestartAnswerWatch();
  link.SendWordCommand(0x01, 1);
  FillTransferBuffer(kTransferColumnBytes, 9);
  link.SendBand(Band(1));
  EXPECT_EQ(slow.Messages().size(), 1u);
  EXPECT_EQ(link.PrinterStoppedAnswering(), GetParam().StoppedAnswering);
  EXPECT_EQ(link.StopRequested(), GetParam().StoppedAnswering);
  // The band goes again once the device is back, unless the watch stopped the job first.
  EXPECT_EQ(printer_->Bands().size(), GetParam().StoppedAnswering ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Panels, LinkWatchDuringAMessage,
                         ::testing::Values(HeldMessageCase{"OperatorAtHand", true, false},
                                           HeldMessageCase{"NoOperator", false, true}),
                         [](const auto& row) { return std::string(row.param.Name); });

// ---- loops that never end still let the clock run -----------------------------------------------

using LinkNeverEndsDeathTest = test::LinkFixture;

TEST_F(LinkNeverEndsDeathTest, AnAnswerThatNeverComesRunsIntoTheClocksBudget) {
  EXPECT_DEATH(
      {
        VirtualClock clock(std::chrono::minutes(10));
        VirtualPrinter printer(clock);
        printer.Open(0);
        PrinterLink link(printer, clock, panel_);
        link.CommandAndWait(0x89, 0x35, 300);
      },
      "does not end");
}

TEST_F(LinkNeverEndsDeathTest, APrinterThatNeverReturnsAndAnOperatorWhoAnswersAtOnce) {
  EXPECT_DEATH(
      {
        VirtualClock clock(std::chrono::minutes(10));
        VirtualPrinter printer(clock);
        printer.Open(0);
        printer.SetConnected(false);
        PrinterLink link(printer, clock, panel_);
        link.SendBand(Band(1));
      },
      "does not end");
}

}  // namespace
}  // namespace halvex
