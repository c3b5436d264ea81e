// SPDX-License-Identifier: Apache-2.0
// The per-band raster stages at full width (RowBytes 3,550: 14,200 pixel columns, 15,104
// transfer columns; 8 passes, FeatherType 0), fast and literal, against a memcpy of the bytes a
// band puts on the wire. scripts/bench runs it pinned to one core and prints the ratios.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "raster/head_layout.h"
#include "tests/raster/raster_rig.h"
#include "tests/raster/reference_pipeline.h"

// Counts every allocation of the process, so a benchmark can show that a band allocates
// nothing. A replaced operator new has to be a free function; the counter is this program's.
namespace {
std::atomic<size_t> allocationCount{0};
}  // namespace

void* operator new(size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

namespace halvex {
namespace {

using kernels::KernelLevel;

constexpr uint32_t kPixelColumns = 14200;
constexpr size_t kWireBytes = size_t{kPixelColumns + HeadSpan} * kColumnBytes;  // 5,437,440

constexpr size_t kRowBytes = kPixelColumns / 4;

// A source window of random rows, kept aside so that each benchmark can clear the planes as a
// job start does and read the window in again.
const std::vector<uint8_t>& Window() {
  static const std::vector<uint8_t>* window = [] {
    auto* w = new std::vector<uint8_t>(kSourcePlaneCount * kSourceRows * kRowBytes);
    std::mt19937 rng(1);
    test::FillRandom(w->data(), w->size(), rng);
    return w;
  }();
  return *window;
}

// One rig for the whole run: the source window and a composed, packed band.
test::RasterRig& Rig() {
  static test::RasterRig* rig = new test::RasterRig;
  return *rig;
}

void Prepare(test::RasterRig& rig, uint8_t imageMode,
             KernelLevel level = kernels::BestKernelLevel()) {
  rig.SetWidth(kPixelColumns);
  rig.SetPrintGeometry(imageMode);
  rig.SetPrintDirection(1);
  rig.directionToggle = 0;
  rig.pipeline.SetKernelLevel(level);
  // As at job start: the band and source planes are cleared, so the rows and channels the mode
  // never writes stay blank; the rows it writes are random, with no blank stretch to skip.
  rig.buffers.ClearBandAndSourcePlanes();
  const uint8_t* window = Window().data();
  for (size_t p = 0; p < kSourcePlaneCount; ++p)
    for (size_t w = 0; w < kSourceRows; ++w)
      std::memcpy(rig.buffers.SourceRow(p, w), window + (p * kSourceRows + w) * kRowBytes,
                  kRowBytes);
  rig.masks.Restart();
  rig.pipeline.BuildMaskTable(rig.buffers.JobMaskTable());
  rig.pipeline.BuildMaskTable(rig.buffers.BandMaskTable());
  rig.pipeline.ComposeBand();
  rig.pipeline.ApplyPassMasks();
  rig.buffers.ClearNozzlePlanes();
  rig.pipeline.PackNozzles();
  rig.pipeline.LayoutBand(rig.directionToggle);
}

void Finish(benchmark::State& state, size_t allocationsBefore, size_t bytes) {
  const size_t allocations = allocationCount.load() - allocationsBefore;
  state.counters["allocs"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("the stage allocated memory");
  if (bytes != 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---- the yardstick ------------------------------------------------------------------------------

void BM_MemcpyWireBytes(benchmark::State& state) {
  auto& rig = Rig();
  std::vector<uint8_t> from(kWireBytes, 0x5A);
  std::memset(rig.buffers.TransferBuffer(), 0, kWireBytes);
  for (auto _ : state) {
    std::memcpy(rig.buffers.TransferBuffer(), from.data(), kWireBytes);
    benchmark::DoNotOptimize(rig.buffers.TransferBuffer());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWireBytes));
}
BENCHMARK(BM_MemcpyWireBytes)->Unit(benchmark::kMicrosecond);

// ---- fast stages
// ---------------------------------------------------------------------------------

void BM_ComposeBand(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, static_cast<uint8_t>(state.range(0)));
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.ComposeBand();
    benchmark::ClobberMemory();
  }
  Finish(state, before, 0);
}
BENCHMARK(BM_ComposeBand)->ArgName("mode")->Arg(5)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BuildBandMaskTable(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, static_cast<uint8_t>(state.range(0)));
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.BuildMaskTable(rig.buffers.BandMaskTable());
    benchmark::ClobberMemory();
  }
  Finish(state, before, 0);
}
BENCHMARK(BM_BuildBandMaskTable)->ArgName("mode")->Arg(5)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ApplyPassMasks(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, static_cast<uint8_t>(state.range(0)));
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.ApplyPassMasks();
    benchmark::ClobberMemory();
  }
  Finish(state, before, 0);
}
BENCHMARK(BM_ApplyPassMasks)->ArgName("mode")->Arg(5)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ClearNozzlePlanes(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, 5);
  for (auto _ : state) {
    rig.buffers.ClearNozzlePlanes();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearNozzlePlanes)->Unit(benchmark::kMicrosecond);

