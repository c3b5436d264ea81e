// SPDX-License-Identifier: Apache-2.0
// The operator's stop inside every wait of the link: against a printer that never answers, one
// that stays busy, a reopen that keeps failing, a pass command that is never answered and a
// message the worker waits on. Each wait must give up soon after the stop (within one poll
// interval), and from the stop on no band and no pass command may go to the printer.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "link/forwarding_port.h"
#include "link/printer_link.h"
#include "link/stop_request.h"
#include "sim/virtual_printer.h"
#include "tests/link/link_fixture.h"

namespace halvex {
namespace {

bool IsPassCommand(const TransferRecord& t) {
  return t.Kind == TransferKind::Command &&
         (t.Opcode() == 0x02 || t.Opcode() == 0x03 || t.Opcode() == 0x38);
}

class LinkStop : public test::LinkFixture {
 protected:
  // A one-way job's link over a printer with the faults of `script`; with `stopDuringMessage`
  // the operator presses Stop while a message is shown.
  void Make(const char* script, bool stopDuringMessage = false) {
    LinkFixture::Make(script);
    if (stopDuringMessage) panel_.StopOnMessage = &link_->Stop();
    link_->BeginJob(0);
  }
  // One band handed over, as the first band of a job: the printer prints it and answers ready.
  void FirstBand() {
    link_->SendWordCommand(0x01, kColumns);
    link_->HandOverBand(Band(kColumns));
  }
  void StopAfterMs(uint32_t ms) {
    clock_.StopAt(clock_.NowUs() + int64_t{ms} * 1000, link_->Stop());
  }

  // Time from the stop to the end of the wait, in virtual microseconds.
  int64_t LatencyUs() const { return clock_.NowUs() - clock_.RequestedAtUs().value(); }

  // What started after the stop was requested.
  std::vector<TransferRecord> AfterStop() const {
    std::vector<TransferRecord> out;
    for (const TransferRecord& t : printer_->Transfers())
      if (t.StartUs >= *clock_.RequestedAtUs()) out.push_back(t);
    return out;
  }
  void ExpectNoBandAndNoPassAfterStop() const {
    for (const TransferRecord& t : AfterStop()) {
      EXPECT_NE(t.Kind, TransferKind::Bulk) << "band data after the stop at " << t.StartUs;
      EXPECT_FALSE(IsPassCommand(t)) << "a pass command after the stop at " << t.StartUs;
    }
  }

