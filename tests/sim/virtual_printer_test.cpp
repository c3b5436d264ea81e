// SPDX-License-Identifier: Apache-2.0
#include "sim/virtual_printer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace halvex {
namespace {

// Pins down how the virtual printer answers transfers and how each scripted fault changes that. A
// test calls Make() with a fault script, then sends commands, chunks and status reads through the
// fixture's helpers, and checks the results against the printer's own records of commands, bands
// and transfers. The printer and the tests share one virtual clock: transfers and SleepMs move it
// forward, so durations are compared exactly and nothing really waits. In a script, name@N picks
// the Nth event of that kind and xK stretches the fault over K events.
constexpr ControlRequest kCommand{0x21, 0x01, 0, 0};
constexpr ControlRequest kStatus{0xA1, 0x81, 0, 0};
constexpr uint32_t kLimitMs = 1500;

class VirtualPrinterTest : public ::testing::Test {
 protected:
  // Builds and opens a new printer on the shared clock. An empty script is valid and gives no
  // faults. The Open here is not counted as a reopen, which the reopen-fail test relies on.
  void Make(const char* script, VirtualPrinterSettings settings = {}) {
    std::string error;
    std::optional<FaultScript> faults = FaultScript::Parse(script, &error);
    ASSERT_TRUE(faults) << error;
    printer_ = std::make_unique<VirtualPrinter>(clock_, settings, *faults);
    ASSERT_TRUE(printer_->Open(0));
  }
  UsbResult Send(std::vector<uint8_t> frame) {
    return printer_->ControlOut(kCommand, frame, kLimitMs);
  }
  // Gives the status byte, or nothing when the read failed or carried no byte. Checking
  // Transferred keeps the 0xEE filler from passing as an answer.
  std::optional<uint8_t> Read() {
    uint8_t byte = 0xEE;
    const UsbResult r = printer_->ControlInByte(kStatus, byte, 10000);
    if (!r.Completed() || r.Transferred != 1) return std::nullopt;
    return byte;
  }
  // Sends the column count low byte first: 10000 is 0x2710 and goes out as 10 27 00 00. Only the
  // low 16 bits are sent, so keep counts at or below 65535. One column needs 360 bytes of band
  // data.
  void SetColumns(uint32_t columns) {
    Send({0xFF, 0x01, static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8), 0, 0});
  }

  // Declared before printer_, which works on this clock, so that it is destroyed after it.
  VirtualClock clock_;
  std::unique_ptr<VirtualPrinter> printer_;
  std::vector<uint8_t> data_ = std::vector<uint8_t>(2'097'152, 0x5A);
};

TEST_F(VirtualPrinterTest, IsOneHighSpeedPrinterOnBusOneAddressTwo) {
  Make("");
  EXPECT_EQ(printer_->DeviceCount(), 1);
  EXPECT_EQ(printer_->FriendlyName(), "Virtual printer");
  EXPECT_TRUE(printer_->IsHighSpeed());
  EXPECT_FALSE(printer_->IsSuperSpeed());
  EXPECT_EQ(printer_->Address().Bus, 1);
  EXPECT_EQ(printer_->Address().Device, 2);
  EXPECT_EQ(printer_->BulkOutEndpoint(), 0x01);
  EXPECT_FALSE(printer_->Open(1)) << "there is no second printer";
  EXPECT_FALSE(printer_->IsOpen()) << "a failed open leaves no device open";
}

TEST_F(VirtualPrinterTest, UnpluggedItIsNotListedAndNothingGoesThrough) {
  Make("");
  printer_->SetConnected(false);
  EXPECT_EQ(printer_->DeviceCount(), 0);
  EXPECT_FALSE(printer_->Reopen());
  EXPECT_EQ(Send({0xFF, 0x35}).Status, UsbStatus::NoDevice);
  EXPECT_EQ(printer_->BulkOut(data_, kLimitMs).Status, UsbStatus::NoDevice);
  // With no device the calls return at once instead of waiting out their limit.
  EXPECT_EQ(clock_.NowUs(), 0);
  printer_->SetConnected(true);
  // The test reopens after plugging in again, before it sends anything.
  EXPECT_TRUE(printer_->Reopen());
  EXPECT_TRUE(Send({0xFF, 0x35}).Completed());
}

