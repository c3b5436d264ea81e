// SPDX-License-Identifier: Apache-2.0
// The window's picture of a print file, on the widest and longest file it prints: 500 mm across
// (3,543 bytes a plane row, 14,172 dots) and 1 m down (56,693 rows), 1.2 GB. The picture must be
// on the screen within a second of Open File; it reads a few rows per picture row, so its time
// follows the picture's size, not the file's. The file is written sparse (ink in every 64th row,
// the rest a hole), so the setup is quick; the reads cost the same either way once the file is
// in the page cache, and the first, cold run is reported on its own (cold_ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "jobfile/prn_header.h"
#include "window/file_picture.h"

namespace {

using namespace halvex;

constexpr uint32_t kRowBytes = 3'543;
constexpr uint32_t kRows = 56'693;
constexpr int kPictureSide = 720;

std::filesystem::path WidestFile() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("halvex-picture-bench-" + std::to_string(::getpid()) + ".prn");
    std::array<uint8_t, kPrnHeaderBytes> header{};
    PrnHeader h;
    h.RowCount = kRows;
    h.BitsPerPixel = 2;
    h.XResolution = 720;
    h.YResolution = 1440;
    h.RowBytes = kRowBytes;
    h.ImageMode = 5;
    EncodePrnHeader(h, header);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return file;
    [[maybe_unused]] ssize_t written = ::write(fd, header.data(), header.size());
    const uint64_t stride = 6ull * kRowBytes;
    [[maybe_unused]] int truncated = ::ftruncate(fd, off_t(kPrnHeaderBytes + stride * kRows));
    std::vector<uint8_t> row(stride);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t r = 0; r < kRows; r += 64)
      written = ::pwrite(fd, row.data(), row.size(), off_t(kPrnHeaderBytes + stride * r));
    ::close(fd);
    return file;
  }();
  return path;
}

void BM_WidestFilePicture(benchmark::State& state) {
  const std::filesystem::path file = WidestFile();
  // The first build, before the measured ones: the file is cold.
  const auto start = std::chrono::steady_clock::now();
  std::optional<FilePicture> first = BuildFilePicture(file, kPictureSide, kPictureSide);
  const double coldMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!first) {
    state.SkipWithError("no picture");
    return;
  }
  for (auto _ : state) {
    std::optional<FilePicture> picture = BuildFilePicture(file, kPictureSide, kPictureSide);
    benchmark::DoNotOptimize(picture);
  }
  state.counters["cold_ms"] = coldMs;
  state.counters["width"] = first->Width;
  state.counters["height"] = first->Height;
  // Memory: one row of the file and the picture.
  state.counters["memory_kb"] =
      double(6 * kRowBytes + first->Pixels.size() * sizeof(uint32_t)) / 1024.0;
}
BENCHMARK(BM_WidestFilePicture)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(WidestFile());
  return 0;
}