  // The band of these tests: 96 image columns and the head's span.
  static constexpr uint32_t kColumns = 1000;
};

// Each wait, on a printer that keeps it waiting, with the stop at a moment inside it.
struct WaitCase {
  const char* Name;
  const char* Script;
  bool BandFirst;        // hand one band over before the wait (a ready wait needs one printed)
  uint32_t StopAfterMs;  // from the start of the wait
  std::function<void(PrinterLink&, std::span<const uint8_t> band)> Wait;
  // The longest the wait may go on after the stop: what it was doing when the stop came (a
  // command's 100 ms hold, a status read's 50 ms pause, a transfer's time limit), never more
  // than one poll interval of its own.
  int64_t BoundMs;
  size_t Messages;  // interrupt messages shown up to the stop
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.Name;
}

class LinkStopInWait : public LinkStop, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(LinkStopInWait, GivesUpWithinOnePollAndSendsNoBand) {
  const WaitCase& c = GetParam();
  Make(c.Script);
  if (c.BandFirst) FirstBand();
  StopAfterMs(c.StopAfterMs);
  c.Wait(*link_, Band(kColumns));
  ASSERT_TRUE(clock_.RequestedAtUs()) << "the wait ended before the stop: the case shows nothing";
  EXPECT_LE(LatencyUs(), c.BoundMs * 1000) << "the wait went on after the stop";
  ExpectNoBandAndNoPassAfterStop();
  EXPECT_EQ(panel_.Messages().size(), c.Messages);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LinkStopInWait,
    ::testing::Values(
        // 0x35 is never answered: the status stays at idle for good.
        WaitCase{"HandshakeNeverAnswered", "silent@1", false, 5'000,
                 [](PrinterLink& l, std::span<const uint8_t>) {
                   EXPECT_FALSE(l.CommandAndWait(0x35, 0x35, 300));
                 },
                 300, 0},
        // The skip feed's 10 ms polls.
        WaitCase{"SkipFeedNeverOver", "silent@1", false, 2'003,
                 [](PrinterLink& l, std::span<const uint8_t>) {
                   EXPECT_FALSE(l.CommandAndWait(0x74, 0x74, 10));
                 },
                 60, 0},
        // A printer stuck busy (0x50) in the 51 ready polls, then in the resume rounds.
        WaitCase{"ReadyPollsStuckNotReady", "not-ready@2x1000000", true, 600,
                 [](PrinterLink& l, std::span<const uint8_t>) {
                   l.SendShortCommand(0x38);
                   l.WaitPrinterReady();
                 },
                 300, 0},
        WaitCase{"ResumeStuckNotReady", "not-ready@2x1000000", true, 20'000,
                 [](PrinterLink& l, std::span<const uint8_t>) {
                   l.SendShortCommand(0x38);
                   l.WaitPrinterReady();
                 },
                 300, 0},
        // A silent printer in the ready wait: its resume's 0x87 is never answered either.
        // (The status freezes at the first band's 0x50, as it was before the 0x89.)
        WaitCase{"ReadyWaitSilent", "silent@3", true, 9'000,
                 [](PrinterLink& l, std::span<const uint8_t>) {
                   l.SendShortCommand(0x89);
                   l.WaitPrinterReady();
                 },
                 300, 0},
        // A band send that fails, and a reopen that keeps failing: the stop in the pause
        // between two attempts.
        WaitCase{"ReopenKeepsFailing", "bulk-fail@1,reopen-fail@1x1000000", false, 4'500,
                 [](PrinterLink& l, std::span<const uint8_t> band) { l.SendBand(band); }, 300, 5},
        // The recovery's 0x05 is never answered.
        WaitCase{"PrepareDataNeverAnswered", "bulk-fail@1,silent@1", false, 3'000,
                 [](PrinterLink& l, std::span<const uint8_t> band) { l.SendBand(band); }, 300, 0},
        // Pass commands lost for good: the reopen-and-resend loop.
        WaitCase{"PassCommandNeverAnswered", "no-pass-answer@2x1000000", true, 7'000,
                 [](PrinterLink& l, std::span<const uint8_t>) { l.SendPassCommand(); }, 300, 0},
        // The stop comes while a command's completion is late (1,500 ms limit): the wait ends
        // once that transfer has given up.
        WaitCase{"DuringALateCommand", "silent@1,ctrl-timeout@1x1000000", false, 200,
                 [](PrinterLink& l, std::span<const uint8_t>) {
                   EXPECT_FALSE(l.CommandAndWait(0x35, 0x35, 300));
                 },
                 1'600, 0}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(LinkStop, AMessageLetGoByTheStopEndsTheRecoveryAtOnce) {
  Make("bulk-fail@1,reopen-fail@1x1000000", true);
  link_->SendBand(Band(kColumns));
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{std::string(kDataInterruptMessage)});
  size_t reopens = 0;
  for (const TransferRecord& t : printer_->Transfers()) reopens += t.Kind == TransferKind::Reopen;
  EXPECT_EQ(reopens, 1u) << "no further attempt once the message was let go";
  EXPECT_FALSE(printer_->IsOpen()) << "the device stays closed after the given-up recovery";
  EXPECT_EQ(link_->Recoveries().FailedReopens, 1u);
  EXPECT_EQ(link_->Recoveries().BandResends, 0u);
}

TEST_F(LinkStop, ReopenForTheEndOpensADeviceTheStoppedRecoveryLeftClosed) {
  Make("bulk-fail@1,reopen-fail@1x2", true);
  link_->SendBand(Band(kColumns));
  ASSERT_FALSE(printer_->IsOpen());
  EXPECT_FALSE(link_->ReopenForEndOfJob()) << "the second reopen fails too";
  EXPECT_TRUE(link_->ReopenForEndOfJob());
  EXPECT_TRUE(link_->ReopenForEndOfJob()) << "an open device is left as it is";
  EXPECT_TRUE(link_->SendShortCommand(0xAA)) << "the end of the job reaches the printer";
  EXPECT_EQ(link_->Recoveries().FailedReopens, 2u);
  EXPECT_EQ(panel_.Messages().size(), 1u) << "the end's reopen tells nobody";
}

TEST_F(LinkStop, AfterTheStopNothingOfABandIsSentAndTheToggleStays) {
  Make("");
  link_->BeginJob(1);
  FirstBand();
  const size_t before = printer_->Transfers().size();
  link_->Stop().Request();
  link_->HandOverBand(Band(kColumns));
  link_->SendBand(Band(kColumns));
  link_->SendPassCommand();
  link_->WaitPrinterReady();
  EXPECT_FALSE(link_->CommandAndWait(0x05, 0x05, 300));
  EXPECT_EQ(printer_->Transfers().size(), before) << "not a single transfer after the stop";
  EXPECT_EQ(link_->DirectionToggle(), 1) << "no pass command was built";

  // The plain commands of the end steps still go.
  link_->DrainStatus();
  EXPECT_TRUE(link_->SendShortCommand(0xAA));
  EXPECT_EQ(printer_->Commands().back().Opcode(), 0xAA);

  // The next job clears the stop and runs as before.
  link_->Stop().Clear();
  EXPECT_TRUE(link_->CommandAndWait(0x35, 0x35, 300));
}

TEST_F(LinkStop, WithoutAStopTheWaitsRunAsBefore) {
  // The fault-free handshake: one read, no poll pause, the 0x35's homing answered after polls.
  Make("");
  const int64_t start = clock_.NowUs();
  EXPECT_TRUE(link_->CommandAndWait(0x35, 0x35, 300));
  const int64_t homingMs = (clock_.NowUs() - start) / 1000;
  // 1,500 ms of homing: the 100 ms hold, then reads every 350 ms: the fifth read sees 0x35.
  EXPECT_EQ(homingMs, 100 + 50 + 4 * 350);
}

TEST_F(LinkStop, RecoveriesAreCountedPerKind) {
  Make("bulk-fail@1,reopen-fail@1,not-ready@2x60,no-pass-answer@3");
  FirstBand();                          // the band resent once after a failed reopen
  link_->HandOverBand(Band(kColumns));  // a ready wait that needs the resume
  link_->HandOverBand(Band(kColumns));  // a pass command sent again
  const RecoveryCounts counts = link_->Recoveries();
  EXPECT_EQ(counts.BandResends, 1u);
  EXPECT_EQ(counts.FailedReopens, 1u);
  EXPECT_GE(counts.ReadyResumes, 1u);
  EXPECT_EQ(counts.PassResends, 1u);
  EXPECT_EQ(counts - counts, RecoveryCounts{});
}

// A printer whose status reads no longer complete once it hangs: each runs into its whole time
// limit.
class HungStatusPort final : public ForwardingPort {
 public:
  HungStatusPort(UsbPort& inner, Clock& clock) : ForwardingPort(inner), clock_(clock) {}
  bool Hung = false;
  int Reads = 0;  // the reads while hung
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override {
    if (!Hung) return ForwardingPort::ControlInByte(request, byte, timeoutMs);
    ++Reads;
    clock_.SleepMs(timeoutMs);
    return UsbResult{UsbStatus::TimedOut, 0};
  }

