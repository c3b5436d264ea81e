// Fuzzes the print file as the operator's Open File meets it: the header read, the file checks
// and the five summary texts, on the raw bytes of the input taken as a whole .prn file.
//
// Beyond "no crash", it checks what a caller relies on:
//  - the job record holds exactly the header's seven fields;
//  - an accepted file is one the buffers can hold: 8 passes, a width within 50-500 mm, every row
//    of the header present in the file, and its transfer columns inside TransferBuffer;
//  - whether a file is accepted never depends on the file read before it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/print_job.h"
#include "jobfile/prn_header.h"
#include "raster/raster_buffers.h"

namespace halvex::fuzz {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "print_file_fuzzer: %s\n", what);
  std::abort();
}

struct Opened {
  std::optional<std::string> rejection;
  JobSummary summary;
};

Opened OpenFile(const MemoryFile& file, PrintJob& job, QuietPanel& panel) {
  JobFile jobFile;
  if (!jobFile.Open(file.Path())) Fail("the in-memory file did not open");
  JobHeaderReader reader(jobFile, job, panel);
  reader.ReadJobHeader();
  Opened out{reader.CheckJobLimits(), reader.FormatJobSummary()};
  jobFile.Close();
  return out;
}

// An accepted 8-pass file, read first so that the next file meets a job record full of values.
void PrimeWithAcceptedFile(PrintJob& job, QuietPanel& panel) {
  static const std::string bytes = [] {
    PrnHeader header;
    header.RowCount = 1;
    header.BitsPerPixel = 2;
    header.XResolution = 720;
    header.YResolution = 1440;
    header.RowBytes = 1000;
    header.PrintDirection = 1;
    header.ImageMode = 5;
    std::string out(kPrnHeaderBytes + 6 * header.RowBytes, '\0');
    EncodePrnHeader(header, std::span<uint8_t, kPrnHeaderBytes>(
                                reinterpret_cast<uint8_t*>(out.data()), kPrnHeaderBytes));
    return out;
  }();
  static MemoryFile primer;
  static bool written = false;
  if (!written) {
    primer.Assign(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    written = true;
  }
  if (OpenFile(primer, job, panel).rejection) Fail("the primer file was rejected");
}

}  // namespace
}  // namespace halvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halvex;
  using namespace halvex::fuzz;
  static MemoryFile file;
  file.Assign(data, size);

  QuietPanel panel;
  PrintJob job;
  const Opened opened = OpenFile(file, job, panel);

  if (size >= kPrnHeaderBytes) {
    const PrnHeader header = ParsePrnHeader(std::span<const uint8_t, kPrnHeaderBytes>(data, 120));
    if (job.RowCount != header.RowCount || job.BitsPerPixel != header.BitsPerPixel ||
        job.XResolution != header.XResolution || job.YResolution != header.YResolution ||
        job.RowBytes != header.RowBytes || job.PrintDirection != header.PrintDirection ||
        job.ImageMode != header.ImageMode)
      Fail("the job record does not hold the header's fields");
  }
  if (opened.summary.ModeText != ImageModeName(job.ImageMode)) Fail("mode text is not the name");

  if (!opened.rejection) {
    if (size < kPrnHeaderBytes) Fail("a file shorter than its header was accepted");
    if (job.PassCount != 8) Fail("a file that is not 8-pass was accepted");
    const uint64_t widthMm = static_cast<uint64_t>(job.RowBytes) * 4 * 254 / 7200;
    if (widthMm < kMinPaperWidthMm || widthMm > kMaxPaperWidthMm)
      Fail("a file outside the paper widths was accepted");
    if (job.RowBytes > kRowBytesMax || job.TransferColumns > kTransferColumnsMax)
      Fail("an accepted file does not fit the raster buffers");
    if (job.TransferColumns != job.PixelColumns + kHeadSpanColumns)
      Fail("transfer columns are not the pixel columns and the head span");
    const uint64_t needed =
        kPrnHeaderBytes + 6ull * job.RowBytes * static_cast<uint64_t>(job.RowCount);
    if (size < needed) Fail("a file shorter than its rows was accepted");
    if (job.PrintDirection > 1) Fail("a print direction other than 0 and 1 was accepted");
    if (job.ImageMode < 1 || job.ImageMode > 12) Fail("an image mode outside 1-12 was accepted");
  }

  // The same file after an accepted one: the verdict must not change.
  QuietPanel primedPanel;
  PrintJob primed;
  PrimeWithAcceptedFile(primed, primedPanel);
  const Opened again = OpenFile(file, primed, primedPanel);
  if (again.rejection.has_value() != opened.rejection.has_value())
    Fail("the verdict on a file depends on the file read before it");
  return 0;
}
