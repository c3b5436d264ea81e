// SPDX-License-Identifier: Apache-2.0
// The descriptor and string blobs that FunctionFS takes on ep0: a wrong length, count or
// packet size makes the kernel refuse the function (or, worse, the host pick the wrong speed's
// endpoint), which would only show inside the guest.

#include "gadget/ffs_descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvex {
namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

struct SpeedSet {
  std::vector<std::vector<uint8_t>> Descriptors;
};

// Splits the blob after its header into the three speed sets by the counts it declares.
std::vector<SpeedSet> SplitSpeeds(const std::vector<uint8_t>& blob) {
  std::vector<SpeedSet> sets;
  size_t at = 24;
  for (int speed = 0; speed < 3; ++speed) {
    SpeedSet set;
    for (uint32_t i = 0; i < Le32(blob, 12 + 4 * speed); ++i) {
      const uint8_t length = blob.at(at);
      set.Descriptors.emplace_back(blob.begin() + at, blob.begin() + at + length);
      at += length;
    }
    sets.push_back(set);
  }
  EXPECT_EQ(at, blob.size()) << "bytes after the declared descriptors";
  return sets;
}

TEST(FfsDescriptors, HeaderDeclaresV2WithThreeSpeedsAndItsOwnLength) {
  const std::vector<uint8_t> blob = FunctionDescriptors();
  ASSERT_GE(blob.size(), 24u);
  EXPECT_EQ(Le32(blob, 0), 3u);  // FUNCTIONFS_DESCRIPTORS_MAGIC_V2
  EXPECT_EQ(Le32(blob, 4), blob.size());
  EXPECT_EQ(Le32(blob, 8), 1u | 2u | 4u);  // full, high, SuperSpeed
  EXPECT_EQ(Le32(blob, 12), 2u);
  EXPECT_EQ(Le32(blob, 16), 2u);
  EXPECT_EQ(Le32(blob, 20), 3u);
}

TEST(FfsDescriptors, EachSpeedHasTheVendorInterfaceAndOneBulkOutWithItsPacketSize) {
  const std::vector<SpeedSet> sets = SplitSpeeds(FunctionDescriptors());
  ASSERT_EQ(sets.size(), 3u);
  const uint16_t packet[3] = {64, 512, 1024};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE("speed set " + std::to_string(s));
    const auto& d = sets[s].Descriptors;
    ASSERT_GE(d.size(), 2u);
    ASSERT_EQ(d[0].size(), 9u);
    EXPECT_EQ(d[0][1], 0x04);  // INTERFACE
    EXPECT_EQ(d[0][4], 1);     // one endpoint
    EXPECT_EQ(d[0][5], 0xFF);  // vendor-specific
    EXPECT_EQ(d[0][8], 1);     // iInterface: the one string
    ASSERT_EQ(d[1].size(), 7u);
    EXPECT_EQ(d[1][1], 0x05);  // ENDPOINT
    EXPECT_EQ(d[1][2], kGadgetBulkOutAddress);
    EXPECT_EQ(d[1][2] & 0x80, 0);  // OUT
    EXPECT_EQ(d[1][3], 0x02);      // bulk
    EXPECT_EQ(d[1][4] | d[1][5] << 8, packet[s]);
  }
  ASSERT_EQ(sets[2].Descriptors.size(), 3u);
  const auto& companion = sets[2].Descriptors[2];
  ASSERT_EQ(companion.size(), 6u);
  EXPECT_EQ(companion[1], 0x30);  // SS_ENDPOINT_COMP, right after its endpoint
  EXPECT_LE(companion[2], 15);    // bMaxBurst within what a bulk endpoint may declare
}

TEST(FfsDescriptors, StringsCarryOneNulTerminatedNameForUsEnglish) {
  const std::vector<uint8_t> blob = FunctionStrings("Printer band data");
  ASSERT_GE(blob.size(), 18u);
  EXPECT_EQ(Le32(blob, 0), 2u);  // FUNCTIONFS_STRINGS_MAGIC
  EXPECT_EQ(Le32(blob, 4), blob.size());
  EXPECT_EQ(Le32(blob, 8), 1u);
  EXPECT_EQ(Le32(blob, 12), 1u);
  EXPECT_EQ(blob[16] | blob[17] << 8, 0x0409);
  EXPECT_EQ(std::string(blob.begin() + 18, blob.end()), std::string("Printer band data\0", 18));
}

}  // namespace
}  // namespace halvex
