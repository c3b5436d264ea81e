// SPDX-License-Identifier: Apache-2.0
#include "sim/firmware_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace halvex {
namespace {

// Drives the printer model through its USB entry points: command frames go in by ControlOut, band
// data by BulkOut, and the status byte comes back by ControlIn. The caller passes the time to
// these calls in microseconds, with kMs converting from milliseconds, so long waits cost nothing.
// A typical run sets the column count, sends a band, sends a pass command and reads the status at
// chosen moments. The model's records and counters then show what was printed, replaced or
// dropped.
constexpr int64_t kMs = 1000;

// GoogleTest builds a new fixture for each test, so the model starts without a column count, bands
// or counts from another test.
class FirmwareModelTest : public ::testing::Test {
 protected:
  // Malformed frames go through here too, since the model must accept the transfer and only mark
  // the frame. A failed ASSERT leaves this helper, not the test that called it.
  void Command(std::vector<uint8_t> frame, int64_t nowUs) {
    const SetupPacket setup{kCommandRequestType, kCommandRequest, 0, 0,
                            static_cast<uint16_t>(frame.size())};
    ASSERT_TRUE(model_.ControlOut(setup, frame, nowUs));
  }
  // ASSERT cannot be used in a function that returns a value, so a refused read is reported by
  // EXPECT and yields 0xEE.
  uint8_t Read(int64_t nowUs) {
    const std::optional<uint8_t> s =
        model_.ControlIn(SetupPacket{kStatusRequestType, kStatusRequest, 0, 0, 1}, nowUs);
    EXPECT_TRUE(s);
    return s.value_or(0xEE);
  }
  // The count goes out as four bytes, lowest first: 100 is sent as 64 00 00 00 in hex.
  void SetColumns(uint32_t columns, int64_t nowUs) {
    Command({0xFF, 0x01, static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8),
             static_cast<uint8_t>(columns >> 16), static_cast<uint8_t>(columns >> 24)},
            nowUs);
  }
  // Exactly one band for the given column count. Different seeds change every byte, so the digest
  // tells which band was recorded.
  static std::vector<uint8_t> BandBytes(uint32_t columns, uint8_t seed) {
    std::vector<uint8_t> bytes(columns * kBandColumnBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
  }

  FirmwareModel model_;
};

struct Handshake {
  const char* Name;
  uint8_t Opcode;
  // A pointer to member, so the test reads the duration from the model's own timings and the rows
  // hold no milliseconds.
  uint32_t FirmwareTimings::*Duration;
};

class FirmwareHandshake : public FirmwareModelTest,
                          public ::testing::WithParamInterface<Handshake> {};

TEST_P(FirmwareHandshake, ShowsZeroWhileWorkingThenItsOwnValueUntilTheNextCommand) {
  const Handshake& h = GetParam();
  const int64_t work = int64_t{model_.Timings().*h.Duration} * kMs;
  // With no work time, the reads at 0 and at work would be the same moment with different expected
  // values.
  ASSERT_GT(work, 0);
  Command({0xFF, h.Opcode}, 0);
  EXPECT_EQ(Read(0), kNoStatus);
  EXPECT_EQ(Read(work - 1), kNoStatus);
  EXPECT_EQ(Read(work), h.Opcode);
  EXPECT_EQ(Read(work + 600'000 * kMs), h.Opcode) << "kept however long nobody sends";
  Command({0xFF, 0x89}, work + 600'001 * kMs);
  EXPECT_EQ(Read(work + 600'001 * kMs), kPrinterReady) << "any other command clears it";
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, FirmwareHandshake,
    ::testing::Values(Handshake{"BeginJobHomes", 0x35, &FirmwareTimings::HomingMs},
                      Handshake{"PrepareData", 0x05, &FirmwareTimings::PrepareDataMs},
                      Handshake{"PrepareToPrint", 0x70, &FirmwareTimings::PrepareToPrintMs}),
    [](const auto& row) { return std::string(row.param.Name); });

// 0x74 adds no time of its own. It is sent at 60 ms, but the answer is due SkipFeedMs after 0x73
// at time 0, not 60 ms later than that.
TEST_F(FirmwareModelTest, SkipFeedWaitAnswersWhenTheFeedThat0x73StartedIsOver) {
  Command({0xFF, 0x73}, 0);
  Command({0xFF, 0x74}, 60 * kMs);
  const int64_t end = int64_t{model_.Timings().SkipFeedMs} * kMs;
  EXPECT_EQ(Read(end - 1), kNoStatus);
  EXPECT_EQ(Read(end), 0x74);
}

TEST_F(FirmwareModelTest, ResumeIsAnswered0x61AtOnce) {
  Command({0xFF, 0x87}, 5 * kMs);
  EXPECT_EQ(Read(5 * kMs), kLinkResumed);
}

TEST_F(FirmwareModelTest, PassPrintsTheBandAndShows0x50UntilItIsPrinted) {
  SetColumns(100, 0);
  const std::vector<uint8_t> band = BandBytes(100, 3);
  model_.BulkOut(band, 10 * kMs);
  EXPECT_EQ(Read(11 * kMs), kPrinterReady);
  Command({0xFF, 0x38}, 20 * kMs);
  const int64_t end = 20 * kMs + model_.PrintTimeUs(100);
  EXPECT_EQ(Read(end - 1), kPassAccepted);
  EXPECT_EQ(Read(end), kPrinterReady);

  ASSERT_EQ(model_.Bands().size(), 1u);
  const BandRecord& record = model_.Bands()[0];
  EXPECT_EQ(record.Columns, 100u);
  EXPECT_EQ(record.Bytes, band.size());
  EXPECT_EQ(record.Digest, BandDigest::Of(band));
  EXPECT_EQ(record.PassOpcode, 0x38);
  // Printing starts with the pass command at 20 ms, not with the data at 10 ms, which left the
  // printer ready.
  EXPECT_EQ(record.PrintStartUs, 20 * kMs);
  EXPECT_EQ(record.PrintEndUs, end);
}

TEST_F(FirmwareModelTest, ARepeatedPassCommandNeverPrintsTwice) {
  SetColumns(10, 0);
  model_.BulkOut(BandBytes(10, 1), 0);
  Command({0xFF, 0x02}, 0);
  // Resent while the band prints: nothing changes.
  Command({0xFF, 0x02}, 100 * kMs);
  EXPECT_EQ(Read(150 * kMs), kPassAccepted);
  // Resent when idle: acknowledged by one read, then the printer is ready again.
  const int64_t idle = model_.PrintTimeUs(10) + 10 * kMs;
  Command({0xFF, 0x02}, idle);
  EXPECT_EQ(Read(idle + 150 * kMs), kPassAccepted);
  EXPECT_EQ(Read(idle + 200 * kMs), kPrinterReady);
  EXPECT_EQ(model_.Bands().size(), 1u);
  // Both resends count, the one during printing and the one when idle; the first command used up
  // the only band.
  EXPECT_EQ(model_.Counters().RepeatedPassCommands, 2u);
}

TEST_F(FirmwareModelTest, BandDataArriveWhileThePreviousBandPrints) {
  SetColumns(10, 0);
  model_.BulkOut(BandBytes(10, 1), 0);
  Command({0xFF, 0x02}, 0);
  const std::vector<uint8_t> second = BandBytes(10, 2);
  model_.BulkOut(second, 50 * kMs);
  Command({0xFF, 0x03}, 60 * kMs);  // before the first band is done: it waits for it
  ASSERT_EQ(model_.Bands().size(), 2u);
  // The second pass came at 60 ms, yet its start is set to the first band's end, so prints never
  // overlap.
  EXPECT_EQ(model_.Bands()[1].PrintStartUs, model_.Bands()[0].PrintEndUs);
  EXPECT_EQ(model_.Bands()[1].Digest, BandDigest::Of(second));
  EXPECT_EQ(model_.Bands()[1].PassOpcode, 0x03);
}

TEST_F(FirmwareModelTest, BulkDataSplitIntoBandsByTheLastColumnCount) {
  SetColumns(2, 0);
  std::vector<uint8_t> two = BandBytes(2, 0);
  const std::vector<uint8_t> next = BandBytes(2, 9);
  two.insert(two.end(), next.begin(), next.begin() + 100);
  model_.BulkOut(two, 0);  // one band and the start of the next
  // A band is recorded once its last byte is in, even before any pass command. The 100 bytes left
  // over wait for the rest of their band.
  ASSERT_EQ(model_.Bands().size(), 1u);
  model_.BulkOut(std::span(next).subspan(100), 0);
  ASSERT_EQ(model_.Bands().size(), 2u);
  EXPECT_EQ(model_.Bands()[1].Digest, BandDigest::Of(next));
  EXPECT_EQ(model_.Counters().BandsReplaced, 1u) << "the first was never printed";
}

struct Discard {
  const char* Name;
  bool ByPrepareData;  // else by a reconnect
};

class FirmwarePartialBand : public FirmwareModelTest,
                            public ::testing::WithParamInterface<Discard> {};

TEST_P(FirmwarePartialBand, IsDiscardedAndTheNextDataStartANewBand) {
  SetColumns(10, 0);
  const std::vector<uint8_t> band = BandBytes(10, 5);
  // Must be less than ten columns' worth, or the band would be complete and there would be nothing
  // to discard.
  model_.BulkOut(std::span(band).first(1000), 0);
  if (GetParam().ByPrepareData)
    Command({0xFF, 0x05}, 1 * kMs);
  else
    model_.HostReconnected(1 * kMs);
  // No new column count is sent: the one from time 0 still applies after either way of discarding.
  // Had the 1000 old bytes stayed, they would open this band and its digest would differ.
  model_.BulkOut(band, 2 * kMs);
  ASSERT_EQ(model_.Bands().size(), 1u);
  EXPECT_EQ(model_.Bands()[0].Digest, BandDigest::Of(band));
  EXPECT_EQ(model_.Counters().PartialBandsDiscarded, 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, FirmwarePartialBand,
                         ::testing::Values(Discard{"ByPrepareData", true},
                                           Discard{"ByReconnect", false}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Unlike a partial band, a complete one survives the reconnect and can still be printed by a later
// pass command.
TEST_F(FirmwareModelTest, AReconnectKeepsACompleteBandAndTheStatus) {
  SetColumns(10, 0);
  model_.BulkOut(BandBytes(10, 5), 0);
  Command({0xFF, 0x87}, 0);
  model_.HostReconnected(1 * kMs);
  EXPECT_EQ(Read(2 * kMs), kLinkResumed);
  Command({0xFF, 0x38}, 3 * kMs);
  ASSERT_EQ(model_.Bands().size(), 1u);
  EXPECT_TRUE(model_.Bands()[0].Printed());
  EXPECT_EQ(model_.Counters().PartialBandsDiscarded, 0u);
}

TEST_F(FirmwareModelTest, TheSinkSeesEveryPrintedBandWithItsBytesOnlyWhenAsked) {
  std::vector<std::vector<uint8_t>> seen;
  model_.SetBandSink(
      [&](const PrintedBand& band) { seen.emplace_back(band.Bytes.begin(), band.Bytes.end()); },
      /*withBytes=*/true);
  SetColumns(3, 0);
  const std::vector<uint8_t> a = BandBytes(3, 1), b = BandBytes(3, 2);
  model_.BulkOut(a, 0);
  Command({0xFF, 0x02}, 0);
  model_.BulkOut(b, 0);
  Command({0xFF, 0x03}, 0);
  // The clock never leaves 0 here, so the sink is called when the pass command is handled, not
  // when the printing time is over.
  EXPECT_EQ(seen, (std::vector<std::vector<uint8_t>>{a, b}));

  size_t calls = 0;
  model_.SetBandSink(
      [&](const PrintedBand& band) {
        // Reaches 1, not 3: a new sink is not told of the two bands printed before it was set.
        ++calls;
        EXPECT_TRUE(band.Bytes.empty());
        EXPECT_EQ(band.Record.Digest, BandDigest::Of(a));
      },
      /*withBytes=*/false);
  model_.BulkOut(a, 0);
  Command({0xFF, 0x38}, 0);
  EXPECT_EQ(calls, 1u);
}

TEST_F(FirmwareModelTest, RecordsEveryFrameAndIgnoresMalformedOnes) {
  Command({0xFF, 0x60, 0x07}, 1);
  Command({0xFF, 0x60}, 2);  // 0x60 takes one parameter byte
  Command({0x00, 0x38}, 3);  // no 0xFF
  // E8 03 00 00 is lowest byte first: 0x03E8 = 1000, the FeedStep expected below.
  Command({0xFF, 0x62, 0xE8, 0x03, 0x00, 0x00}, 4);
  ASSERT_EQ(model_.Commands().size(), 4u);
  EXPECT_FALSE(model_.Commands()[0].Malformed);
  EXPECT_TRUE(model_.Commands()[1].Malformed);
  EXPECT_TRUE(model_.Commands()[2].Malformed);
  EXPECT_EQ(model_.Commands()[3].TimeUs, 4);
  // Still the 7 from the first frame: the short 0x60 was recorded but changed nothing.
  EXPECT_EQ(model_.Parameters().ImageMode, 7);
  EXPECT_EQ(model_.Parameters().FeedStep, 1000);
  EXPECT_EQ(model_.Counters().MalformedCommands, 2u);
}

// Without a column count the model cannot tell where a band ends, so it keeps none of the data.
TEST_F(FirmwareModelTest, DataBeforeAnyColumnCountAreCountedAndDropped) {
  model_.BulkOut(BandBytes(1, 0), 0);
  EXPECT_EQ(model_.Counters().StrayBulkBytes, kBandColumnBytes);
  EXPECT_TRUE(model_.Bands().empty());
}

TEST_F(FirmwareModelTest, OtherRequestsAreRefused) {
  // The frame itself is well formed, so the refusal comes from the setup packet alone, and a
  // refused frame is not recorded.
  const std::vector<uint8_t> frame{0xFF, 0x38};
  EXPECT_FALSE(model_.ControlOut(SetupPacket{0x40, 0x01, 0, 0, 2}, frame, 0));
  EXPECT_FALSE(model_.ControlIn(SetupPacket{0xA1, 0x01, 0, 0, 1}, 0));
  EXPECT_TRUE(model_.Commands().empty());
}

}  // namespace
}  // namespace halvex
