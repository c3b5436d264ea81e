// SPDX-License-Identifier: Apache-2.0
// The probe's firmware: if it passed a corrupted stream, the throughput figures of the real USB
// path would prove nothing; if it failed an intact one split at an odd place, the probe would
// blame the kernel for the firmware's own fault.

#include "gadget/echo_firmware.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex {
namespace {

std::vector<uint8_t> Announce(uint32_t n) {
  return {0xFF,
          kEchoExpectOpcode,
          static_cast<uint8_t>(n),
          static_cast<uint8_t>(n >> 8),
          static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

TEST(EchoFirmware, StatusIsTheSumOfTheLastFrameForEachLength) {
  EchoFirmware fw;
  struct Row {
    std::vector<uint8_t> Frame;
    uint8_t Sum;
  };
  for (const Row& row : {Row{{0xFF, 0x35}, 0x34}, Row{{0xFF, 0x60, 0x07}, 0x66},
                         Row{{0xFF, 0x01, 0x10, 0x27, 0x00, 0x00}, 0x37}}) {
    fw.OnCommand(row.Frame);
    const StatusAnswer a = fw.OnStatusRead();
    EXPECT_EQ(a.What, StatusAnswer::Kind::Byte);
    EXPECT_EQ(a.Value, row.Sum) << "frame of " << row.Frame.size() << " bytes";
  }
}

// The stream arrives in reads of any size; every split point must leave it intact.
TEST(EchoFirmware, AnIntactStreamSplitAnywhereIsIntact) {
  constexpr size_t kBytes = 100;
  std::vector<uint8_t> data(kBytes);
  FillEchoPattern(data, 0);
  for (size_t split = 0; split <= kBytes; ++split) {
    EchoFirmware fw;
    fw.OnCommand(Announce(kBytes));
    EXPECT_EQ(fw.OnStatusRead().Value, kEchoBusy);
    EXPECT_EQ(fw.PlanBulk().Bytes, kBytes);
    fw.OnBulkData(std::span(data).first(split));
    EXPECT_EQ(fw.PlanBulk().Bytes, kBytes - split);
    fw.OnBulkData(std::span(data).subspan(split));
    EXPECT_EQ(fw.OnStatusRead().Value, kEchoIntact) << "split at " << split;
  }
}

TEST(EchoFirmware, AChangedDroppedOrRepeatedByteIsCaught) {
  std::vector<uint8_t> data(64);
  FillEchoPattern(data, 0);
  std::vector<uint8_t> changed = data;
  changed[37] ^= 0x01;
  std::vector<uint8_t> dropped = data;  // one byte lost, the rest shifted
  dropped.erase(dropped.begin() + 20);
  dropped.push_back(0);
  std::vector<uint8_t> repeated(data.begin(), data.begin() + 32);  // a block sent twice
  repeated.insert(repeated.end(), data.begin(), data.begin() + 32);
  for (const auto& stream : {changed, dropped, repeated}) {
    EchoFirmware fw;
    fw.OnCommand(Announce(64));
    fw.OnBulkData(stream);
    EXPECT_EQ(fw.OnStatusRead().Value, kEchoCorrupt);
  }
}

TEST(EchoFirmware, ANewAnnouncementDropsWhatAnUnfinishedStreamLeftQueued) {
  EchoFirmware fw;
  fw.OnCommand(Announce(1000));
  const uint64_t epoch = fw.PlanBulk().Epoch;
  std::vector<uint8_t> data(10);
  FillEchoPattern(data, 0);
  fw.OnBulkData(data);
  fw.OnCommand(Announce(10));
  EXPECT_NE(fw.PlanBulk().Epoch, epoch);
  EXPECT_EQ(fw.PlanBulk().Bytes, 10u);
  fw.OnBulkData(data);
  EXPECT_EQ(fw.OnStatusRead().Value, kEchoIntact);
}

}  // namespace
}  // namespace halvex
