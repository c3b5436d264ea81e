// SPDX-License-Identifier: Apache-2.0
#include "link/printer_link.h"

#include <gtest/gtest.h>

#include <functional>

#include "link/forwarding_port.h"
#include "tests/link/link_fixture.h"

namespace halvex {
namespace {

using test::Join;
using test::kTransferColumnBytes;
using test::Times;

// The virtual clock counts microseconds; this factor lets expectations be written in milliseconds,
// so 50 * kMs is 50,000 microseconds.
constexpr int64_t kMs = 1000;

class PrinterLinkTest : public test::LinkFixture {};

// ---- command frames -----------------------------------------------------------------------------

struct FrameCase {
  const char* Name;
  std::function<void(PrinterLink&)> Send;
  // One inner vector for each command the call is expected to send, in order. An empty outer list
  // means that nothing may reach the printer.
  std::vector<std::vector<uint8_t>> Frames;  // as the printer received them, wLength = size
};

class LinkFrames : public test::LinkFixture, public ::testing::WithParamInterface<FrameCase> {};

// Runs one frame case: the frame buffer is filled with stale bytes, the case sends its command,
// and both sides are compared, the length the link asked for and the bytes the printer took.
TEST_P(LinkFrames, PutExactlyTheFrameBytesOnTheWire) {
  Make();
  // Left-overs of an earlier frame must never be sent.
  link_->CommandFrame = {0xFF, 0xEE, 0xAA, 0xBB, 0xCC, 0xDD};
  GetParam().Send(*link_);
  const std::vector<TransferRecord> commands = OfKind(TransferKind::Command);
  const std::vector<CommandRecord> received = printer_->Commands();
  // Both counts must match before the loop, because it indexes the two records and the expected
  // frames with the same i.
  ASSERT_EQ(commands.size(), GetParam().Frames.size());
  ASSERT_EQ(received.size(), GetParam().Frames.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::vector<uint8_t>& want = GetParam().Frames[i];
    EXPECT_EQ(commands[i].Requested, want.size()) << "wLength of frame " << i;
    // The record's frame storage can be longer than the frame, so just its first Length bytes are
    // compared.
    EXPECT_EQ(std::vector<uint8_t>(received[i].Frame.begin(),
                                   received[i].Frame.begin() + received[i].Length),
              want)
        << "frame " << i;
  }
}

// Arguments travel as four bytes, lowest first: 10000 is 0x2710 and goes out as 10 27 00 00, 1000
// is 0x03E8 and goes as E8 03 00 00, and -1 as four FF bytes. A feed step makes two frames, the
// step itself and then a bare 0x90.
INSTANTIATE_TEST_SUITE_P(
    Commands, LinkFrames,
    ::testing::Values(FrameCase{"ImageModeSevenIsThreeBytes",
                                [](PrinterLink& l) { l.SendByteCommand(0x60, 7); },
                                {{0xFF, 0x60, 0x07}}},
                      FrameCase{"ColumnCountTenThousand",
                                [](PrinterLink& l) { l.SendWordCommand(0x01, 10000); },
                                {{0xFF, 0x01, 0x10, 0x27, 0x00, 0x00}}},
                      FrameCase{"FeedStepMinusOneThen0x90",
                                [](PrinterLink& l) { l.SendFeedStep(-1); },
                                {{0xFF, 0x62, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0x90}}},
                      FrameCase{"FeedStepThousandThen0x90",
                                [](PrinterLink& l) { l.SendFeedStep(1000); },
                                {{0xFF, 0x62, 0xE8, 0x03, 0x00, 0x00}, {0xFF, 0x90}}},
                      FrameCase{"CallerSetFrameOfTwoBytes",
                                [](PrinterLink& l) {
                                  // Byte 0 is left alone here: the 0xFF expected on the wire comes
                                  // from the stale frame the test body wrote before the call.
                                  l.CommandFrame[1] = 0xAA;
                                  l.FrameLength = 2;
                                  l.SendCommand();
                                },
                                {{0xFF, 0xAA}}},
                      FrameCase{"ALengthOfFourIsNeverSent",
                                [](PrinterLink& l) {
                                  // A frame length that is refused shows twice: SendCommand
                                  // returns false, and the empty frame list checks that no
                                  // transfer was even started.
                                  l.FrameLength = 4;
                                  EXPECT_FALSE(l.SendCommand());
                                },
                                {}}),
    [](const auto& row) { return std::string(row.param.Name); });

// ---- timing of the command channel --------------------------------------------------------------

TEST_F(PrinterLinkTest, HoldsOneHundredMsAfterACommandAndFiftyBeforeAStatusRead) {
  // With transfers that take no time, a hold counted from the start of a command and one counted
  // from its end would look the same.
  VirtualPrinterSettings slowControl;
  slowControl.ControlTransferMs = 2;  // so "after the transfer" is visible
  Make("", slowControl);
  link_->SendShortCommand(0x89);
  link_->QueryStatus();
  const std::vector<TransferRecord> t = printer_->Transfers();
  ASSERT_EQ(t.size(), 3u);  // open, command, status
  EXPECT_EQ(t[1].StartUs, 0);
  EXPECT_EQ(t[1].EndUs, 2 * kMs);
  // Worked through: the command runs from 0 to 2 ms, the hold lasts until 102 ms, and the read
  // starts at 152 ms.
  EXPECT_EQ(t[2].StartUs, t[1].EndUs + 150 * kMs) << "100 ms hold, then 50 ms before the read";
  // The pause belongs in front of a status read; nothing is slept after it, so the clock stands at
  // the end of the transfer.
  EXPECT_EQ(clock_.NowUs(), t[2].EndUs);
}

TEST_F(PrinterLinkTest, FeedStepPausesOneHundredMsMoreBefore0x90) {
  Make();
  link_->SendFeedStep(1000);
  const std::vector<TransferRecord> c = OfKind(TransferKind::Command);
  ASSERT_EQ(c.size(), 2u);
  // The ordinary 100 ms hold after the 0x62 frame plus the extra 100 ms of the feed step.
  EXPECT_EQ(c[1].StartUs - c[0].EndUs, 200 * kMs);
  // After the 0x90 just the ordinary hold follows, so the extra pause is not applied a second
  // time.
  EXPECT_EQ(clock_.NowUs(), c[1].EndUs + 100 * kMs);
}

// A command that fails is held like one that succeeds: 1,500 ms of transfer limit and then the 100
// ms hold, 1,600 ms in all. The failure is reported to the caller and not retried here.
TEST_F(PrinterLinkTest, ATimedOutCommandReturnsAfter1500And100Ms) {
  Make("ctrl-timeout@1");
  EXPECT_FALSE(link_->SendShortCommand(0x35));
  EXPECT_EQ(clock_.NowUs(), 1'600 * kMs);
  EXPECT_TRUE(link_->SendShortCommand(0x89)) << "the next one goes through";
}

TEST_F(PrinterLinkTest, AFailedStatusReadReturnsTheLastValueRead) {
  Make("status-fail@2");
  link_->SendWordCommand(0x01, 1);
  ASSERT_TRUE(link_->BulkWrite(Band(1)));
  link_->SendShortCommand(0x38);
  // The first read sees the band printing, the second one fails and gives back the remembered
  // 0x50. The returned value cannot tell the two apart; the trace entry st:- is what proves that
  // the second read failed.
  EXPECT_EQ(link_->QueryStatus(), 0x50);
  EXPECT_EQ(link_->QueryStatus(), 0x50);
  EXPECT_EQ(Trace().back(), "st:-");
  EXPECT_EQ(link_->LastStatus(), 0x50);
}

// The one answer watch: its answer changes with a status read whose result differs from the
// read before it, or with band data the printer took. The same byte read again is no change: a
// printer that stopped answering repeats itself.
TEST_F(PrinterLinkTest, TheLastAnswerChangeIsANewReadResultOrATakenBand) {
  Make("silent@2");
  // Moves the clock off zero, so that a watch that was never restarted could not pass for one that
  // started now.
  clock_.SleepMs(7);
  link_->RestartAnswerWatch();
  EXPECT_EQ(link_->LastAnswerChangeUs(), 7 * kMs) << "the watch's start counts as a change";
  EXPECT_EQ(link_->QueryStatus(), 0x55);
  const int64_t firstAnswer = link_->LastAnswerChangeUs();
  // The change is stamped when the read returns, not when it was asked for: 7 ms plus the 50 ms
  // pause before the read.
  EXPECT_EQ(firstAnswer, 57 * kMs);
  EXPECT_EQ(link_->QueryStatus(), 0x55);
  EXPECT_EQ(link_->LastAnswerChangeUs(), firstAnswer) << "the same byte again";

  link_->SendWordCommand(0x01, 1);
  // A command that completes shows just that the transfer was taken. If it moved the watch, a
  // printer repeating one status byte could hide behind the commands sent to it.
  EXPECT_EQ(link_->LastAnswerChangeUs(), firstAnswer) << "a command brings no answer";
  ASSERT_TRUE(link_->BulkWrite(Band(1)));
  const int64_t band = link_->LastAnswerChangeUs();
  EXPECT_GT(band, firstAnswer) << "the band was taken";
  // From the second command on the printer answers what it showed before: 0x55 for ever.
  link_->SendShortCommand(0x38);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(link_->QueryStatus(), 0x55);
  EXPECT_EQ(link_->LastAnswerChangeUs(), band);
}

TEST_F(PrinterLinkTest, AReadThatFailsAfterOneThatCameBackIsAChangeButNotTheSecondFailure) {
  // Reads 2, 3 and 4 fail while reads 1 and 5 come back. The answer therefore changes three times,
  // at reads 1, 2 and 5, and stands still at reads 3 and 4.
  Make("status-fail@2x3");
  link_->RestartAnswerWatch();
  EXPECT_EQ(link_->QueryStatus(), 0x55);
  const int64_t answered = link_->LastAnswerChangeUs();
  link_->QueryStatus();  // fails
  const int64_t firstFailure = link_->LastAnswerChangeUs();
  EXPECT_GT(firstFailure, answered);
  link_->QueryStatus();  // fails again
  link_->QueryStatus();
  EXPECT_EQ(link_->LastAnswerChangeUs(), firstFailure);
  EXPECT_EQ(link_->QueryStatus(), 0x55);
  EXPECT_GT(link_->LastAnswerChangeUs(), firstFailure) << "the printer answers again";
  EXPECT_EQ(Trace(), Join({{"st:55"}, Times(3, "st:-"), {"st:55"}}));
}

// The limit stops the job from the link itself once the answer has stood still for it; the
// next job's watch starts afresh.
TEST_F(PrinterLinkTest, TheAnswerLimitStopsTheJobOnceTheAnswerStoodStillForIt) {
  Make("silent@1");
  // The limit is measured from the last change of the answer, not from the start of the job, so
  // the first read moves the deadline.
  link_->SetAnswerLimitMs(1'000);
  link_->RestartAnswerWatch();
  int reads = 0;
  // The cap on the reads ends the test with a failure, not an endless loop, should the limit never
  // stop the job.
  while (!link_->StopRequested() && reads < 1'000) {
    link_->QueryStatus();
    ++reads;
  }
  EXPECT_TRUE(link_->PrinterStoppedAnswering());
  // The first read is the change; 20 more reads of 50 ms each reach the limit.
  EXPECT_EQ(reads, 21);
  // The change is stamped at 50 ms; the read that ends at 1,050 ms is the first to find the answer
  // unchanged for the full 1,000 ms.
  EXPECT_EQ(clock_.NowUs(), 21 * 50 * kMs);
  // Clearing the stop and restarting the watch are two separate calls, and the check below follows
  // both.
  link_->Stop().Clear();
  link_->RestartAnswerWatch();
  EXPECT_FALSE(link_->PrinterStoppedAnswering()) << "the next job's watch starts afresh";
}

TEST_F(PrinterLinkTest, DrainStatusReadsThreeTimesAndClearsLastStatus) {
  Make();
  ASSERT_EQ(link_->QueryStatus(), 0x55);
  ASSERT_EQ(link_->LastStatus(), 0x55);
  // The drain reads first and pauses afterwards, the reverse of QueryStatus. Its reads start at 0,
  // 50 and 100 ms, and the last pause ends at 150 ms.
  const int64_t start = clock_.NowUs();
  link_->DrainStatus();
  EXPECT_EQ(link_->LastStatus(), 0);
  std::vector<TransferRecord> reads = OfKind(TransferKind::Status);
  ASSERT_EQ(reads.size(), 4u);
  // Drops the read made by QueryStatus at the top, leaving the three of the drain.
  reads.erase(reads.begin());
  EXPECT_EQ(reads[0].StartUs, start) << "no pause before the first read";
  EXPECT_EQ(reads[1].StartUs, start + 50 * kMs);
  EXPECT_EQ(reads[2].StartUs, start + 100 * kMs);
  for (const TransferRecord& r : reads) EXPECT_EQ(r.StatusByte, 0x55);
  EXPECT_EQ(clock_.NowUs(), start + 150 * kMs);
}

struct HandshakeCase {
  const char* Name;
  uint32_t HomingMs;
  // Expected transfers in order: cmd: with the opcode and st: with the status byte read, both in
  // hexadecimal.
  std::vector<std::string> Trace;
  // When the wait returns, in virtual milliseconds from the command's start. It equals the time of
  // the read that saw the answer, as no poll pause follows that read.
  int64_t EndMs;
};

class LinkHandshake : public test::LinkFixture,
                      public ::testing::WithParamInterface<HandshakeCase> {};

// The first read comes after the 100 ms hold and the 50 ms pause, at 150 ms. Each further round
// adds the 300 ms poll and another 50 ms pause, so the slower case ends at 150 + 4 * 350 = 1550
// ms.
TEST_P(LinkHandshake, PollsEvery300MsAfterTheFirstReadUntilTheAnswer) {
  VirtualPrinterSettings settings;
  settings.Timings.HomingMs = GetParam().HomingMs;
  Make("", settings);
  link_->CommandAndWait(0x35, 0x35, 300);
  EXPECT_EQ(Trace(), GetParam().Trace);
  EXPECT_EQ(clock_.NowUs(), GetParam().EndMs * kMs);
}

INSTANTIATE_TEST_SUITE_P(Printers, LinkHandshake,
                         ::testing::Values(
                             // One read, 150 ms after the command, and no 300 ms sleep.
                             HandshakeCase{"AnswersAtOnce", 0, {"cmd:35", "st:35"}, 150},
                             // Reads at 150, 500, 850, 1200 and 1550 ms; homing ends at 1500.
                             HandshakeCase{"HomesFor1500Ms", 1500,
                                           Join({{"cmd:35"}, Times(4, "st:00"), {"st:35"}}), 1550}),
                         [](const auto& row) { return std::string(row.param.Name); });

// ---- bulk transfer ------------------------------------------------------------------------------

// Forwards to the virtual printer and notes where each bulk chunk's bytes were taken from.
class ChunkSpy final : public ForwardingPort {
 public:
  explicit ChunkSpy(UsbPort& inner) : ForwardingPort(inner) {}
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    Chunks.push_back(data);
    Limits.push_back(timeoutMs);
    return ForwardingPort::BulkOut(data, timeoutMs);
  }
  // These are views into the sender's buffer, not copies. That is what lets a test compare
  // addresses, and it means the buffer has to outlive them.
  std::vector<std::span<const uint8_t>> Chunks;
  std::vector<uint32_t> Limits;
};

struct ChunkCase {
  const char* Name;
  size_t Bytes;
  std::vector<size_t> Chunks;
};

class LinkChunks : public test::LinkFixture, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(LinkChunks, GoIn2MiBChunksStraightFromTheTransferBuffer) {
  Make();
  ChunkSpy spy(*printer_);
  // A second link over the spy, used in place of the fixture's own. The spy is declared first so
  // that it outlives the link that refers to it.
  PrinterLink link(spy, clock_, panel_);
  const std::span<const uint8_t> bytes = Bytes(GetParam().Bytes);
  ASSERT_TRUE(link.BulkWrite(bytes));
  ASSERT_EQ(spy.Chunks.size(), GetParam().Chunks.size());
  size_t offset = 0;
  for (size_t i = 0; i < spy.Chunks.size(); ++i) {
    EXPECT_EQ(spy.Chunks[i].size(), GetParam().Chunks[i]) << "chunk " << i;
    // Each chunk must begin where the one before it ended, inside the caller's buffer; an
    // intermediate copy would show up as a different address.
    EXPECT_EQ(spy.Chunks[i].data(), bytes.data() + offset) << "no copy, chunk " << i;
    // The 1,500 ms limit applies to each chunk anew and is not shared out over the whole band.
    EXPECT_EQ(spy.Limits[i], 1500u);
    offset += spy.Chunks[i].size();
  }
}

// A chunk is at most 2,097,152 bytes. Ten thousand columns of 360 bytes are 3,600,000 bytes, which
// leaves 1,502,848 for the second chunk. An exact multiple gets no empty chunk at its end, and an
// empty band succeeds without a transfer.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LinkChunks,
    ::testing::Values(ChunkCase{"TenThousandColumns", 3'600'000, {2'097'152, 1'502'848}},
                      ChunkCase{"ExactlyTwoChunks", 4'194'304, {2'097'152, 2'097'152}},
                      ChunkCase{"ExactlyOneChunk", 2'097'152, {2'097'152}},
                      ChunkCase{"ShorterThanAChunk", 1'000'000, {1'000'000}},
                      ChunkCase{"Nothing", 0, {}}),
    [](const auto& row) { return std::string(row.param.Name); });

// A port that takes at most `Cap` bytes of every bulk transfer, as a printer with a smaller
// buffer might.
class PartialTaker final : public UsbPort {
 public:
  explicit PartialTaker(size_t cap) : Cap(cap) {}
  int DeviceCount() override { return 1; }
  bool Open(int) override { return true; }
  bool Reopen() override { return true; }
  bool IsOpen() const override { return true; }
  std::string FriendlyName() const override { return "partial"; }
  bool IsSuperSpeed() const override { return false; }
  bool IsHighSpeed() const override { return true; }
  UsbAddress Address() const override { return {}; }
  uint8_t BulkOutEndpoint() const override { return 1; }
  UsbResult ControlOut(const ControlRequest&, std::span<const uint8_t> d, uint32_t) override {
    return {UsbStatus::Ok, d.size()};
  }
  // Status reads fail on this port, so it suits tests that call BulkWrite directly and not those
  // that wait for an answer.
  UsbResult ControlInByte(const ControlRequest&, uint8_t&, uint32_t) override {
    return {UsbStatus::Stalled, 0};
  }
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t) override {
    // Notes the size offered, not the size taken; the tests use it to see how the link cuts its
    // next chunk.
    Sizes.push_back(data.size());
    return {UsbStatus::Ok, std::min(data.size(), Cap)};
  }
  size_t Cap;
  std::vector<size_t> Sizes;
};

TEST_F(PrinterLinkTest, AChunkTakenInPartMakesTheRestGoInChunksOfThatSize) {
  PartialTaker port(1'048'576);
  PrinterLink link(port, clock_, panel_);
  EXPECT_TRUE(link.BulkWrite(Bytes(3'600'000)));
  // The first chunk offers 2,097,152 bytes and 1,048,576 are taken. From then on that is the chunk
  // size: two more full ones leave 3,600,000 - 3 * 1,048,576 = 454,272 bytes.
  EXPECT_EQ(port.Sizes, (std::vector<size_t>{2'097'152, 1'048'576, 1'048'576, 454'272}));
}

TEST_F(PrinterLinkTest, AShortCountOfTheLastChunkIsNotHeldAgainstIt) {
  PartialTaker port(1'048'576);
  PrinterLink link(port, clock_, panel_);
  EXPECT_TRUE(link.BulkWrite(Bytes(1'500'000)));
  // The only chunk is also the last one. A count that is short but above zero still gives true,
  // and no further chunk is offered; a count of zero is a failure, as the bulk-zero tests below
  // show.
  EXPECT_EQ(port.Sizes, (std::vector<size_t>{1'500'000}));
}

TEST_F(PrinterLinkTest, AFailedSecondChunkIsResentFromByteZeroAfter0x05) {
  Make("bulk-fail@4");  // the second chunk of the second band
  link_->BeginJob(0);
  link_->SendWordCommand(0x01, 10000);
  FillTransferBuffer(3'600'000, 3);
  link_->HandOverBand(Band(10000));
  ASSERT_TRUE(link_->BandSent());
  // Without this pause the status after the reopen could still be the busy 0x50 of the first band,
  // and the expected trace would differ.
  clock_.SleepMs(10'000);  // the first band is printed
  const size_t mark = Mark();
  // The buffer is refilled with another seed, so the digest below cannot match left-over data of
  // the first band.
  FillTransferBuffer(3'600'000, 7);
  link_->SendBand(Band(10000));
  const std::vector<std::string> expected = Join({
      {"bulk:2097152", "bulk:1502848!", "reopen", "st:55"},
      {"cmd:05", "st:00", "st:05"},  // preparing takes 200 ms: read at 150, then at 500
      {"bulk:2097152", "bulk:1502848"},
  });
  EXPECT_EQ(Trace(mark), expected);
  EXPECT_FALSE(link_->BandSent()) << "the hand-over goes straight to the pass command";
  const std::vector<BandRecord> bands = printer_->Bands();
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[1].Digest, TransferDigest(10000))
      << "the band arrived whole, from its first byte";
  // The 2,097,152 bytes that arrived before the failure make up the partial band. The printer
  // drops them, which is why the resend has to start again at byte 0.
  EXPECT_EQ(printer_->Counters().PartialBandsDiscarded, 1u);
  EXPECT_TRUE(panel_.Messages().empty()) << "a reopen that works goes unnoticed";
}

// A transfer can complete without error and still take nothing. Adding zero to the offset would
// offer the same chunk for ever, so the link treats a count of zero as a failed send.
TEST_F(PrinterLinkTest, AChunkOfZeroBytesIsAFailedSendNotAnEndlessOne) {
  Make("bulk-zero@1");
  link_->SendWordCommand(0x01, 10000);
  FillTransferBuffer(3'600'000, 1);
  EXPECT_FALSE(link_->BulkWrite(Band(10000)));
  EXPECT_EQ(OfKind(TransferKind::Bulk).size(), 1u) << "nothing more is sent after it";
  // The fault was used up by the direct BulkWrite above, so this send goes through whole.
  link_->SendBand(Band(10000));
  ASSERT_EQ(printer_->Bands().size(), 1u);
  EXPECT_EQ(printer_->Bands()[0].Digest, TransferDigest(10000));
}

// Band(1) is a single chunk of 360 bytes, so the second call meets the zero count on a last chunk,
// where a short count above zero would have been accepted.
TEST_F(PrinterLinkTest, ALastChunkOfZeroBytesFailsToo) {
  Make("bulk-zero@2");
  EXPECT_TRUE(link_->BulkWrite(Band(1)));
  EXPECT_FALSE(link_->BulkWrite(Band(1)));
}

// ---- ready wait ---------------------------------------------------------------------------------

TEST_F(PrinterLinkTest, ReadyAtOnceIsOneReadAndNoSleep) {
  Make();
  link_->WaitPrinterReady();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"st:55"}));
  EXPECT_EQ(clock_.NowUs(), 50 * kMs);
  EXPECT_FALSE(link_->AbortRequested());
}

// The status 0xF0 ends the wait like a ready answer does, but sets the abort flag. There is no
// poll sleep and no resume after it.
TEST_F(PrinterLinkTest, AbortAtTheFirstReadIsNotedWithoutSleeping) {
  Make("abort@1");
  link_->WaitPrinterReady();
  EXPECT_TRUE(link_->AbortRequested());
  EXPECT_EQ(Trace(), (std::vector<std::string>{"st:f0"}));
  EXPECT_EQ(clock_.NowUs(), 50 * kMs);
}

TEST_F(PrinterLinkTest, ABusyPrinterGets51ReadsThenAReopenAnd0x87) {
  // The 51 busy answers use up the polls exactly, so the first status read after the resume's 0x87
  // already gets 0x61.
  Make("not-ready@1x51");
  link_->SendShortCommand(0x38);  // no band: it only starts the busy reads
  const int64_t start = clock_.NowUs();
  link_->WaitPrinterReady();
  EXPECT_EQ(Trace(), Join({{"cmd:38"}, Times(51, "st:50"), {"reopen", "cmd:87", "st:61"}}));
  const std::vector<TransferRecord> reads = OfKind(TransferKind::Status);
  EXPECT_EQ(reads[0].StartUs, start + 50 * kMs);
  EXPECT_EQ(reads[1].StartUs - reads[0].EndUs, 51 * kMs) << "1 ms sleep and the 50 ms pause";
  EXPECT_FALSE(link_->AbortRequested());
}

TEST_F(PrinterLinkTest, TheResumeRepeatsUntilThePrinterAnswers0x61) {
  // Of the 54 busy answers 51 go to the polls and three to the resume rounds. The fourth round
  // reads 0x61, and each round reopens the device before it sends 0x87 again.
  Make("not-ready@1x54");
  link_->SendShortCommand(0x38);
  link_->WaitPrinterReady();
  EXPECT_EQ(Trace(), Join({{"cmd:38"},
                           Times(51, "st:50"),                                 //
                           {"reopen", "cmd:87", "st:50", "reopen", "cmd:87"},  //
                           {"st:50", "reopen", "cmd:87", "st:50", "reopen", "cmd:87", "st:61"}}));
}

// The polls read at 50 ms and then every 51 ms, so the last of the 51 starts at about 2,600 ms.
// What is left of the print must end before that. Fewer polls, shorter pauses or slower printing
// would show up here as a reopen in a job without faults.
TEST_F(PrinterLinkTest, EvenTheWidestBandPrintsBeforeAFaultFreeReadyWaitResumes) {
  Make();
  // The widest band the file checks let through: 57,600 image columns and the head's span.
  const uint32_t widest = 57'600 + 904;
  link_->SendWordCommand(0x01, widest);
  link_->SendBand(Band(widest));
  link_->SendPassCommand();
  link_->SendBand(Band(widest));  // the next band goes while the first prints
  link_->WaitPrinterReady();
  EXPECT_EQ(CountToken("reopen"), 0u);
  // Guards the check above: had the band been finished before the wait began, the absence of a
  // reopen would prove nothing.
  EXPECT_GE(CountToken("st:50"), 2u) << "the wait did see the band printing";
}

// ---- pass commands ------------------------------------------------------------------------------

TEST_F(PrinterLinkTest, OneWayJobsSend0x38ForEveryBand) {
  Make();
  link_->BeginJob(0);
  for (int i = 0; i < 3; ++i) link_->SendPassCommand();
  // No band was sent, so the idle printer acknowledges each without printing.
  EXPECT_EQ(Trace(), Join({{"cmd:38", "st:50"}, {"cmd:38", "st:50"}, {"cmd:38", "st:50"}}));
  // One-way passes leave the toggle alone; it moves in bidirectional jobs.
  EXPECT_EQ(link_->DirectionToggle(), 0);
}

TEST_F(PrinterLinkTest, BidirectionalPassesAlternateAndAResendKeepsItsOpcode) {
  // The second and third pass commands go unanswered. Both belong to the second band, which
  // therefore sends 0x03 three times, with a reopen before each resend.
  Make("no-pass-answer@2x2");
  link_->BeginJob(1);
  link_->SendWordCommand(0x01, 1);
  std::vector<uint8_t> toggles;
  for (int band = 0; band < 4; ++band) {
    FillTransferBuffer(kTransferColumnBytes, static_cast<uint8_t>(band));
    ASSERT_TRUE(link_->BulkWrite(Band(1)));
    link_->SendPassCommand();
    toggles.push_back(static_cast<uint8_t>(link_->DirectionToggle()));
    // BulkWrite is called directly here, without the ready wait of a hand-over, so the test itself
    // has to let the band finish.
    clock_.SleepMs(1000);  // the band prints
  }
  std::vector<uint8_t> passes;
  for (const TransferRecord& c : OfKind(TransferKind::Command))
    if (FirmwareModel::IsPassOpcode(c.Opcode())) passes.push_back(c.Opcode());
  EXPECT_EQ(passes, (std::vector<uint8_t>{0x02, 0x03, 0x03, 0x03, 0x02, 0x03}));
  // The toggle flips once for a band, however often its command is sent. Flipping at each resend
  // would send the opcode of the other direction for the same band.
  EXPECT_EQ(toggles, (std::vector<uint8_t>{1, 0, 1, 0}));
  std::vector<uint8_t> printed;
  for (const BandRecord& b : printer_->Bands()) printed.push_back(b.PassOpcode);
  EXPECT_EQ(printed, (std::vector<uint8_t>{0x02, 0x03, 0x02, 0x03})) << "each band once";
  EXPECT_EQ(CountToken("reopen"), 2u);
}

TEST_F(PrinterLinkTest, NoPassCommandOnceTheJobIsAborted) {
  Make("abort@1");
  link_->BeginJob(1);
  ASSERT_TRUE(link_->SendPassCommand());  // the forward pass: the toggle is at 1 now
  link_->WaitPrinterReady();              // its first 0x55 comes as 0xF0
  ASSERT_TRUE(link_->AbortRequested());
  const size_t mark = Mark();
  // The refusal comes before a frame is built: nothing is sent, and the toggle keeps the value the
  // forward pass left.
  EXPECT_FALSE(link_->SendPassCommand());
  EXPECT_TRUE(Trace(mark).empty());
  EXPECT_EQ(link_->DirectionToggle(), 1);
}

TEST_F(PrinterLinkTest, AnAbortTheCallerReadIsTheLinksAndTheNextJobClearsIt) {
  Make();
  link_->BeginJob(1);
  // For a caller that read the abort status itself: the link is told, and from then on refuses
  // pass commands as if its own wait had seen it.
  link_->NotePrinterAbort();
  EXPECT_TRUE(link_->AbortRequested());
  EXPECT_FALSE(link_->SendPassCommand());
  EXPECT_TRUE(Trace().empty());
  link_->BeginJob(1);
  EXPECT_FALSE(link_->AbortRequested());
  EXPECT_TRUE(link_->SendPassCommand());
  // Opcode 0x02 shows that the new job starts with the forward pass.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"cmd:02", "st:50"}));
}

TEST_F(PrinterLinkTest, ADirectionOtherThanZeroOrOneSendsNoPassCommandAndIsCounted) {
  Make();
  // Only 0 and 1 have pass opcodes. With another direction nothing is sent, and the counter is the
  // trace that is left of the two calls.
  link_->BeginJob(2);
  link_->SendPassCommand();
  link_->SendPassCommand();
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(link_->UnsentPassCommands(), 2u);
  EXPECT_EQ(link_->DirectionToggle(), 0);
}

// ---- hand-over ----------------------------------------------------------------------------------

TEST_F(PrinterLinkTest, OnlyHandOversAfterTheFirstWaitForReady) {
  Make();
  link_->BeginJob(0);
  link_->SendWordCommand(0x01, 1000);
  link_->HandOverBand(Band(1000));
  EXPECT_TRUE(link_->BandSent());
  // BandSent is true now, so this hand-over waits for ready before its pass command. Counted from
  // the first pass command the reads fall at 200, 251 and 302 ms; with 280 ms of printing the
  // first two see 0x50 and the third 0x55.
  link_->HandOverBand(Band(1000));
  // The first band: data, pass, its answer. The second: data while the first prints, the ready
  // wait (printing takes 280 ms: reads at 150 + 50 and then every 51 ms), pass, answer.
  EXPECT_EQ(Trace(), Join({{"cmd:01", "bulk:360000", "cmd:38", "st:50"},
                           {"bulk:360000"},
                           Times(2, "st:50"),
                           {"st:55", "cmd:38", "st:50"}}));
}

TEST_F(PrinterLinkTest, AfterARecoveryTheHandOverGoesStraightToThePassCommand) {
  Make("bulk-fail@2");
  link_->BeginJob(0);
  link_->SendWordCommand(0x01, 1000);
  link_->HandOverBand(Band(1000));
  // Lets the first band finish, so the status read after the reopen is 0x55.
  clock_.SleepMs(1000);
  link_->HandOverBand(Band(1000));
  // No status read stands between the resent data and the last 0x38: the answer 0x05 came before
  // the resend, and the recovery left BandSent false, which skips the ready wait.
  EXPECT_EQ(Trace(), Join({{"cmd:01", "bulk:360000", "cmd:38", "st:50"},
                           {"bulk:360000!", "reopen", "st:55", "cmd:05", "st:00", "st:05"},
                           {"bulk:360000", "cmd:38", "st:50"}}));
  // The hand-over sets the flag again once it is through, so the next band waits for ready as
  // usual.
  EXPECT_TRUE(link_->BandSent());
}

TEST_F(PrinterLinkTest, TheHandOverSendsExactlyTheBytesItIsGiven) {
  Make();
  link_->BeginJob(0);
  link_->SendWordCommand(0x01, 1000);
  // Fills 2,000 columns, twice the band, so that the second half exists and differs from the
  // first.
  FillTransferBuffer(2000 * kTransferColumnBytes, 5);
  // The second thousand columns: the link sends what it is given, not the buffer's start.
  const std::span<const uint8_t> band = Band(2000).subspan(1000 * kTransferColumnBytes);
  EXPECT_TRUE(link_->HandOverBand(band));
  ASSERT_EQ(printer_->Bands().size(), 1u);
  EXPECT_EQ(printer_->Bands()[0].Digest, BandDigest::Of(band));
  // Makes sure the two halves have different digests; otherwise the check above would also pass
  // for a link that sent the start of the buffer.
  EXPECT_NE(printer_->Bands()[0].Digest, TransferDigest(1000));
  EXPECT_TRUE(printer_->Bands()[0].Printed());
}

}  // namespace
}  // namespace halvex
