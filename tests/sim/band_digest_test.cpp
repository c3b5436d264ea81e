// SPDX-License-Identifier: Apache-2.0
// The band digest: the same bytes give the same value however the transfers split them, any
// changed, missing or extra byte gives another, and a copy goes on on its own.

#include "sim/band_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace halvex {
namespace {

// A band's worth of bytes that are not all alike.
std::vector<uint8_t> Band(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

struct Split {
  const char* Name;
  size_t Size;
  std::vector<size_t> Pieces;  // sizes of the pieces but the last, which takes the rest
};

class BandDigestSplits : public ::testing::TestWithParam<Split> {};

TEST_P(BandDigestSplits, GiveTheValueOfTheWholeBand) {
  const std::vector<uint8_t> band = Band(GetParam().Size);
  BandDigest digest;
  std::span<const uint8_t> rest(band);
  for (const size_t piece : GetParam().Pieces) {
    digest.Add(rest.first(piece));
    rest = rest.subspan(piece);
  }
  digest.Add(rest);
  EXPECT_EQ(digest.Value(), BandDigest::Of(band));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, BandDigestSplits,
    ::testing::Values(Split{"Empty", 0, {}},
                      Split{"OneByteAtATime", 300, std::vector<size_t>(299, 1)},
                      Split{"WholeColumns", 360 * 40, {360, 360 * 10, 360 * 7}},
                      // Pieces across the hash's internal block and stripe sizes.
                      Split{
                          "OddPieces", 360 * 600, {1, 63, 64, 65, 239, 240, 241, 1023, 1024, 4097}},
                      Split{"EmptyPiecesBetween", 5000, {0, 100, 0, 0, 2000, 0}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(BandDigestTest, AnyChangedMissingOrExtraByteChangesIt) {
  const std::vector<uint8_t> band = Band(360 * 100);
  const uint64_t whole = BandDigest::Of(band);
  for (const size_t at : {size_t{0}, size_t{17}, band.size() / 2, band.size() - 1}) {
    std::vector<uint8_t> changed = band;
    changed[at] ^= 0x40;
    EXPECT_NE(BandDigest::Of(changed), whole) << at;
  }
  EXPECT_NE(BandDigest::Of(std::span(band).first(band.size() - 1)), whole);
  std::vector<uint8_t> longer = band;
  longer.push_back(0);
  EXPECT_NE(BandDigest::Of(longer), whole) << "a trailing zero byte counts";
}

TEST(BandDigestTest, ResetStartsAgainAndACopyGoesOnOnItsOwn) {
  const std::vector<uint8_t> band = Band(1000);
  const std::span<const uint8_t> bytes(band);
  BandDigest digest;
  digest.Add(bytes.first(400));
  BandDigest copy = digest;
  digest.Add(bytes.subspan(400));
  EXPECT_EQ(digest.Value(), BandDigest::Of(band));
  EXPECT_EQ(copy.Value(), BandDigest::Of(bytes.first(400)));
  copy.Add(bytes.subspan(400));
  EXPECT_EQ(copy.Value(), digest.Value());

  digest.Reset();
  EXPECT_EQ(digest.Value(), BandDigest().Value());
  digest.Add(bytes.first(10));
  EXPECT_EQ(digest.Value(), BandDigest::Of(bytes.first(10)));
  copy = digest;
  EXPECT_EQ(copy.Value(), digest.Value());
}

}  // namespace
}  // namespace halvex