void BM_PackNozzles(benchmark::State& state) {
  auto& rig = Rig();
  const auto level = static_cast<KernelLevel>(state.range(0));
  Prepare(rig, 5, level);
  state.SetLabel(kernels::KernelLevelName(rig.pipeline.KernelLevel()));
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.PackNozzles();
    benchmark::ClobberMemory();
  }
  Finish(state, before, 0);
}
BENCHMARK(BM_PackNozzles)->ArgName("level")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_LayoutBand(benchmark::State& state) {
  auto& rig = Rig();
  const auto level = static_cast<KernelLevel>(state.range(0));
  Prepare(rig, 5, level);
  rig.directionToggle = static_cast<int32_t>(state.range(1));
  state.SetLabel(kernels::KernelLevelName(rig.pipeline.KernelLevel()));
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.LayoutBand(rig.directionToggle);
    benchmark::ClobberMemory();
  }
  Finish(state, before, kWireBytes);
}
BENCHMARK(BM_LayoutBand)
    ->ArgNames({"level", "mirrored"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_LayoutBandLowChannels(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, 5);
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.LayoutBandLowChannels(rig.directionToggle);
    benchmark::ClobberMemory();
  }
  Finish(state, before, kWireBytes);
}
BENCHMARK(BM_LayoutBandLowChannels)->Unit(benchmark::kMicrosecond);

void BM_BuildNozzlePattern(benchmark::State& state) {
  auto& rig = Rig();
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.BuildNozzlePattern();
    benchmark::ClobberMemory();
  }
  Finish(state, before, 0);
}
BENCHMARK(BM_BuildNozzlePattern)->Unit(benchmark::kMicrosecond);

// The stages of one printed main band, in the order of the job: compose, band mask table,
// masks, nozzle clear, pack, layout.
void BM_BandPipeline(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, static_cast<uint8_t>(state.range(0)));
  const size_t before = allocationCount.load();
  for (auto _ : state) {
    rig.pipeline.ComposeBand();
    rig.pipeline.BuildMaskTable(rig.buffers.BandMaskTable());
    rig.pipeline.ApplyPassMasks();
    rig.buffers.ClearNozzlePlanes();
    rig.pipeline.PackNozzles();
    rig.pipeline.LayoutBand(rig.directionToggle);
    benchmark::ClobberMemory();
  }
  Finish(state, before, kWireBytes);
}
BENCHMARK(BM_BandPipeline)->ArgName("mode")->Arg(5)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- literal forms
// -------------------------------------------------------------------------------

void BM_LiteralPackNozzles(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, 5);
  for (auto _ : state) {
    reference::PackNozzles(rig.job, rig.buffers);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LiteralPackNozzles)->Unit(benchmark::kMicrosecond);

void BM_LiteralLayoutBand(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, 5);
  for (auto _ : state) {
    reference::LayoutBand(rig.job, rig.directionToggle, rig.buffers, kChannelCount);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LiteralLayoutBand)->Unit(benchmark::kMicrosecond);

void BM_LiteralBandPipeline(benchmark::State& state) {
  auto& rig = Rig();
  Prepare(rig, static_cast<uint8_t>(state.range(0)));
  for (auto _ : state) {
    reference::ComposeBand(rig.job, rig.buffers);
    reference::BuildMaskTable(rig.job, rig.buffers, rig.masks, rig.buffers.BandMaskTable());
    reference::ApplyPassMasks(rig.job, rig.buffers);
    rig.buffers.ClearNozzlePlanes();
    reference::PackNozzles(rig.job, rig.buffers);
    reference::LayoutBand(rig.job, rig.directionToggle, rig.buffers, kChannelCount);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LiteralBandPipeline)->ArgName("mode")->Arg(5)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvex

BENCHMARK_MAIN();
