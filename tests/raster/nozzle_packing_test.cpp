// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/raster/raster_rig.h"
#include "tests/raster/reference_pipeline.h"

namespace halvex {
namespace {

using kernels::KernelLevel;
using test::MakeRig;
using test::RasterRig;

// Packing must give identical bytes at each of these levels, whatever width of data a kernel
// handles at once.
constexpr KernelLevel kLevels[] = {KernelLevel::Portable, KernelLevel::Sse2, KernelLevel::Avx2};

// Single dots and their nozzle bytes.
struct DotCase {
  std::string Name;
  // Several rows may share one nozzle byte, four at most, as two bits go to each.
  std::vector<int> Rows;  // band rows holding dot value 3 in column 5 of channel 6
  size_t NozzleByte;
  uint8_t Value;
};

// Expects the listed rows to set one byte of channel 6 and leave the rest of that channel's
// transfer columns zero.
class PackDotTest : public ::testing::TestWithParam<DotCase> {};

// Band row r goes to nozzle byte 44 - r / 4, with r % 4 = 0 in the top bit pair. Row 4 gives byte
// 43 and 0xC0; row 89 gives byte 22 and, as 89 % 4 = 1, the second pair, 0x30.
TEST_P(PackDotTest, BandRowsLandAtTheirNozzleByteAndBitPair) {
  const DotCase& c = GetParam();
  auto rig = MakeRig();
  rig->SetWidth(8);
  for (int r : c.Rows) rig->buffers.BandRow(6, r)[1] = 0x30;  // column 5 = byte 1, dot 1
  for (KernelLevel level : kLevels) {
    rig->pipeline.SetKernelLevel(level);
    // Packing ORs into the planes, so without this clear the dots of the previous level would hide
    // a level that writes nothing.
    rig->buffers.ClearNozzlePlanes();
    rig->pipeline.PackNozzles();
    for (size_t g = 0; g < kNozzleBytes; ++g)
      for (size_t x = 0; x < rig->job.TransferColumns; ++x) {
        const uint8_t want = (g == c.NozzleByte && x == 5) ? c.Value : 0;
        ASSERT_EQ(rig->buffers.NozzleRow(6, g)[x], want)
            << kernels::KernelLevelName(level) << " byte " << g << " column " << x;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PackDotTest,
                         ::testing::Values(DotCase{"RowsZeroToThree", {0, 1, 2, 3}, 44, 0xFF},
                                           DotCase{"RowOne", {1}, 44, 0x30},
                                           DotCase{"RowFour", {4}, 43, 0xC0},
                                           DotCase{"RowEightyNine", {89}, 22, 0x30}),
                         [](const auto& row) { return row.param.Name; });

// The leftmost dot of a band byte is its top bit pair, and row 0 also uses the top pair of nozzle
// byte 44. The values 3, 2, 1, 0 therefore appear as 3 << 6, 2 << 6, 1 << 6 and 0 in columns 0 to
// 3.
TEST(PackNozzles, ByteE4SpreadsOverFourColumns) {
  auto rig = MakeRig();
  rig->SetWidth(4);
  rig->buffers.BandRow(5, 0)[0] = 0xE4;  // dots 3, 2, 1, 0
  rig->buffers.ClearNozzlePlanes();
  rig->pipeline.PackNozzles();
  const uint8_t* out = rig->buffers.NozzleRow(5, 44);
  EXPECT_EQ(out[0], 0xC0);
  EXPECT_EQ(out[1], 0x80);
  EXPECT_EQ(out[2], 0x40);
  EXPECT_EQ(out[3], 0x00);
}

// The band is full of dots, so a kernel that handled even one block before checking the width
// would show up in column 0. No clear is called: the test relies on a new rig's nozzle planes
// being zero.
TEST(PackNozzles, NoColumnsChangeNothing) {
  auto rig = MakeRig();
  rig->SetWidth(0);
  std::memset(rig->buffers.BandPlanes(), 0xFF, kChannelCount * kBandPlaneSize);
  rig->pipeline.PackNozzles();
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g) ASSERT_EQ(rig->buffers.NozzleRow(k, g)[0], 0);
}

// Random bands of every width class against the literal per-dot form, over nozzle planes that
// already hold bits (packing ORs, it never clears), for every form of the inner loop.
class PackWidthTest : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(PackWidthTest, MatchesTheLiteralFormAndUnpacksToTheBand) {
  const auto [columns, blanks] = GetParam();
  auto fast = MakeRig();
  auto literal = MakeRig();
  std::mt19937 rng(columns + 1);
  fast->SetWidth(columns);
  literal->SetWidth(columns);
  test::FillBandDots(literal->buffers, columns, rng);
  if (blanks) test::BlankStretches(literal->buffers, true, columns, rng);
  std::memcpy(fast->buffers.BandPlanes(), literal->buffers.BandPlanes(),
              kChannelCount * kBandPlaneSize);
  // Old bits in the packed columns and beyond them, up to the transfer width and one past.
  const size_t touched = fast->job.TransferColumns + 1;
  std::vector<uint8_t> before(kChannelCount * kNozzleBytes * touched);
  test::FillRandom(before.data(), before.size(), rng);
  // Copies the saved old bits into a rig, row after row with a stride of touched bytes. It has to
  // run before each pack, since the result depends on what the planes held.
  auto load = [&](RasterRig& rig) {
    for (size_t k = 0; k < kChannelCount; ++k)
      for (size_t g = 0; g < kNozzleBytes; ++g)
        std::memcpy(rig.buffers.NozzleRow(k, g), &before[(k * kNozzleBytes + g) * touched],
                    touched);
  };
  load(*literal);
  reference::PackNozzles(literal->job, literal->buffers);
  for (KernelLevel level : kLevels) {
    SCOPED_TRACE(kernels::KernelLevelName(kernels::SupportedLevel(level)));
    fast->pipeline.SetKernelLevel(level);
    load(*fast);
    fast->pipeline.PackNozzles();
    // The comparison runs 64 bytes past the loaded part, where neither rig was given old bits, so
    // a kernel that writes beyond the transfer width is caught.
    for (size_t k = 0; k < kChannelCount; ++k)
      for (size_t g = 0; g < kNozzleBytes; ++g)
        ASSERT_EQ(std::memcmp(fast->buffers.NozzleRow(k, g), literal->buffers.NozzleRow(k, g),
                              touched + 64),
                  0)
            << "channel " << k << " nozzle byte " << g;
  }

  // Round trip: a band packed into cleared planes and unpacked gives the band back, and
  // packing it a second time without a clear changes nothing.
  fast->buffers.ClearNozzlePlanes();
  fast->pipeline.PackNozzles();
  std::vector<uint8_t> once(kChannelCount * kNozzleBytes * touched);
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g) {
      const uint8_t* row = fast->buffers.NozzleRow(k, g);
      std::memcpy(&once[(k * kNozzleBytes + g) * touched], row, touched);
      if (g < 22) {
        for (size_t x = 0; x < fast->job.TransferColumns; ++x)
          ASSERT_EQ(row[x], 0) << "nozzle byte " << g;
      }
      // Band rows 88 and 89 are the last and fill only the two upper bit pairs of byte 22, because
      // 89 / 4 = 22 and 44 - 22 = 22. The low four bits have no band row and must stay zero.
      if (g == 22) {
        for (size_t x = 0; x < fast->job.TransferColumns; ++x)
          ASSERT_EQ(row[x] & 0x0F, 0) << "column " << x;
      }
    }
  // ORing the same bits again is harmless. A kernel that added or XORed would match from cleared
  // planes and fail here.
  fast->pipeline.PackNozzles();
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g)
      ASSERT_EQ(std::memcmp(fast->buffers.NozzleRow(k, g), &once[(k * kNozzleBytes + g) * touched],
                            touched),
                0);
  // The band is wiped so that only unpacking can restore it. The literal rig still holds the input
  // dots, and whole planes are compared, so stray dots past the image width count as errors too.
  std::memset(fast->buffers.BandPlanes(), 0, kChannelCount * kBandPlaneSize);
  reference::UnpackNozzles(fast->job, fast->buffers);
  EXPECT_EQ(std::memcmp(fast->buffers.BandPlanes(), literal->buffers.BandPlanes(),
                        kChannelCount * kBandPlaneSize),
            0);
}

// Widths next to 64 and 128 exercise whole blocks with and without a remainder. Widths that are
// not a multiple of 4 end inside a band byte: 5 columns use one dot of byte 1.
INSTANTIATE_TEST_SUITE_P(WidthClasses, PackWidthTest,
                         ::testing::Combine(::testing::Values(0u, 1u, 3u, 4u, 5u, 63u, 64u, 65u,
                                                              127u, 128u, 129u, 1001u, 14200u),
                                            ::testing::Bool()),
                         [](const auto& row) {
                           return "Columns" + std::to_string(std::get<0>(row.param)) +
                                  (std::get<1>(row.param) ? "WithBlanks" : "");
                         });

}  // namespace
}  // namespace halvex
