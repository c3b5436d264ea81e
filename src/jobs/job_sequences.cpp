#include "jobs/job_sequences.h"

#include "raster/head_layout.h"
#include "settings/geometry_fits.h"

namespace halvex {

namespace {

// Status values the sequences test themselves (the link tests the others).
constexpr uint8_t kStatusAbort = 0xF0;

// Poll intervals of the handshakes, in milliseconds.
constexpr uint32_t kHandshakePollMs = 300;
constexpr uint32_t kSkipFeedPollMs = 10;
// Settling pauses of the set-up and of a nozzle check's pass.
constexpr uint32_t kAfterPrepareToPrintMs = 100;

}  // namespace

JobSequences::JobSequences(PrintJob& job, RasterBuffers& buffers, JobFile& file,
                           JobHeaderReader& header, BandReader& bands, BlankBandTest& blankTest,
                           PassGeometry& geometry, MaskGenerator& masks, RasterPipeline& pipeline,
                           PrinterLink& link, OperatorPanel& panel, Clock& clock,
                           std::atomic<bool>& workerIdle)
    : job_(job),
      buffers_(buffers),
      file_(file),
      header_(header),
      bands_(bands),
      blankTest_(blankTest),
      geometry_(geometry),
      masks_(masks),
      pipeline_(pipeline),
      link_(link),
      panel_(panel),
      clock_(clock),
      workerIdle_(workerIdle) {}

JobOutcome JobSequences::RunPrintJob() {
  bandsHandedOver_.store(0, std::memory_order_relaxed);

  // The file was judged at Open File, but it may have changed since. It is judged again before
  // anything goes to the printer, so a file that the printer cannot take is never half sent.
  header_.ReadJobHeader();
  std::optional<std::string> refusal = header_.CheckJobLimits();
  if (!refusal) {
    geometry_.SetPassGeometry();
    refusal = GeometryFits(job_);
  }
  if (refusal) {
    panel_.ShowMessage(*refusal);
    panel_.SetProgressPosition(0);
    file_.Close();
    HandBack();
    return JobOutcome::Refused;
  }

  panel_.SetProgressRange(0, job_.RowCount);
  panel_.SetProgressPosition(0);
  link_.DrainStatus();
  buffers_.ClearNozzlePlanes();
  buffers_.ClearBandAndSourcePlanes();
  pipeline_.ClearTransferRegion();
  job_.BandSent = 0;
  job_.DirectionToggle = 0;
  job_.BandIndex = 0;
  job_.AbortRequested = 0;
  job_.BlankRows = 0;
  job_.BandVerdict = BandVerdict::PrintBand;
  job_.BlankSkipState = 0;
  job_.RowsRemaining = job_.RowCount;
  // Every job draws the same masks.
  masks_.Restart();

  SendSetUpCommands();
  RunBandLoop();
  RunTailBands();
  const JobOutcome outcome =
      job_.AbortRequested != 0 ? JobOutcome::PrinterAborted : JobOutcome::Completed;
  EndJob();
  return outcome;
}

void JobSequences::SendSetUpCommands() {
  link_.CommandAndWait(0x35, 0x35, kHandshakePollMs);
  link_.SendByteCommand(0x88, job_.PrintDirection);
  link_.SendShortCommand(0x89);
  link_.SendByteCommand(0xA0, 1);
  link_.SendShortCommand(0xA1);
  link_.SendByteCommand(0x71, 0);
  geometry_.SetBaseFeedStep();
  link_.SendFeedStep();
  link_.CommandAndWait(0x70, 0x70, kHandshakePollMs);
  clock_.SleepMs(kAfterPrepareToPrintMs);
  link_.SendWordCommand(0x01, job_.TransferColumns);
  link_.CommandAndWait(0x05, 0x05, kHandshakePollMs);
  // Only the low byte of each reaches the printer; the Print step keeps both within 0 to 255.
  link_.SendByteCommand(0x71, static_cast<uint8_t>(job_.AddWhiteTimes));
  link_.SendByteCommand(0x78, static_cast<uint8_t>(job_.UvLedInterval));
  link_.SendByteCommand(0x60, job_.ImageMode);
  link_.SendByteCommand(0x80, job_.FullChannelMask.load());
  pipeline_.BuildMaskTable(buffers_.JobMaskTable());
  geometry_.SetTableFeedStep();
  link_.SendFeedStep();
}

void JobSequences::RunBandLoop() {
  while (job_.RowsRemaining > 0 && job_.AbortRequested == 0) {
    bands_.CarryBandRows();
    bands_.SeekBand();
    bands_.ReadBandRows();
    blankTest_.TestBlankBand();
    blankTest_.PrepareSkipFeed();

    if (job_.BandVerdict == BandVerdict::FeedThenPrint) {
      if (link_.QueryStatus() == kStatusAbort) {
        // The printer stops the job before the feed: this band moves no progress.
        job_.AbortRequested = 1;
        break;
      }
      link_.WaitPrinterReady();
      if (job_.AbortRequested == 0) FeedOverSkippedRows();
    }
    if (job_.BandVerdict == BandVerdict::PrintBand && job_.AbortRequested == 0) {
      ProcessBand(true);
    }
    panel_.SetProgressPosition(job_.RowCount - job_.RowsRemaining);
  }
}

void JobSequences::FeedOverSkippedRows() {
  link_.SendFeedStep();  // the skip feed PrepareSkipFeed computed
  link_.SendShortCommand(0x73);
  link_.CommandAndWait(0x74, 0x74, kSkipFeedPollMs);
  geometry_.SetTableFeedStep();
  link_.SendFeedStep();
  job_.BandVerdict = BandVerdict::PrintBand;
}

void JobSequences::RunTailBands() {
  // A file that ended in a skipped blank stretch, or a job the printer stopped during a skip
  // feed, has no last rows to carry through the passes.
  if (job_.BandVerdict != BandVerdict::PrintBand) return;
  geometry_.SetTailBandCount();
  for (uint32_t t = 0; t < job_.TailBandCount; ++t) {
    if (job_.AbortRequested != 0) continue;
    bands_.CarryBandRows();
    bands_.ClearNewRows();
    ProcessBand(false);
  }
}

void JobSequences::ProcessBand(bool mainBand) {
  pipeline_.ComposeBand();
  if (mainBand) pipeline_.BuildMaskTable(buffers_.BandMaskTable());
  pipeline_.ApplyPassMasks();
  buffers_.ClearNozzlePlanes();
  pipeline_.PackNozzles();
  if (job_.AddWhiteTimes != 0 && job_.ImageMode >= 2) {
    const auto extraWhite = static_cast<uint32_t>(job_.AddWhiteTimes);
    for (uint32_t i = 0; i < extraWhite; ++i) {
      link_.HandOverBand(&RasterPipeline::LayoutBandLowChannels);
    }
  }
  link_.HandOverBand(&RasterPipeline::LayoutBand);
  bandsHandedOver_.fetch_add(1, std::memory_order_relaxed);
}

void JobSequences::EndJob() {
  link_.DrainStatus();
  file_.Close();
  link_.SendShortCommand(0xAA);
  panel_.SetProgressPosition(0);
  HandBack();
}

void JobSequences::HandBack() {
  // The idle flag first: once the front end has the buttons back, a new command must find the
  // system idle.
  workerIdle_.store(true, std::memory_order_release);
  panel_.WorkerFinished();
}

void JobSequences::RunNozzleCheck() {
  bandsHandedOver_.store(0, std::memory_order_relaxed);
  panel_.SetProgressRange(0, 1);
  panel_.SetProgressPosition(0);
  link_.DrainStatus();
  job_.TransferColumns = NozzleCheckColumns;
  job_.PixelColumns = NozzleCheckColumns;
  job_.BandSent = 0;
  job_.DirectionToggle = 0;
  link_.CommandAndWait(0x35, 0x35, kHandshakePollMs);
  link_.SendWordCommand(0x01, job_.TransferColumns);
  link_.SendByteCommand(0x39, static_cast<uint8_t>(job_.PassCount));
  link_.SendByteCommand(0x60, job_.ImageMode);
  link_.CommandAndWait(0x05, 0x05, kHandshakePollMs);
  job_.FeedStep = kNozzleCheckFeedStep;
  link_.SendFeedStep();
  pipeline_.BuildNozzlePattern();
  link_.SendBand();
  bandsHandedOver_.fetch_add(1, std::memory_order_relaxed);
  // Unlike a print band, the pass command is not resent: the check only polls for its answer.
  link_.CommandAndWait(0x38, 0x50, kHandshakePollMs);
  link_.SendShortCommand(0xAA);
  panel_.SetProgressPosition(1);
  HandBack();
}

}  // namespace halvex
