// SPDX-License-Identifier: Apache-2.0
// halvex-make-sample OUT.prn: writes the demo's print file, an 8-pass 720 x 1440 dpi file of
// 720 rows, 720 bytes (101.6 mm) wide: a band of colour stripes, a blank stretch, then colour
// rings on a white ground, and a blank stretch at the end.

#include <cstdio>
#include <exception>

#include "tests/support/prn_writer.h"

namespace {

constexpr uint32_t kRowBytes = 720;
constexpr uint32_t kRows = 720;
constexpr uint32_t kDots = kRowBytes * 4;

void Paint(halvex::test::PrnWriter& w) {
  // Rows 0-179: four colour stripes, one per colour plane, full density.
  for (uint32_t r = 0; r < 180; ++r)
    for (uint32_t x = 0; x < kDots; ++x) w.SetDot(r, 2 + static_cast<int>(x * 4 / kDots), x, 3);
  // Rows 180-359 stay blank: the job skips them with one feed.
  // Rows 360-659: rings in the colour planes over a white ground.
  for (uint32_t r = 360; r < 660; ++r) {
    for (uint32_t x = 0; x < kDots; ++x) {
      const long dx = static_cast<long>(x) - static_cast<long>(kDots / 2);
      const long dy = (static_cast<long>(r) - 510) / 2;  // rows are 1440 dpi, dots 720 dpi
      const long ring = (dx * dx + dy * dy) / 40000;
      w.SetDot(r, 2 + static_cast<int>(ring % 4), x, 1 + static_cast<uint8_t>(ring % 3));
      w.SetDot(r, 1, x, 2);
    }
  }
  // Rows 660-719 stay blank.
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: halvex-make-sample OUT.prn\n");
    return 2;
  }
  try {
    halvex::PrnHeader header = halvex::test::EightPassHeader(kRowBytes, kRows);
    header.ImageMode = 7;  // "KCMYWW": colour and a white layer
    halvex::test::PrnWriter writer(header);
    Paint(writer);
    writer.WriteTo(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halvex-make-sample: %s\n", e.what());
    return 2;
  }
  return 0;
}
