// SPDX-License-Identifier: Apache-2.0
// make-prn's files are pinned by fingerprints of the files it wrote before it took its picture line
// by line: the bundled sample in every mode and at the widths people use, and two drawn pictures
// that scale down and up with soft transparent edges. A change of the sampling, the separation or
// the dithering shows here as a changed fingerprint.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "prn/make_prn.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

uint64_t Fnv1a(const std::vector<char>& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

uint64_t FileFingerprint(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  return Fnv1a(bytes) ^ bytes.size();
}

// A picture with gradients in every channel, a transparent hole with a soft rim and sharp
// stripes, the same on every run.
RgbaImage DrawnPicture(uint32_t w, uint32_t h) {
  RgbaImage image(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>(((x / 3 + y / 2) % 2) ? 40 : 220);
      const int dx = static_cast<int>(x) - static_cast<int>(w / 2);
      const int dy = static_cast<int>(y) - static_cast<int>(h / 2);
      const int r2 = dx * dx + dy * dy;
      const int edge = static_cast<int>(h * h / 16);
      p[3] = r2 < edge ? 0 : r2 < 2 * edge ? static_cast<uint8_t>((r2 - edge) * 255 / edge) : 255;
    }
  }
  return image;
}

struct Golden {
  const char* Name;
  const char* Source;  // "sample", or "drawn WxH"
  MakePrnOptions Options;
  uint64_t Fingerprint;
};

void PrintTo(const Golden& c, std::ostream* os) {
  *os << c.Name;
}

class MakePrnGolden : public testing::TestWithParam<Golden> {
 protected:
  test::TempDir dir_;
};

TEST_P(MakePrnGolden, WritesTheSameBytesAsBefore) {
  const Golden& c = GetParam();
  const auto out = dir_ / "out.prn";
  const std::string source = c.Source;
  if (source == "sample") {
    ASSERT_EQ(MakePrnFromPng(HALVEX_SAMPLE_PNG, out, c.Options), std::nullopt);
  } else {
    uint32_t w = 0, h = 0;
    ASSERT_EQ(std::sscanf(c.Source, "drawn %ux%u", &w, &h), 2);
    ASSERT_EQ(MakePrnFile(DrawnPicture(w, h), c.Options, out), std::nullopt);
  }
  EXPECT_EQ(FileFingerprint(out), c.Fingerprint)
      << std::hex << "0x" << FileFingerprint(out) << "ull";
}

INSTANTIATE_TEST_SUITE_P(
    Files, MakePrnGolden,
    testing::Values(
        Golden{"SampleKcmy80", "sample", {1, 80, false}, 0x85df97147fb24a2ull},
        Golden{"SampleWwkcmy80", "sample", {8, 80, false}, 0xa49fd43af2e35cabull},
        Golden{"SampleVvww120Bidirectional", "sample", {12, 120, true}, 0xe202049794bd132ull},
        Golden{"SampleKcmyvv50", "sample", {9, 50, false}, 0xdeaf280d2728dedcull},
        Golden{"SampleWwww250", "sample", {2, 250, false}, 0x210569c80611469cull},
        Golden{"DrawnScaledDown", "drawn 3001x377", {1, 50.3, false}, 0x482acab71d47e138ull},
        Golden{"DrawnScaledUp", "drawn 97x61", {7, 91.7, false}, 0x34732866f7dfa95full}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace halvex
