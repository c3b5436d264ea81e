// SPDX-License-Identifier: Apache-2.0
// halvex-capture-compare EXPECTED ACTUAL: says whether two usbmon captures of a job carry the
// same command frames and band bytes (see gadget/capture_compare.h for what is and is not
// compared). Either may be a summary written by
// halvex-capture-compare --summary CAPTURE > FILE. Exit status 0 same, 1 different, 2 unreadable.

#include <cstdio>
#include <string>

#include "gadget/capture_compare.h"

int main(int argc, char** argv) {
  std::string error;
  if (argc == 3 && std::string(argv[1]) == "--summary") {
    const auto summary = halvex::ReadWireSummary(argv[2], &error);
    if (!summary) {
      std::fprintf(stderr, "halvex-capture-compare: %s\n", error.c_str());
      return 2;
    }
    std::fputs(halvex::WriteWireSummary(*summary).c_str(), stdout);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: halvex-capture-compare EXPECTED ACTUAL\n"
                 "       halvex-capture-compare --summary CAPTURE\n");
    return 2;
  }
  const auto expected = halvex::ReadWireSummary(argv[1], &error);
  const auto actual = expected ? halvex::ReadWireSummary(argv[2], &error) : std::nullopt;
  if (!expected || !actual) {
    std::fprintf(stderr, "halvex-capture-compare: %s\n", error.c_str());
    return 2;
  }
  const auto difference = halvex::CompareWire(*expected, *actual);
  // The throughput the link reached over its bulk transfers (a capture's own clock).
  const double mbPerS =
      actual->BulkMicros > 0 ? static_cast<double>(actual->BulkBytes) / actual->BulkMicros : 0.0;
  std::printf(
      "HX-COMPARE %s commands=%llu bulk_bytes=%llu bulk_mb_s=%.1f status_reads=%llu/%llu%s%s\n",
      difference ? "differ" : "same", static_cast<unsigned long long>(actual->Commands),
      static_cast<unsigned long long>(actual->BulkBytes), mbPerS,
      static_cast<unsigned long long>(expected->StatusReads),
      static_cast<unsigned long long>(actual->StatusReads), difference ? ": " : "",
      difference ? difference->c_str() : "");
  return difference ? 1 : 0;
}
