// SPDX-License-Identifier: Apache-2.0
// Fuzzes the print file as the operator's Open File meets it: the header read, the file checks
// and the five summary texts, on the raw bytes of the input taken as a whole .prn file.
//
// Beyond "no crash", it checks what a caller relies on:
//  - the header part of the plan holds exactly the header's seven fields;
//  - an accepted file is one the buffers can hold: 8 passes, a width within 50-500 mm, every row
//    of the header present in the file, and its transfer columns inside TransferBuffer;
//  - whether a file is accepted never depends on the file read before it.
//
// An accepted file is then printed whole, as the Print command prints it, on a fault-free
// virtual printer and a virtual clock: the job must complete, end with 0xAA and hand back once,
// send only well-formed commands, every band whole and printed once, and print exactly the passes
// that the print plan (worked out from the file on its own) expects. The operator's values come
// from header bytes 0 to 3, which the file format leaves uninterpreted: AddWhiteTimes (0-3),
// FeatherType (0-2; refused when its geometry does not fit), FullChannelMask, UvLedInterval.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/job_plan.h"
#include "jobfile/prn_header.h"
#include "jobfile/raster_buffers.h"
#include "jobs/job_sequences.h"
#include "preview/dot_preview.h"
#include "preview/print_plan.h"
#include "sim/virtual_printer.h"
#include "system/core_parts.h"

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

// A header reader with a file of its own; what it read last stays for the next read, as it does
// between two Open Files.
struct HeaderReading {
  explicit HeaderReading(QuietPanel& panel) : reader(file, panel) {}
  JobFile file;
  JobHeaderReader reader;
};

Opened OpenFile(const MemoryFile& file, HeaderReading& reading) {
  if (!reading.file.Open(file.Path())) Fail("the in-memory file did not open");
  reading.reader.ReadJobHeader();
  Opened out{reading.reader.CheckJobLimits(), reading.reader.FormatJobSummary()};
  reading.file.Close();
  return out;
}

// An accepted 8-pass file, read first so that the next file meets a reader full of values.
void PrimeWithAcceptedFile(HeaderReading& reading) {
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
  if (OpenFile(primer, reading).rejection) Fail("the primer file was rejected");
}

// The job's records live as long as the fuzz run, as a system's live as long as the program: their
// buffers are allocated once, and every job starts from the file's header as a job after another
// job does. The printer, the link and the sequences are new for every file.
struct LongLivedSystem {
  // Jobs of this target last a few virtual minutes; a job that never ends is caught by
  // libFuzzer's time limit per input.
  VirtualClock clock{std::chrono::hours(24 * 365 * 100)};
  QuietPanel panel;
  // No settings file: the loader writes none when its folder is missing, and takes the
  // defaults.
  JobRecords records{panel, "/nonexistent-halvex-fuzz/cylinder.ini"};
  LongLivedSystem() { records.Settings.LoadStepSettings(); }
};

void PrintAcceptedFile(const MemoryFile& file, const uint8_t* header) {
  static LongLivedSystem longLived;
  VirtualClock& clock = longLived.clock;
  QuietPanel& panel = longLived.panel;
  panel = QuietPanel();
  VirtualPrinterSettings settings;
  settings.KeepTransferLog = false;
  VirtualPrinter printer(clock, settings);
  JobRecords& records = longLived.records;
  if (!JudgeJobFile(file.Path(), records.File, records.HeaderReader).Accepted())
    Fail("an accepted file was refused at Open File");

  OperatorValues values;
  values.AddWhiteTimes = header[0] % 4;
  values.FeatherType = header[1] % 3;
  values.FullChannelMask = header[2] & 1;
  values.UvLedInterval = header[3];
  const OperatorValues& job = values;

  PrintPlan plan;
  const bool planned =
      !PlanPrint(file.Path(), job.FeatherType, static_cast<uint32_t>(job.AddWhiteTimes), plan);
  std::optional<DotPreview> preview;
  if (planned) {
    preview.emplace(plan);
    printer.SetBandSink(
        [&preview](const PrintedBand& band) {
          preview->AddPrintedPass(band.Bytes, band.Record.PassOpcode);
        },
        true);
  }

  std::atomic<bool> idle{false};
  JobWorkers workers(records, printer, clock, panel, idle);
  JobSequences& sequences = workers.Sequences;
  sequences.SetOperatorValues(values);
  if (!records.File.Open(file.Path()) || !printer.Open(0)) Fail("cannot start the job");
  const JobOutcome outcome = sequences.RunPrintJob();
  printer.SetBandSink(nullptr, false);

  if (panel.finishCount != 1 || !idle) Fail("the job did not hand back exactly once");
  if (outcome == JobOutcome::Refused) {
    // Only a FeatherType whose geometry does not fit the buffers may be refused here.
    if (job.FeatherType == 0) Fail("an accepted file was refused at Print");
    if (!printer.Commands().empty()) Fail("a refused job sent commands");
    return;
  }
  if (outcome != JobOutcome::Completed) Fail("a fault-free job did not complete");
  const auto commands = printer.Commands();
  if (commands.empty() || commands.back().Opcode() != 0xAA) Fail("the job did not end with 0xAA");
  const FirmwareCounters counters = printer.Counters();
  if (counters.MalformedCommands || counters.UnknownOpcodes || counters.StrayBulkBytes ||
      counters.BandsReplaced || counters.PartialBandsDiscarded || counters.RepeatedPassCommands)
    Fail("the printer saw a malformed command, stray data or a band sent twice");
  for (const BandRecord& band : printer.Bands()) {
    if (!band.Printed()) Fail("a band was sent and never printed");
    if (band.Columns != records.Plan.TransferColumns) Fail("a band of the wrong width");
  }
  if (panel.lastPosition != 0) Fail("the progress bar was not reset at the end");
  if (!planned) Fail("an accepted file has no print plan");
  if (preview->Stats().PassesUnplaced != 0 ||
      preview->Stats().PassesPlaced != plan.Bands.size() * plan.Job.Mode.HandOversPerBand)
    Fail("the printed passes are not the passes of the print plan");
}

}  // namespace
}  // namespace halvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halvex;
  using namespace halvex::fuzz;
  static MemoryFile file;
  file.Assign(data, size);

  QuietPanel panel;
  HeaderReading reading(panel);
  const Opened opened = OpenFile(file, reading);
  const JobPlan& job = reading.reader.Header();

  if (size >= kPrnHeaderBytes) {
    const PrnHeader header = ParsePrnHeader(std::span<const uint8_t, kPrnHeaderBytes>(data, 120));
    if (job.RowCount != header.RowCount || job.BitsPerPixel != header.BitsPerPixel ||
        job.XResolution != header.XResolution || job.YResolution != header.YResolution ||
        job.RowBytes != header.RowBytes || job.PrintDirection != header.PrintDirection ||
        job.ImageMode != header.ImageMode)
      Fail("the header part does not hold the header's fields");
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
  HeaderReading primed(primedPanel);
  PrimeWithAcceptedFile(primed);
  const Opened again = OpenFile(file, primed);
  if (again.rejection.has_value() != opened.rejection.has_value())
    Fail("the verdict on a file depends on the file read before it");

  if (!opened.rejection) PrintAcceptedFile(file, data);
  return 0;
}