TEST_F(VirtualPrinterTest, AChunkTakesItsTimeOnTheWire) {
  Make("");
  SetColumns(10000);
  const UsbResult r = printer_->BulkOut(data_, kLimitMs);
  EXPECT_TRUE(r.Completed());
  EXPECT_EQ(r.Transferred, data_.size());
  // 2'097'152 bytes at 40'000'000 bytes a second take 52.43 ms, hence 53. The column command
  // before it adds no time.
  EXPECT_EQ(clock_.NowUs(), 53'000) << "2 MiB at 40 MB/s, rounded up to the millisecond";
}

TEST_F(VirtualPrinterTest, ATooSlowPipeTimesOutWithTheWholePacketsThatWent) {
  VirtualPrinterSettings slow;
  slow.BulkBytesPerSecond = 1'000'000;
  Make("", slow);
  SetColumns(10000);
  const UsbResult r = printer_->BulkOut(data_, kLimitMs);
  EXPECT_EQ(r.Status, UsbStatus::TimedOut);
  // In 1.5 s the pipe carries 1'500'000 bytes, which is 2929 whole packets of 512 bytes and a
  // part; 2929 * 512 = 1'499'648.
  EXPECT_EQ(r.Transferred, 1'499'648u);
  EXPECT_EQ(clock_.NowUs(), 1'500'000);
}

TEST_F(VirtualPrinterTest, BulkFailFailsAtOnceAndTakesNothing) {
  Make("bulk-fail@2");
  SetColumns(10000);
  EXPECT_TRUE(printer_->BulkOut(data_, kLimitMs).Completed());
  // The first chunk has already moved the clock, so the failed one is measured from here.
  const int64_t before = clock_.NowUs();
  const UsbResult r = printer_->BulkOut(data_, kLimitMs);
  EXPECT_EQ(r.Status, UsbStatus::Failed);
  EXPECT_EQ(r.Transferred, 0u);
  EXPECT_EQ(clock_.NowUs(), before);
  EXPECT_EQ(printer_->FaultsFired(FaultKind::BulkFail), 1u);
  EXPECT_EQ(printer_->Transfers().back().Fault, FaultKind::BulkFail);
}

TEST_F(VirtualPrinterTest, BulkTimeoutTakesTheHostsWholeLimitAndNothingArrives) {
  Make("bulk-timeout@1");
  SetColumns(1);
  // 360 bytes would complete a one-column band, so the empty band list below is due to the fault
  // and not to missing data.
  const UsbResult r = printer_->BulkOut(std::span(data_).first(360), kLimitMs);
  EXPECT_EQ(r.Status, UsbStatus::TimedOut);
  EXPECT_EQ(clock_.NowUs(), 1'500'000);
  EXPECT_TRUE(printer_->Bands().empty());
}

TEST_F(VirtualPrinterTest, BulkZeroCompletesWithNoByte) {
  Make("bulk-zero@1");
  SetColumns(1);
  const UsbResult r = printer_->BulkOut(std::span(data_).first(360), kLimitMs);
  EXPECT_TRUE(r.Completed());
  // Completed alone does not mean that data went through; a caller has to look at Transferred as
  // well.
  EXPECT_EQ(r.Transferred, 0u);
  EXPECT_TRUE(printer_->Bands().empty());
}

TEST_F(VirtualPrinterTest, CtrlTimeoutActsOnTheCommandButCompletesTooLate) {
  Make("ctrl-timeout@1");
  const UsbResult r = Send({0xFF, 0x87});
  EXPECT_EQ(r.Status, UsbStatus::TimedOut);
  EXPECT_EQ(clock_.NowUs(), 1'500'000);
  EXPECT_EQ(Read(), kLinkResumed) << "the firmware did act on it";
}

TEST_F(VirtualPrinterTest, StatusFailReturnsNoByte) {
  Make("status-fail@2");
  EXPECT_EQ(Read(), kPrinterReady);
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(Read(), kPrinterReady);
}

TEST_F(VirtualPrinterTest, ReopenFailCountsReopensSinceCreationOnly) {
  // Reopens 2 and 3 fail; 1 and 4 succeed.
  Make("reopen-fail@2x2");
  // Make() has opened once already, so if opens counted, this would be the second event and would
  // fail.
  EXPECT_TRUE(printer_->Open(0)) << "opens are not reopens";
  EXPECT_TRUE(printer_->Reopen());
  EXPECT_FALSE(printer_->Reopen());
  EXPECT_FALSE(printer_->IsOpen());
  EXPECT_FALSE(printer_->Reopen());
  EXPECT_TRUE(printer_->Reopen());
  EXPECT_EQ(printer_->FaultsFired(FaultKind::ReopenFail), 2u);
}

TEST_F(VirtualPrinterTest, NotReadyKeepsThePrinterBusyForKReadsAfterTheNthPass) {
  Make("not-ready@2x3");
  SetColumns(1);
  printer_->BulkOut(std::span(data_).first(360), kLimitMs);
  Send({0xFF, 0x38});
  // The same wait is used after both passes. It is long enough for the first to end in ready, so
  // the busy answers after the second come from the fault.
  clock_.SleepMs(5000);
  EXPECT_EQ(Read(), kPrinterReady) << "the first pass is not affected";
  Send({0xFF, 0x38});
  clock_.SleepMs(5000);
  EXPECT_EQ(Read(), kPassAccepted);
  EXPECT_EQ(Read(), kPassAccepted);
  EXPECT_EQ(Read(), kPassAccepted);
  EXPECT_EQ(Read(), kPrinterReady);
}

TEST_F(VirtualPrinterTest, NoPassAnswerLosesKPassCommandsInARow) {
  Make("no-pass-answer@1x2");
  SetColumns(1);
  printer_->BulkOut(std::span(data_).first(360), kLimitMs);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Send({0xFF, 0x02}).Completed()) << "the transfer itself completes";
    // A lost pass leaves the status at ready, as if the command had never been sent.
    EXPECT_EQ(Read(), kPrinterReady);
  }
  Send({0xFF, 0x02});
  EXPECT_EQ(Read(), kPassAccepted);
  const std::vector<CommandRecord> commands = printer_->Commands();
  // The column command is entry 0, so the three passes are entries 1 to 3.
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_TRUE(commands[1].Lost);
  EXPECT_TRUE(commands[2].Lost);
  EXPECT_FALSE(commands[3].Lost);
  ASSERT_EQ(printer_->Bands().size(), 1u);
  // The band data outlives the two lost passes and is printed by the third.
  EXPECT_EQ(printer_->Bands()[0].PassOpcode, 0x02);
}

