// SPDX-License-Identifier: Apache-2.0
// The picture of a print file: its proportions, each ink block in its colour on the dark ground
// (white and varnish visible), rows the file does not hold left as ground, and nothing for a
// file that cannot give one or a build that was called off.
#include "window/file_picture.h"

#include <gtest/gtest.h>

#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

constexpr uint32_t kRowBytes = 100;  // 400 dots across
constexpr uint32_t kRows = 800;      // 400 dots at 720 dpi and 800 rows at 1440: a square print

uint8_t Red(uint32_t argb) {
  return static_cast<uint8_t>(argb >> 16);
}
uint8_t Green(uint32_t argb) {
  return static_cast<uint8_t>(argb >> 8);
}
uint8_t Blue(uint32_t argb) {
  return static_cast<uint8_t>(argb);
}

class FilePictureTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(PrnWriter& writer, const char* name = "file.prn") {
    const std::filesystem::path path = dir_ / name;
    writer.WriteTo(path);
    return path;
  }
  TempDir dir_;
};

TEST_F(FilePictureTest, KeepsThePrintsProportionsWithinTheBox) {
  PrnWriter square(EightPassHeader(kRowBytes, kRows));
  std::optional<FilePicture> picture = BuildFilePicture(Write(square), 200, 100);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width, 100);
  EXPECT_EQ(picture->Height, 100);
  EXPECT_EQ(picture->Pixels.size(), 100u * 100u);

  PrnWriter wide(EightPassHeader(kRowBytes * 4, kRows));
  picture = BuildFilePicture(Write(wide, "wide.prn"), 200, 200);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width, 200);
  EXPECT_EQ(picture->Height, 50);
}

struct InkCase {
  const char* Name;
  int Plane;  // the writer's plane: 5 is the row's first block (yellow), 0 its last (varnish)
  uint8_t R, G, B;
};

class InkTest : public FilePictureTest, public ::testing::WithParamInterface<InkCase> {};

TEST_P(InkTest, FullCoverageShowsTheInksColour) {
  const InkCase& ink = GetParam();
  PrnWriter writer(EightPassHeader(kRowBytes, kRows));
  for (uint32_t row = 0; row < kRows; ++row) writer.FillPlaneRow(row, ink.Plane, 0xFF);
  std::optional<FilePicture> picture = BuildFilePicture(Write(writer), 40, 40);
  ASSERT_TRUE(picture);
  const uint32_t pixel = picture->Pixels[20 * 40 + 20];
  EXPECT_NEAR(Red(pixel), ink.R, 12);
  EXPECT_NEAR(Green(pixel), ink.G, 12);
  EXPECT_NEAR(Blue(pixel), ink.B, 12);
  EXPECT_NE(pixel, kPictureGround);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, InkTest,
    ::testing::Values(InkCase{"Yellow", 5, 255, 222, 0}, InkCase{"Magenta", 4, 236, 0, 140},
                      InkCase{"Cyan", 3, 0, 174, 239}, InkCase{"Black", 2, 10, 10, 10},
                      InkCase{"White", 1, 250, 250, 250},
                      // Clear varnish tints the ground towards its pale blue.
                      InkCase{"Varnish", 0, 114, 138, 166}),
    [](const ::testing::TestParamInfo<InkCase>& row) { return std::string(row.param.Name); });

TEST_F(FilePictureTest, HalfTheDotsReadLighterThanFullAndDarkerThanNone) {
  PrnWriter writer(EightPassHeader(kRowBytes, kRows));
  // Left half full white, right half every other dot at its largest size.
  for (uint32_t row = 0; row < kRows; ++row)
    for (uint32_t byte = 0; byte < kRowBytes; ++byte)
      writer.PlaneByte(row, 1, byte) = byte < kRowBytes / 2 ? 0xFF : 0xCC;
  std::optional<FilePicture> picture = BuildFilePicture(Write(writer), 40, 40);
  ASSERT_TRUE(picture);
  const uint32_t full = picture->Pixels[20 * 40 + 5];
  const uint32_t half = picture->Pixels[20 * 40 + 35];
  EXPECT_GT(Red(full), Red(half));
  EXPECT_GT(Red(half), Red(kPictureGround));
}

TEST_F(FilePictureTest, RowsTheFileDoesNotHoldStayGround) {
  PrnWriter writer(EightPassHeader(kRowBytes, kRows), kRows / 2);
  for (uint32_t row = 0; row < kRows / 2; ++row) writer.FillPlaneRow(row, 1, 0xFF);
  std::optional<FilePicture> picture = BuildFilePicture(Write(writer), 40, 40);
  ASSERT_TRUE(picture);
  EXPECT_NE(picture->Pixels[5 * 40 + 20], kPictureGround) << "the rows it holds";
  EXPECT_EQ(picture->Pixels[35 * 40 + 20], kPictureGround) << "the rows it lacks";
}

TEST_F(FilePictureTest, NothingForAFileWithoutAPictureOrABuildCalledOff) {
  EXPECT_FALSE(BuildFilePicture(dir_ / "missing.prn", 40, 40));
  WriteBytes(dir_ / "short.prn", std::vector<uint8_t>(50, 0));
  EXPECT_FALSE(BuildFilePicture(dir_ / "short.prn", 40, 40));
  PrnWriter empty(EightPassHeader(kRowBytes, 0));
  EXPECT_FALSE(BuildFilePicture(Write(empty, "empty.prn"), 40, 40));
  PrnWriter writer(EightPassHeader(kRowBytes, kRows));
  EXPECT_FALSE(BuildFilePicture(Write(writer), 0, 40));
  const std::atomic<bool> cancelled{true};
  EXPECT_FALSE(BuildFilePicture(Write(writer), 40, 40, &cancelled));
}

}  // namespace
}  // namespace halvex::test
