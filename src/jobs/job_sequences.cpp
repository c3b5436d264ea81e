// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_sequences.h"

#include <string>

#include "raster/head_layout.h"
#include "settings/geometry_fits.h"

namespace halvex {

namespace {

// What the end steps take after the last band: the three status reads of the drain with their
// pauses, then 0xAA and its hold. The time left counts them in.
constexpr int64_t kEndStepsUs = (3 * int64_t{kStatusPauseMs} + kCommandHoldMs) * 1000;

HistoryResult ToHistory(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::PrinterAborted:
      return HistoryResult::EndedByPrinter;
    case JobOutcome::Stopped:
      return HistoryResult::Stopped;
    case JobOutcome::Refused:
      return HistoryResult::Refused;
    case JobOutcome::NoAnswer:
    case JobOutcome::ReadFailed:
      return HistoryResult::Failed;
    case JobOutcome::None:
    case JobOutcome::Completed:
      break;
  }
  return HistoryResult::Completed;
}

// "10 minutes", "1 minute", "90 seconds".
std::string SpanText(int64_t ms) {
  if (ms % 60'000 == 0) {
    const int64_t minutes = ms / 60'000;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  const int64_t seconds = (ms + 999) / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string NoAnswerMessage(int64_t limitMs) {
  return "The printer stopped answering: its answer did not change for " + SpanText(limitMs) +
         " of printer time. The job was ended.";
}

std::string ShortFileMessage(uint32_t expected, uint32_t found) {
  return "The print file came up short during the print: " + std::to_string(expected) +
         " rows expected, " + std::to_string(found) + " found. The job was ended.";
}

}  // namespace

JobSequences::JobSequences(JobPlan& plan, RasterBuffers& buffers, JobFile& file,
                           JobHeaderReader& header, BandReader& bands, BlankBandCheck& blankCheck,
                           PassGeometry& geometry, MaskGenerator& masks, RasterPipeline& pipeline,
                           PrinterLink& link, OperatorPanel& panel, Clock& clock,
                           std::atomic<bool>& workerIdle, JobJournal& journal)
    : plan_(plan),
      buffers_(buffers),
      file_(file),
      header_(header),
      bands_(bands),
      blankCheck_(blankCheck),
      geometry_(geometry),
      masks_(masks),
      pipeline_(pipeline),
      link_(link),
      panel_(panel),
      clock_(clock),
      workerIdle_(workerIdle),
      journal_(journal) {}

JobOutcome JobSequences::RunPrintJob() {
  bandsHandedOver_.store(0, std::memory_order_relaxed);
  failure_.clear();
  link_.RestartAnswerWatch();

  // The file was judged at Open File, but it may have changed since. It is judged again before
  // anything goes to the printer, so a file that the printer cannot take is never half sent.
  header_.ReadJobHeader();
  // The plan of this job: the header as it reads now, the operator's values, the geometry. Also
  // for a file the checks refuse: the journal records its header.
  geometry_.PlanJob(header_.Header(), operatorValues_);
  journal_.NoteHeader();
  std::optional<std::string> refusal = header_.CheckJobLimits();
  if (!refusal) refusal = GeometryFits(plan_);
  if (refusal) {
    panel_.ShowMessage(*refusal);
    panel_.SetProgressPosition(0);
    file_.Close();
    journal_.EndJob(HistoryResult::Refused, *refusal);
    HandBack();
    return JobOutcome::Refused;
  }

  {
    // The tail's count comes from the pass geometry alone: known now for the time left.
    const auto feed = static_cast<uint32_t>(plan_.FeedRows);
    const uint32_t mainBands = feed == 0 ? 0 : plan_.RowCount / feed + (plan_.RowCount % feed != 0);
    std::lock_guard lock(timeMutex_);
    timeLeft_.Start(mainBands + plan_.TailBandCount, kEndStepsUs);
    estimating_ = true;
  }

  panel_.SetProgressRange(0, plan_.RowCount);
  panel_.SetProgressPosition(0);
  link_.DrainStatus();
  buffers_.ClearNozzlePlanes();
  buffers_.ClearBandAndSourcePlanes();
  pipeline_.ClearTransferRegion();
  link_.BeginJob(plan_.PrintDirection);
  bands_.Restart(plan_.RowCount);
  blankCheck_.Restart();
  // Every job draws the same masks.
  masks_.Restart();

  if (SendSetUpCommands()) {
    RunBandLoop();
    RunTailBands();
  }
  // A stop that comes during the end steps finds the job done: it changes nothing.
  const JobOutcome outcome = OutcomeNow();
  EndJob(outcome);
  return outcome;
}

JobOutcome JobSequences::OutcomeNow() const {
  // Only the band loop sets a failure before the end.
  if (!failure_.empty()) return JobOutcome::ReadFailed;
  // The watch's stop is no operator's.
  if (link_.PrinterStoppedAnswering()) return JobOutcome::NoAnswer;
  if (link_.AbortRequested()) return JobOutcome::PrinterAborted;
  if (Stopped()) return JobOutcome::Stopped;
  return JobOutcome::Completed;
}

bool JobSequences::SendSetUpCommands() {
  // The one-shot commands between the handshakes are few and quick; the stop is looked at
  // before each group, and inside every handshake by the link.
  if (!link_.CommandAndWait(op::BeginJob, op::BeginJob, kHandshakePollMs)) return false;
  link_.SendByteCommand(op::SetPrintDirection, plan_.PrintDirection);
  link_.SendShortCommand(op::JobSetup89);
  link_.SendByteCommand(op::JobSetupA0, 1);
  link_.SendShortCommand(op::JobSetupA1);
  link_.SendByteCommand(op::SetAddWhiteTimes, 0);
  if (Stopped()) return false;
  SendFeedStep(geometry_.BaseFeedStep());
  if (!link_.CommandAndWait(op::PrepareToPrint, op::PrepareToPrint, kHandshakePollMs)) return false;
  if (!link_.Stop().SleepMs(clock_, kAfterPrepareToPrintMs)) return false;
  link_.SendWordCommand(op::SetColumnCount, plan_.TransferColumns);
  if (!link_.CommandAndWait(op::PrepareData, op::PrepareData, kHandshakePollMs)) return false;
  // Only the low byte of each reaches the printer; the Print step keeps both within 0 to 255.
  link_.SendByteCommand(op::SetAddWhiteTimes, static_cast<uint8_t>(plan_.AddWhiteTimes));
  link_.SendByteCommand(op::SetUvLedInterval, static_cast<uint8_t>(plan_.UvLedInterval));
  link_.SendByteCommand(op::SetImageMode, plan_.ImageMode);
  link_.SendByteCommand(op::SetFullChannelMask, plan_.FullChannelMask);
  if (Stopped()) return false;
  pipeline_.BuildMaskTable(buffers_.JobMaskTable());
  SendTableFeedStep();
  return !Stopped();
}

void JobSequences::SendFeedStep(int32_t feedStep) {
  feedStep_ = feedStep;
  link_.SendFeedStep(feedStep);
}

void JobSequences::SendTableFeedStep() {
  // A plan without a table row sends the feed step sent last again.
  SendFeedStep(geometry_.TableFeedStep().value_or(feedStep_));
}

void JobSequences::RunBandLoop() {
  while (bands_.RowsRemaining() > 0 && !link_.AbortRequested() && !Stopped()) {
    bands_.CarryBandRows();
    bands_.SeekBand();
    bands_.ReadBandRows();
    if (const std::optional<uint32_t> found = bands_.RowsFoundWhenShort()) {
      // The file lost rows since its checks: what it still holds is no longer the job that was
      // judged, so nothing more of it is printed, not even this band.
      failure_ = ShortFileMessage(plan_.RowCount, *found);
      break;
    }
    blankCheck_.TestBlankBand();
    blankCheck_.PrepareSkipFeed();

    if (blankCheck_.BandVerdict() == BandVerdict::FeedThenPrint) {
      if (link_.QueryStatus() == kPrinterAbort) {
        // The printer stops the job before the feed: this band moves no progress.
        link_.NotePrinterAbort();
        break;
      }
      link_.WaitPrinterReady();
      if (Stopped()) break;
      if (!link_.AbortRequested() && !FeedOverSkippedRows()) break;
    }
    bool printed = false;
    if (blankCheck_.BandVerdict() == BandVerdict::PrintBand && !link_.AbortRequested()) {
      printed = ProcessBand(true);
      // A band given up by the stop moves no progress either.
      if (Stopped()) break;
    }
    // The time left first, so the front end that redraws at the progress sees it fresh.
    if (printed || blankCheck_.BandVerdict() == BandVerdict::SkipBand) BandSlotDone(printed);
    panel_.SetProgressPosition(plan_.RowCount - bands_.RowsRemaining());
  }
}

bool JobSequences::FeedOverSkippedRows() {
  SendFeedStep(blankCheck_.Feed().FeedStep);  // the skip feed PrepareSkipFeed worked out
  // The table is not set moving once the operator has stopped the job.
  if (Stopped()) return false;
  link_.SendShortCommand(op::SkipFeed);
  if (!link_.CommandAndWait(op::SkipFeedWait, op::SkipFeedWait, kSkipFeedPollMs)) return false;
  SendTableFeedStep();
  blankCheck_.SkipFeedDone();
  return true;
}

void JobSequences::RunTailBands() {
  // A file that ended in a skipped blank stretch, or a job the printer stopped during a skip
  // feed, has no last rows to carry through the passes; a stopped job has none either.
  if (blankCheck_.BandVerdict() != BandVerdict::PrintBand || Stopped() || !failure_.empty()) return;
  for (uint32_t t = 0; t < plan_.TailBandCount; ++t) {
    if (link_.AbortRequested() || Stopped()) continue;
    bands_.CarryBandRows();
    bands_.ClearNewRows();
    if (ProcessBand(false)) BandSlotDone(true);
  }
}

bool JobSequences::ProcessBand(bool mainBand) {
  if (Stopped()) return false;
  pipeline_.ComposeBand();
  if (mainBand) pipeline_.BuildMaskTable(buffers_.BandMaskTable());
  pipeline_.ApplyPassMasks();
  buffers_.ClearNozzlePlanes();
  pipeline_.PackNozzles();
  // Every hand-over is laid out afresh: the column order follows the link's direction toggle,
  // which the pass command before it flipped. Nothing is laid out once a stop was requested,
  // and the link sends nothing after it either.
  for (uint32_t i = 0; i < plan_.Mode.LowChannelHandOvers && !Stopped(); ++i) {
    pipeline_.LayoutBandLowChannels(link_.DirectionToggle());
    link_.HandOverBand(TransferBand());
  }
  bool printed = false;
  if (!Stopped()) {
    pipeline_.LayoutBand(link_.DirectionToggle());
    printed = link_.HandOverBand(TransferBand());
  }
  bandsHandedOver_.fetch_add(1, std::memory_order_relaxed);
  return printed;
}

std::span<const uint8_t> JobSequences::TransferBand() const {
  const RasterBuffers& buffers = buffers_;
  return {buffers.TransferBuffer(), static_cast<size_t>(plan_.TransferColumns) * kColumnBytes};
}

void JobSequences::BandSlotDone(bool printed) {
  journal_.NoteBand(printed);
  std::lock_guard lock(timeMutex_);
  timeLeft_.BandDone(clock_.NowUs(), printed);
}

std::optional<int64_t> JobSequences::TimeLeftUs() const {
  std::lock_guard lock(timeMutex_);
  if (!estimating_) return std::nullopt;
  return timeLeft_.RemainingUs(clock_.NowUs());
}

void JobSequences::EndJob(JobOutcome outcome) {
  // Every step here has its own time limit (three status reads, one command), so a printer
  // that no longer answers cannot hold up the end of a stopped job; its drain gives up at the
  // first read that runs into its limit.
  const bool stopped = outcome == JobOutcome::Stopped || outcome == JobOutcome::NoAnswer;
  if (stopped)
    link_.DrainStatusAfterStop();
  else
    link_.DrainStatus();
  file_.Close();
  // A recovery that the stop ended may have left the device closed; the 0xAA needs it open.
  if (stopped) link_.ReopenForEndOfJob();
  link_.SendShortCommand(op::EndJob);
  panel_.SetProgressPosition(0);
  {
    std::lock_guard lock(timeMutex_);
    estimating_ = false;
  }
  if (outcome == JobOutcome::NoAnswer) failure_ = NoAnswerMessage(link_.AnswerLimitMs());
  // Told once the printer has its end of job: a message the operator must close holds the
  // worker, never the printer.
  if (!failure_.empty()) panel_.ShowMessage(failure_);
  journal_.EndJob(ToHistory(outcome), failure_);
  HandBack();
}

void JobSequences::HandBack() {
  // The idle flag first: once the front end has the buttons back, a new command must find the
  // system idle.
  workerIdle_.store(true, std::memory_order_release);
  panel_.WorkerFinished();
}

JobOutcome JobSequences::RunNozzleCheck() {
  bandsHandedOver_.store(0, std::memory_order_relaxed);
  failure_.clear();
  link_.RestartAnswerWatch();
  panel_.SetProgressRange(0, 1);
  panel_.SetProgressPosition(0);
  link_.DrainStatus();
  {
    JobPlan plan = header_.Header();
    plan.TakeOperatorValues(operatorValues_);
    plan.TransferColumns = NozzleCheckColumns;
    plan.PixelColumns = NozzleCheckColumns;
    plan_ = plan;
  }
  // The check's one band goes in one unidirectional pass.
  link_.BeginJob(0);
  bool printed = false;
  if (link_.CommandAndWait(op::BeginJob, op::BeginJob, kHandshakePollMs)) {
    link_.SendWordCommand(op::SetColumnCount, plan_.TransferColumns);
    link_.SendByteCommand(op::SetPassCount, static_cast<uint8_t>(plan_.PassCount));
    link_.SendByteCommand(op::SetImageMode, plan_.ImageMode);
    if (link_.CommandAndWait(op::PrepareData, op::PrepareData, kHandshakePollMs)) {
      SendFeedStep(kNozzleCheckFeedStep);
      if (!Stopped()) {
        pipeline_.BuildNozzlePattern();
        link_.SendBand(TransferBand());
      }
      if (!Stopped()) {
        bandsHandedOver_.fetch_add(1, std::memory_order_relaxed);
        // Unlike a print band, the pass command is not resent: the check only polls for its
        // answer.
        printed = link_.CommandAndWait(op::PassOneWay, kPassAccepted, kHandshakePollMs);
      }
    }
  }
  const bool stopped = !printed && Stopped();
  if (stopped) link_.ReopenForEndOfJob();
  link_.SendShortCommand(op::EndJob);
  // A stopped check printed nothing: its bar goes back to empty.
  panel_.SetProgressPosition(stopped ? 0 : 1);
  JobOutcome outcome = JobOutcome::Completed;
  if (stopped)
    outcome = link_.PrinterStoppedAnswering() ? JobOutcome::NoAnswer : JobOutcome::Stopped;
  if (outcome == JobOutcome::NoAnswer) {
    failure_ = NoAnswerMessage(link_.AnswerLimitMs());
    panel_.ShowMessage(failure_);
  }
  if (printed) journal_.NoteBand(true);
  journal_.EndJob(ToHistory(outcome), failure_);
  HandBack();
  return outcome;
}

}  // namespace halvex
