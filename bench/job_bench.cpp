// SPDX-License-Identifier: Apache-2.0
// A whole print job on the virtual printer and the virtual clock: the CPU the system spends on
// it against the time the printer takes for it, as the job's usbmon capture shows (first to last
// record). The printer's time is the protocol's pauses and waits, the bulk transfers and the
// printing of every pass; the system's CPU must stay under 1 % of it. Two files: the full 500 mm
// width and a narrow 50.8 mm one, both 8-pass KCMY with ink in every row.
//
// The virtual printer runs inside the job's thread, so the process's CPU also holds the
// printer's own work (it digests every band byte and writes the capture), which a real printer
// does on its own board. A port wrapper counts the thread CPU spent inside the printer's calls;
// system_cpu_s is the process CPU without it, process_cpu_s all of it. One job runs before the
// measured ones, so the buffers' first-touch page faults (once per process) are not counted.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "jobs/job_control.h"
#include "link/forwarding_port.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "tests/support/prn_writer.h"

namespace {

using namespace halvex;

class SilentPanel final : public OperatorPanel {
 public:
  void ShowMessage(const std::string&) override {}
  void SetProgressRange(uint32_t, uint32_t) override {}
  void SetProgressPosition(uint32_t) override {}
  void WorkerFinished() override {}
};

double CpuSeconds(clockid_t which) {
  timespec t{};
  clock_gettime(which, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Forwards to the printer and adds up the thread CPU spent inside its transfers.
class TimedPort final : public ForwardingPort {
 public:
  explicit TimedPort(UsbPort& inner) : ForwardingPort(inner) {}
  UsbResult ControlOut(const ControlRequest& r, std::span<const uint8_t> d, uint32_t t) override {
    return Timed([&] { return Inner().ControlOut(r, d, t); });
  }
  UsbResult ControlInByte(const ControlRequest& r, uint8_t& b, uint32_t t) override {
    return Timed([&] { return Inner().ControlInByte(r, b, t); });
  }
  UsbResult BulkOut(std::span<const uint8_t> d, uint32_t t) override {
    return Timed([&] { return Inner().BulkOut(d, t); });
  }
  // Only the worker thread calls the transfers, and it has ended when this is read.
  double InsideSeconds() const { return inside_; }
  void Reset() { inside_ = 0; }

 private:
  template <typename Call>
  UsbResult Timed(Call call) {
    const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const UsbResult result = call();
    inside_ += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    return result;
  }
  double inside_ = 0;
};

// First to last record of a pcap file, in seconds.
double CaptureSpanSeconds(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 24, SEEK_SET);  // the file header
  double first = -1, last = 0;
  uint32_t record[4];
  while (std::fread(record, sizeof record, 1, f) == 1) {
    const double t = record[0] + record[1] / 1e6;
    if (first < 0) first = t;
    last = t;
    std::fseek(f, record[2], SEEK_CUR);
  }
  std::fclose(f);
  return first < 0 ? 0 : last - first;
}

std::filesystem::path MakeFile(uint32_t rowBytes, uint32_t rows) {
  const auto dir = std::filesystem::temp_directory_path() / "halvex-job-bench";
  std::filesystem::create_directories(dir);
  const auto path = dir / ("job-" + std::to_string(rowBytes) + ".prn");
  if (std::filesystem::exists(path)) return path;
  test::PrnWriter file(test::EightPassHeader(rowBytes, rows));
  std::mt19937 random(rowBytes);
  for (uint32_t row = 0; row < rows; ++row)
    for (int plane = 2; plane <= 5; ++plane)
      for (uint32_t b = 0; b < rowBytes; ++b)
        file.PlaneByte(row, plane, b) = static_cast<uint8_t>(random());
  file.WriteTo(path);
  return path;
}

void BM_WholeJob(benchmark::State& state) {
  const auto rowBytes = static_cast<uint32_t>(state.range(0));
  // Twenty main bands of 59 rows, then the nine tail bands.
  const std::filesystem::path file = MakeFile(rowBytes, 59 * 20);
  const auto capture = file.parent_path() / ("job-" + std::to_string(rowBytes) + ".pcap");

  VirtualClock clock;
  VirtualPrinterSettings settings;
  settings.KeepTransferLog = false;
  VirtualPrinter printer(clock, settings);
  TimedPort port(printer);
  SilentPanel panel;
  PrintSystem system(port, clock, panel, file.parent_path() / "cylinder.ini");
  system.LoadSettings();
  auto runJob = [&]() -> bool {
    system.OpenJobFile(file);
    if (system.StartPrint({}, system.JobFilePath()) != StartResult::Started) return false;
    system.WaitForWorker();
    return system.LastOutcome() == JobOutcome::Completed;
  };
  if (!runJob()) {
    state.SkipWithError("the job did not complete");
    return;
  }

  double processCpu = 0, insidePrinter = 0, printerTime = 0;
  for (auto _ : state) {
    std::string error;
    // A short snap length: the capture keeps every record's time, not the megabytes of bands.
    if (!printer.StartCapture(capture, 64, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    port.Reset();
    const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    if (!runJob()) {
      state.SkipWithError("the job did not complete");
      return;
    }
    processCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    insidePrinter += port.InsideSeconds();
    printer.StopCapture();
    printerTime += CaptureSpanSeconds(capture);
  }
  const auto n = static_cast<double>(state.iterations());
  const double systemCpu = processCpu - insidePrinter;
  state.counters["process_cpu_s"] = processCpu / n;
  state.counters["system_cpu_s"] = systemCpu / n;
  state.counters["printer_s"] = printerTime / n;
  state.counters["system_cpu_percent"] = 100.0 * systemCpu / printerTime;
  state.counters["process_cpu_percent"] = 100.0 * processCpu / printerTime;
  state.SetLabel(std::to_string(rowBytes * 4) + " dots wide");
}

// 3,543 bytes: 14,172 dots, 500 mm; 360 bytes: 1,440 dots, 50.8 mm.
BENCHMARK(BM_WholeJob)
    ->Arg(3543)
    ->Arg(360)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