TEST_F(VirtualPrinterTest, AbortAnswers0xF0ForEveryReadyFromTheNthOn) {
  // The count is of ready answers, not of reads: the first shows as usual and the second is
  // replaced. The link-resumed answer in between is not ready, so it passes unchanged.
  Make("abort@2");
  EXPECT_EQ(Read(), kPrinterReady);
  EXPECT_EQ(Read(), kPrinterAbort);
  Send({0xFF, 0x87});
  EXPECT_EQ(Read(), kLinkResumed) << "other answers still show";
  Send({0xFF, 0x89});
  EXPECT_EQ(Read(), kPrinterAbort) << "for good";
}

TEST_F(VirtualPrinterTest, SilentFreezesTheStatusFromTheNthCommandOn) {
  // The other two faults are there to show that silence hides them. No ready answer occurs before
  // the second command, so abort@1 has no chance to show first.
  Make("silent@2,not-ready@1x5,abort@1");
  Send({0xFF, 0x35});
  EXPECT_EQ(Read(), 0x00) << "the first command is answered as usual: homing";
  Send({0xFF, 0x05});  // the second command: the status stays as it was just before it
  EXPECT_TRUE(printer_->Silenced());
  clock_.SleepMs(10'000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(), 0x00) << "homing is long over, the answer stays";
  SetColumns(1);
  printer_->BulkOut(std::span(data_).first(360), kLimitMs);
  Send({0xFF, 0x38});
  clock_.SleepMs(5000);
  EXPECT_EQ(Read(), 0x00) << "no pass answer, no not-ready, no abort: nothing shows any more";
  EXPECT_TRUE(printer_->Reopen());
  Send({0xFF, 0x87});
  EXPECT_EQ(Read(), 0x00) << "a reopen does not wake it";
  EXPECT_EQ(printer_->PeekStatus(), 0x00);

  // The firmware behind it still takes everything: the commands are recorded, the band printed.
  const std::vector<CommandRecord> commands = printer_->Commands();
  // The five are 0x35, 0x05, the column command, 0x38 and 0x87.
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands.back().Opcode(), 0x87);
  ASSERT_EQ(printer_->Bands().size(), 1u);
  EXPECT_TRUE(printer_->Bands()[0].Printed());
  size_t silenced = 0;
  for (const TransferRecord& t : printer_->Transfers()) silenced += t.Silenced;
  // Three reads in the loop, one after the pass and one after the reopen; the read before the
  // second command and PeekStatus do not count.
  EXPECT_EQ(silenced, 5u) << "every read after the second command is marked";
}

