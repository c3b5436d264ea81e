// SPDX-License-Identifier: Apache-2.0
// The scaling of a held job's preview for the web page: the picture the page shows must be the
// command line's preview shrunk the same way, so the mean of each square is checked on small
// pictures where it can be worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "server/job_preview.h"

namespace halvex::server {
namespace {

// A picture whose pixel (x, y) has R = x, G = y, B = 10 x + y, A = 255.
RgbaImage Ramp(uint32_t width, uint32_t height) {
  RgbaImage image(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(10 * x + y);
      p[3] = 255;
    }
  }
  return image;
}

struct ScaleCase {
  const char* Name;
  uint32_t Width, Height, MaxSide;
  uint32_t OutWidth, OutHeight;
};

class ScaleDown : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleDown, EachPixelIsTheRoundedMeanOfItsSquare) {
  const ScaleCase& c = GetParam();
  const RgbaImage in = Ramp(c.Width, c.Height);
  const RgbaImage out = ScaleDownForWeb(in, c.MaxSide);
  ASSERT_EQ(out.Width, c.OutWidth);
  ASSERT_EQ(out.Height, c.OutHeight);
  ASSERT_LE(out.Width, c.MaxSide);
  ASSERT_LE(out.Height, c.MaxSide);
  const uint32_t factor =
      std::max((c.Width + c.MaxSide - 1) / c.MaxSide, (c.Height + c.MaxSide - 1) / c.MaxSide);
  for (uint32_t oy = 0; oy < out.Height; ++oy) {
    for (uint32_t ox = 0; ox < out.Width; ++ox) {
      for (int ch = 0; ch < 4; ++ch) {
        uint64_t sum = 0, n = 0;
        for (uint32_t y = oy * factor; y < std::min(c.Height, (oy + 1) * factor); ++y)
          for (uint32_t x = ox * factor; x < std::min(c.Width, (ox + 1) * factor); ++x, ++n)
            sum += in.At(x, y)[ch];
        EXPECT_EQ(out.At(ox, oy)[ch], (sum + n / 2) / n)
            << c.Name << " pixel " << ox << "," << oy << " channel " << ch;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleDown,
    testing::Values(
        // Fits already: the same picture.
        ScaleCase{"fits", 5, 4, 5, 5, 4},
        // Halved exactly.
        ScaleCase{"halved", 8, 6, 4, 4, 3},
        // The longer side decides the factor; the last column and row are partial squares.
        ScaleCase{"partial edges", 7, 10, 4, 3, 4},
        // A tall strip, as a cylinder's picture is.
        ScaleCase{"tall", 3, 25, 5, 1, 5}),
    [](const testing::TestParamInfo<ScaleCase>& param) {
      std::string name = param.param.Name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(ScaleDown, FittingPictureIsUnchanged) {
  const RgbaImage in = Ramp(6, 3);
  EXPECT_EQ(ScaleDownForWeb(in, 6).Pixels, in.Pixels);
}

}  // namespace
}  // namespace halvex::server
