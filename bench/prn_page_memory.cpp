// SPDX-License-Identifier: Apache-2.0
// Makes the print file of one page from generated picture lines, as the server's raster path
// receives them, and prints the process's peak resident memory. scripts/prn-page-memory runs it
// for the largest page the cylinder takes; the figure must not grow with the page.
//
// Usage: halvex_prn_page_memory WIDTH_MM LENGTH_MM XDPI YDPI OUT.prn

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "prn/prn_line_writer.h"

namespace {

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s WIDTH_MM LENGTH_MM XDPI YDPI OUT.prn\n", argv[0]);
    return 2;
  }
  const double widthMm = std::atof(argv[1]);
  const double lengthMm = std::atof(argv[2]);
  const auto xdpi = static_cast<uint32_t>(std::atoi(argv[3]));
  const auto ydpi = static_cast<uint32_t>(std::atoi(argv[4]));
  const auto width = static_cast<uint32_t>(std::lround(widthMm / 25.4 * xdpi));
  const auto height = static_cast<uint32_t>(std::lround(lengthMm / 25.4 * ydpi));
  const long before = PeakResidentKiB();

  halvex::PrnLineWriter writer({width, height, halvex::LineFormat::Rgb8, xdpi, ydpi},
                               {8, widthMm, false});
  const auto start = std::chrono::steady_clock::now();
  if (auto error = writer.Open(argv[5])) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  std::vector<uint8_t> line(size_t{width} * 3);
  for (uint32_t y = 0; y < height; ++y) {
    // A colour ramp with a band that changes every few millimetres: every ink gets work.
    for (uint32_t x = 0; x < width; ++x) {
      line[x * 3] = static_cast<uint8_t>(x * 255 / width);
      line[x * 3 + 1] = static_cast<uint8_t>(y * 255 / height);
      line[x * 3 + 2] = static_cast<uint8_t>((x / 97 + y / 89) % 2 ? 30 : 230);
    }
    if (auto error = writer.WriteLine(line)) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return 1;
    }
  }
  if (auto error = writer.Finish()) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t fileBytes = std::filesystem::file_size(argv[5]);
  std::printf(
      "page %.0f x %.0f mm, lines %u x %u at %u x %u dpi, file rows %u x %u bytes, "
      "file %.1f MiB, %.1f s\n",
      widthMm, lengthMm, width, height, xdpi, ydpi, writer.Grid().RowCount(),
      static_cast<unsigned>(writer.Grid().FileRowBytes()), fileBytes / 1048576.0, seconds);
  std::printf("peak resident KiB: before %ld, after %ld\n", before, PeakResidentKiB());
  return 0;
}