TEST_F(VirtualPrinterTest, SilentAtTheFirstCommandKeepsTheIdleAnswer) {
  Make("silent@1");
  // Silence starts with the command, not when the script is loaded.
  EXPECT_FALSE(printer_->Silenced());
  Send({0xFF, 0x35});
  clock_.SleepMs(3000);
  // The status is frozen as it was just before the command, so the 0x00 of homing never appears.
  EXPECT_EQ(Read(), kPrinterReady) << "0x35 is never answered";
}

TEST_F(VirtualPrinterTest, TheCableIsWatchedChangesOnly) {
  Make("");
  int calls = 0;
  EXPECT_TRUE(printer_->Watch([&] {
    ++calls;
    // The count is raised first, so odd calls follow an unplug and must see no device, even calls
    // a plug-in and must see one.
    EXPECT_EQ(printer_->DeviceCount(), calls % 2 == 1 ? 0 : 1) << "told after the change";
  }));
  printer_->SetConnected(false);
  printer_->SetConnected(false);
  printer_->SetConnected(true);
  EXPECT_EQ(calls, 2) << "a cable that does not move is no news";
  // The callback refers to the local calls, so it must not run after this test ends.
  printer_->Unwatch();
  printer_->SetConnected(false);
  EXPECT_EQ(calls, 2);
}

TEST_F(VirtualPrinterTest, FaultCountsRunOnAcrossReopens) {
  Make("bulk-fail@3");
  // At 360 bytes a column the band needs 3'600'000 bytes, so one 2 MiB chunk leaves it partial and
  // each reopen has something to drop.
  SetColumns(10000);
  EXPECT_TRUE(printer_->BulkOut(data_, kLimitMs).Completed());
  EXPECT_TRUE(printer_->Reopen());
  EXPECT_TRUE(printer_->BulkOut(data_, kLimitMs).Completed());
  EXPECT_TRUE(printer_->Reopen());
  EXPECT_EQ(printer_->BulkOut(data_, kLimitMs).Status, UsbStatus::Failed);
  EXPECT_EQ(printer_->Counters().PartialBandsDiscarded, 2u) << "each reopen drops the partial band";
}

TEST_F(VirtualPrinterTest, TheTransferLogCanBeTurnedOffForLongRuns) {
  VirtualPrinterSettings quiet;
  quiet.KeepTransferLog = false;
  Make("", quiet);
  Send({0xFF, 0x35});
  Read();
  EXPECT_TRUE(printer_->Transfers().empty());
  EXPECT_EQ(printer_->Commands().size(), 1u) << "command frames are always kept";
}

}  // namespace
}  // namespace halvex
