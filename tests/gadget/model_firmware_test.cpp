// SPDX-License-Identifier: Apache-2.0
// The model firmware as the gadget loop drives it, on a virtual clock: the bulk plan must read
// each host chunk in the places the host's 2 MiB transfers start (or fault numbering and the
// halt point go wrong), a fault must hold the endpoint until the link's 0x05 and no longer,
// and the status answers must follow the same fault rules as the in-process printer.

#include "gadget/model_firmware.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/clock.h"

namespace halvex {
namespace {

std::vector<uint8_t> Frame2(uint8_t op) {
  return {0xFF, op};
}
std::vector<uint8_t> Columns(uint32_t n) {
  return {0xFF, 0x01, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

FaultScript Script(const std::string& text) {
  std::string error;
  std::optional<FaultScript> s = FaultScript::Parse(text, &error);
  EXPECT_TRUE(s.has_value()) << error;
  return s.value_or(FaultScript{});
}

class ModelFirmwareTest : public ::testing::Test {
 protected:
  void Make(const std::string& faults = "") {
    fw_ = std::make_unique<ModelFirmware>(clock_, FirmwareTimings{}, Script(faults));
  }
  void Command(const std::vector<uint8_t>& frame) {
    if (fw_->TakeCommand(static_cast<uint16_t>(frame.size()))) fw_->OnCommand(frame);
  }
  uint8_t Status() {
    const StatusAnswer a = fw_->OnStatusRead();
    EXPECT_EQ(a.What, StatusAnswer::Kind::Byte);
    return a.Value;
  }
  // Feeds the band's bytes as the loop would: exactly what each plan asks for, and returns the
  // sizes it asked for. Stops at a hold.
  std::vector<uint64_t> Feed(uint64_t bytes, uint8_t fill = 0x5A) {
    std::vector<uint64_t> asked;
    uint64_t sent = 0;
    while (sent < bytes) {
      const BulkPlan plan = fw_->PlanBulk();
      if (plan.Bytes == 0) break;
      const uint64_t n = std::min(plan.Bytes, bytes - sent);
      asked.push_back(n);
      std::vector<uint8_t> data(n, fill);
      fw_->OnBulkData(data);
      sent += n;
    }
    return asked;
  }
  void PrintBand() {
    Command(Frame2(0x38));
    EXPECT_EQ(Status(), kPassAccepted);
    clock_.AdvanceUs(fw_->Model().PrintTimeUs(fw_->Model().Parameters().ColumnCount));
    EXPECT_EQ(Status(), kPrinterReady);
  }

  VirtualClock clock_;
  std::unique_ptr<ModelFirmware> fw_;
};

struct ChunkRow {
  const char* Name;
  uint32_t Columns;
  std::vector<uint64_t> Asked;  // one probe packet at each chunk start, then the chunk's rest
};
void PrintTo(const ChunkRow& row, std::ostream* os) {
  *os << row.Name;
}

class ModelFirmwareChunks : public ModelFirmwareTest,
                            public ::testing::WithParamInterface<ChunkRow> {};

TEST_P(ModelFirmwareChunks, ReadsEachHostChunkAsAPacketThenItsRest) {
  Make();
  Command(Columns(GetParam().Columns));
  const uint64_t bytes = uint64_t{GetParam().Columns} * kBandColumnBytes;
  EXPECT_EQ(Feed(bytes), GetParam().Asked);
  EXPECT_FALSE(fw_->BulkInProgress());
  EXPECT_EQ(fw_->Faults().Seen(FaultEvent::BulkChunk),
            (bytes + kHostChunkBytes - 1) / kHostChunkBytes);
  ASSERT_EQ(fw_->Model().Bands().size(), 1u);
  EXPECT_EQ(fw_->Model().Bands()[0].Bytes, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, ModelFirmwareChunks,
    ::testing::Values(ChunkRow{"OneColumn", 1, {360}},
                      ChunkRow{"ShorterThanAChunk", 1000, {1024, 358'976}},
                      ChunkRow{"JustOverOneChunk", 5826, {1024, 2'096'128, 208}},
                      ChunkRow{"TenThousandColumns", 10'000, {1024, 2'096'128, 1024, 1'501'824}}),
    [](const ::testing::TestParamInfo<ChunkRow>& p) { return p.param.Name; });

TEST_F(ModelFirmwareTest, NoBulkIsReadBeforeAColumnCount) {
  Make();
  EXPECT_EQ(fw_->PlanBulk().Bytes, 0u);
}

TEST_F(ModelFirmwareTest, ACleanBandPrintsAndIsCountedInThePrintedDigest) {
  Make();
  Command(Columns(1000));
  Feed(360'000);
  PrintBand();
  EXPECT_EQ(fw_->PrintedBands(), 1u);
  EXPECT_NE(fw_->PrintedDigest(), BandDigest().Value());
}

struct HoldRow {
  const char* Name;
  const char* Faults;
  bool Stall;
};
void PrintTo(const HoldRow& row, std::ostream* os) {
  *os << row.Name;
}

class ModelFirmwareHold : public ModelFirmwareTest,
                          public ::testing::WithParamInterface<HoldRow> {};

// Chunk 2 of a 10,000-column band is faulted: the endpoint is held from its first packet on,
// status reads do not release it, the link's 0x05 does; the resent band prints the same bytes.
TEST_P(ModelFirmwareHold, HeldFromTheChunkUntilTheLinksResynchronisation) {
  Make();
  Command(Columns(10'000));
  Feed(3'600'000, 0x11);
  PrintBand();
  const uint64_t cleanDigest = fw_->Model().Bands()[0].Digest;

  Make(GetParam().Faults);
  Command(Columns(10'000));
  Feed(kHostChunkBytes + kChunkProbeBytes, 0x11);
  BulkPlan plan = fw_->PlanBulk();
  EXPECT_EQ(plan.Bytes, 0u);
  EXPECT_EQ(plan.Stall, GetParam().Stall);
  EXPECT_EQ(Status(), kPrinterReady);
  EXPECT_EQ(fw_->PlanBulk().Bytes, 0u) << "a status read released the hold";
  const uint64_t epoch = plan.Epoch;

  Command(Frame2(0x05));
  plan = fw_->PlanBulk();
  EXPECT_FALSE(plan.Stall);
  EXPECT_NE(plan.Epoch, epoch) << "reads queued before the resend must be dropped";
  EXPECT_EQ(plan.Bytes, kChunkProbeBytes) << "the resend starts a new band";
  EXPECT_EQ(fw_->Model().Counters().PartialBandsDiscarded, 1u);
  clock_.AdvanceUs(1'000'000);
  EXPECT_EQ(Status(), 0x05);
  Feed(3'600'000, 0x11);
  PrintBand();
  ASSERT_EQ(fw_->Model().Bands().size(), 1u);
  EXPECT_EQ(fw_->Model().Bands()[0].Digest, cleanDigest);
  EXPECT_EQ(fw_->Faults().Seen(FaultEvent::BulkChunk), 4u) << "the resent chunks count anew";
}

INSTANTIATE_TEST_SUITE_P(Faults, ModelFirmwareHold,
                         ::testing::Values(HoldRow{"BulkFail", "bulk-fail@2", true},
                                           HoldRow{"BulkTimeout", "bulk-timeout@2", false}),
                         [](const ::testing::TestParamInfo<HoldRow>& p) { return p.param.Name; });

TEST_F(ModelFirmwareTest, AHoldOnAHostThatNeverResynchronisesEndsAfterTenSeconds) {
  Make("bulk-fail@1");
  Command(Columns(10));
  Feed(3600);
  EXPECT_TRUE(fw_->PlanBulk().Stall);
  clock_.AdvanceUs(10'000'000);
  EXPECT_FALSE(fw_->PlanBulk().Stall);
}

TEST_F(ModelFirmwareTest, ACtrlTimeoutLeavesTheCommandUntakenAndRecordsItLost) {
  Make("ctrl-timeout@2");
  EXPECT_TRUE(fw_->TakeCommand(6));
  fw_->OnCommand(Columns(10));
  EXPECT_FALSE(fw_->TakeCommand(2));
  EXPECT_TRUE(fw_->TakeCommand(2));
  ASSERT_EQ(fw_->Model().Commands().size(), 2u);
  EXPECT_TRUE(fw_->Model().Commands()[1].Lost);
  EXPECT_EQ(fw_->Model().Commands()[1].Length, 0) << "its frame never arrived";
}

TEST_F(ModelFirmwareTest, StatusFaultsFollowTheInProcessRules) {
  Make("status-fail@1,not-ready@1x3,abort@2");
  EXPECT_EQ(fw_->OnStatusRead().What, StatusAnswer::Kind::Stall);
  EXPECT_EQ(Status(), kPrinterReady);  // ready answer 1
  Command(Columns(1));
  Feed(360);
  Command(Frame2(0x38));  // pass command 1: three busy reads after it
  clock_.AdvanceUs(10'000'000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Status(), kPassAccepted) << "busy read " << i;
  EXPECT_EQ(Status(), kPrinterAbort);  // ready answer 2, and for good
  EXPECT_EQ(Status(), kPrinterAbort);
}

TEST_F(ModelFirmwareTest, LeavingTheBusThrowsAwayTheBandInProgress) {
  Make();
  Command(Columns(10'000));
  Feed(kChunkProbeBytes);
  EXPECT_TRUE(fw_->BulkInProgress());
  const uint64_t epoch = fw_->PlanBulk().Epoch;
  fw_->OnLinkChange(false);
  EXPECT_FALSE(fw_->BulkInProgress());
  EXPECT_NE(fw_->PlanBulk().Epoch, epoch);
  EXPECT_EQ(fw_->Model().Counters().PartialBandsDiscarded, 1u);
}

TEST(GadgetFaults, KindsADeviceCannotProduceAreRefusedByName) {
  std::string error;
  for (const char* kind : {"bulk-zero", "reopen-fail"}) {
    const std::optional<std::string> refused =
        CheckGadgetFaults(*FaultScript::Parse(std::string("status-fail@1,") + kind + "@2", &error));
    ASSERT_TRUE(refused.has_value()) << kind;
    EXPECT_NE(refused->find(kind), std::string::npos) << *refused;
  }
  EXPECT_FALSE(CheckGadgetFaults(*FaultScript::Parse(
      "bulk-fail@1,bulk-timeout@2,ctrl-timeout@3,status-fail@4,not-ready@5,no-pass-answer@6,"
      "abort@7",
      &error)));
}

}  // namespace
}  // namespace halvex
