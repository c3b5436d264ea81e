// SPDX-License-Identifier: Apache-2.0
// halvex-long-run [BANDS]: the long run as a report, not a test. Prints the job's bands, the
// faults that fired, the printer time, and the process's resident memory when the first and the
// last main band were read, to show that a long job does not grow. The faulted run keeps no
// per-transfer log, as a long dry run would not.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/reliability/job_rig.h"
#include "tests/reliability/long_run.h"
#include "tests/support/temp_dir.h"

namespace {

uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvex;
  using namespace halvex::test;
  const uint32_t bands =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : kLongRunBands;
  TempDir dir;
  const auto prn = dir / "long.prn";
  WriteLongRunFile(prn, bands);
  const uint32_t rows = bands * kLongRunFeedRows;

  const RunResult clean = RunPrint(prn, WithFaults("", false));
  RunOptions options = WithFaults(LongRunFaults(clean.Transfers, bands), false);
  options.TransferLog = false;
  uint64_t firstBandRss = 0, lastBandRss = 0;
  options.OnProgress = [&](uint32_t position) {
    if (position > 0 && firstBandRss == 0) firstBandRss = ResidentBytes();
    if (position == rows) lastBandRss = ResidentBytes();
  };
  const auto start = std::chrono::steady_clock::now();
  const RunResult faulted = RunPrint(prn, options);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("main bands %u, bands printed %zu (fault-free %zu), same bands: %s, outcome %s\n",
              bands, faulted.Printed.size(), clean.Printed.size(),
              faulted.Printed == clean.Printed ? "yes" : "NO",
              faulted.Outcome == JobOutcome::Completed ? "completed" : "NOT completed");
  std::printf("faults fired %llu:", static_cast<unsigned long long>(faulted.FiredTotal()));
  for (size_t k = 0; k < kAllFaultKinds.size(); ++k)
    std::printf(" %s %llu", std::string(FaultKindName(kAllFaultKinds[k])).c_str(),
                static_cast<unsigned long long>(faulted.Fired[k]));
  std::printf("\noperator messages %zu\n", faulted.Messages.size());
  std::printf("printer time %.1f min (fault-free %.1f min), wall time %.1f s\n",
              static_cast<double>(faulted.EndUs) / 60e6, static_cast<double>(clean.EndUs) / 60e6,
              wall);
  std::printf("resident memory at the first band %.1f MiB, at the last band %.1f MiB\n",
              static_cast<double>(firstBandRss) / 1048576.0,
              static_cast<double>(lastBandRss) / 1048576.0);
  return faulted.Printed == clean.Printed && faulted.Outcome == JobOutcome::Completed ? 0 : 1;
}
