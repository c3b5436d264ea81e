// SPDX-License-Identifier: Apache-2.0
// Draws the bundled sample picture: a label for a cylinder, 400 x 100 pixels. A rainbow band,
// colour patches, a red disc and the word HALVEX in block letters sit on a transparent ground,
// with a transparent stripe across the whole width so that the print has a blank stretch to skip.
// Usage: halvex-sample-image OUT.png

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "prn/png_image.h"

namespace {

using halvex::RgbaImage;

void Fill(RgbaImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
          std::array<uint8_t, 4> rgba) {
  for (uint32_t y = y0; y < y1 && y < image.Height; ++y) {
    for (uint32_t x = x0; x < x1 && x < image.Width; ++x) {
      for (int c = 0; c < 4; ++c) image.At(x, y)[c] = rgba[c];
    }
  }
}

// Hue 0..1 at full saturation and value.
std::array<uint8_t, 4> Hue(double h) {
  const double r = std::clamp(std::fabs(h * 6 - 3) - 1, 0.0, 1.0);
  const double g = std::clamp(2 - std::fabs(h * 6 - 2), 0.0, 1.0);
  const double b = std::clamp(2 - std::fabs(h * 6 - 4), 0.0, 1.0);
  return {static_cast<uint8_t>(r * 255), static_cast<uint8_t>(g * 255),
          static_cast<uint8_t>(b * 255), 255};
}

// 5 x 7 block letters, one bit per cell, most significant of five bits leftmost.
struct Glyph {
  char Letter;
  std::array<uint8_t, 7> Rows;
};
constexpr std::array<Glyph, 6> kGlyphs{{
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
}};

void DrawText(RgbaImage& image, std::string_view text, uint32_t x, uint32_t y, uint32_t cell,
              std::array<uint8_t, 4> rgba) {
  for (char letter : text) {
    for (const Glyph& glyph : kGlyphs) {
      if (glyph.Letter != letter) continue;
      for (uint32_t row = 0; row < 7; ++row) {
        for (uint32_t col = 0; col < 5; ++col) {
          if (glyph.Rows[row] & (0x10 >> col)) {
            Fill(image, x + col * cell, y + row * cell, x + (col + 1) * cell, y + (row + 1) * cell,
                 rgba);
          }
        }
      }
    }
    x += 6 * cell;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  RgbaImage image(400, 100);  // all transparent

  // Top: rainbow band, then the name beside a red disc, on a pale ground.
  for (uint32_t x = 0; x < image.Width; ++x) Fill(image, x, 0, x + 1, 12, Hue(x / 400.0));
  Fill(image, 0, 12, 400, 56, {250, 245, 230, 255});
  for (uint32_t y = 14; y < 54; ++y) {
    for (uint32_t x = 10; x < 50; ++x) {
      const double dx = x - 29.5, dy = y - 33.5;
      if (dx * dx + dy * dy <= 19.5 * 19.5) Fill(image, x, y, x + 1, y + 1, {220, 30, 40, 255});
    }
  }
  DrawText(image, "HALVEX", 70, 17, 5, {20, 20, 20, 255});
  Fill(image, 260, 17, 390, 52, {20, 60, 160, 255});
  DrawText(image, "HALVEX", 267, 27, 2, {255, 255, 255, 255});

  // Rows 56 to 67 stay transparent: a blank stretch across the whole print.

  // Bottom: primary and secondary patches, then a grey ramp.
  const std::array<std::array<uint8_t, 4>, 8> patches{{{0, 255, 255, 255},
                                                       {255, 0, 255, 255},
                                                       {255, 255, 0, 255},
                                                       {0, 0, 0, 255},
                                                       {255, 0, 0, 255},
                                                       {0, 255, 0, 255},
                                                       {0, 0, 255, 255},
                                                       {255, 255, 255, 255}}};
  for (uint32_t i = 0; i < patches.size(); ++i)
    Fill(image, i * 50, 68, i * 50 + 48, 86, patches[i]);
  for (uint32_t x = 0; x < image.Width; ++x) {
    const auto v = static_cast<uint8_t>(255 - x * 255 / 399);
    Fill(image, x, 88, x + 1, 100, {v, v, v, 255});
  }

  if (auto error = halvex::WritePngImage(argv[1], image)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}