 private:
  Clock& clock_;
};

TEST_F(LinkStop, TheDrainOfAStoppedJobGivesUpAtTheFirstReadThatRunsIntoItsLimit) {
  Make("");
  HungStatusPort hung(*printer_, clock_);
  PrinterLink link(hung, clock_, panel_);
  ASSERT_EQ(link.QueryStatus(), 0x55);  // the last status before the printer hangs
  hung.Hung = true;
  int64_t start = clock_.NowUs();
  link.DrainStatusAfterStop();
  EXPECT_EQ(hung.Reads, 1);
  EXPECT_EQ(clock_.NowUs() - start, int64_t{kStatusTimeoutMs} * 1000);
  EXPECT_EQ(link.LastStatus(), 0);

  // The ordinary drain of a job's end keeps its three reads, as the protocol has them.
  start = clock_.NowUs();
  link.DrainStatus();
  EXPECT_EQ(hung.Reads, 4);
  EXPECT_EQ(clock_.NowUs() - start, 3 * (int64_t{kStatusTimeoutMs} + kStatusPauseMs) * 1000);

  // A printer that answers is drained alike either way.
  PrinterLink answering(*printer_, clock_, panel_);
  const size_t before = printer_->Transfers().size();
  answering.DrainStatusAfterStop();
  EXPECT_EQ(printer_->Transfers().size(), before + 3);
}

TEST(StopRequestTest, ASleepOnAVirtualClockAddsUpExactlyAndEndsAtTheStop) {
  VirtualClock clock;
  StopRequest stop;
  EXPECT_TRUE(stop.SleepMs(clock, 1'234));
  EXPECT_EQ(clock.NowUs(), 1'234'000) << "slices add up to the whole pause";
  EXPECT_TRUE(stop.SleepMs(clock, 0));
  EXPECT_EQ(clock.NowUs(), 1'234'000);
  stop.Request();
  EXPECT_FALSE(stop.SleepMs(clock, 300));
  EXPECT_EQ(clock.NowUs(), 1'234'000) << "no time passes once a stop is requested";
  stop.Clear();
  EXPECT_TRUE(stop.SleepMs(clock, 5));
}

TEST(StopRequestTest, AStopFromAnotherThreadCutsARealPauseShort) {
  SteadyClock clock;
  StopRequest stop;
  std::thread presser([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Request();
  });
  const int64_t start = clock.NowUs();
  EXPECT_FALSE(stop.SleepMs(clock, 60'000));
  presser.join();
  // Anything short of the minute shows the pause was cut; the slice makes it a few ms.
  EXPECT_LT(clock.NowUs() - start, 30'000'000);
}

TEST(StopRequestTest, ListenersRunAtEveryRequestUntilUnsubscribed) {
  StopRequest stop;
  int calls = 0;
  const uint64_t id = stop.Subscribe([&calls] { ++calls; });
  stop.Request();
  stop.Request();
  stop.Unsubscribe(id);
  stop.Request();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace halvex
