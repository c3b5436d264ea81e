// SPDX-License-Identifier: Apache-2.0
#include "sim/firmware_model.h"

#include <algorithm>

namespace halvex {

namespace {

// The frame length of every opcode the printer knows; 0 for unknown opcodes.
uint8_t ExpectedLength(uint8_t opcode) {
  switch (opcode) {
    case op::SetColumnCount:
    case op::SetFeedStep:
      return kWordFrameLength;
    case op::SetPassCount:
    case op::SetImageMode:
    case op::SetAddWhiteTimes:
    case op::SetUvLedInterval:
    case op::SetFullChannelMask:
    case op::SetPrintDirection:
    case op::JobSetupA0:
      return kByteFrameLength;
    case op::PassForward:
    case op::PassReverse:
    case op::PrepareData:
    case op::BeginJob:
    case op::PassOneWay:
    case op::PrepareToPrint:
    case op::SkipFeed:
    case op::SkipFeedWait:
    case op::ResumeLink:
    case op::JobSetup89:
    case op::ApplyFeedStep:
    case op::JobSetupA1:
    case op::EndJob:
      return kOpcodeFrameLength;
    default:
      // With 0 the length test in ControlOut is skipped, so an unknown opcode reaches Act and is
      // counted there as unknown, not as malformed.
      return 0;
  }
}

bool IsCommandRequest(const SetupPacket& setup) {
  return setup.RequestType == kCommandRequestType && setup.Request == kCommandRequest;
}

// Reads bytes 2 to 5, behind the start byte and the opcode, lowest byte first: 10 27 00 00 gives
// 0x2710 = 10,000. The frame must hold 6 bytes; ControlOut has compared the length with
// ExpectedLength before Act calls this.
uint32_t LittleEndian32(std::span<const uint8_t> frame) {
  return static_cast<uint32_t>(frame[2]) | static_cast<uint32_t>(frame[3]) << 8 |
         static_cast<uint32_t>(frame[4]) << 16 | static_cast<uint32_t>(frame[5]) << 24;
}

}  // namespace

FirmwareModel::FirmwareModel(FirmwareTimings timings) : timings_(timings) {}

// The sum is made in 64 bits. With the default timings 1,000 columns take 250,000 + 30,000 =
// 280,000 us.
int64_t FirmwareModel::PrintTimeUs(uint32_t columns) const {
  return static_cast<int64_t>(timings_.PassOverheadMs) * 1000 +
         static_cast<int64_t>(columns) * timings_.ColumnPrintUs;
}

// The size is tested before data[0] and data[1] are read. Static, so a transport can recognise a
// pass command before it decides whether the model gets to see it.
bool FirmwareModel::IsPassCommand(const SetupPacket& setup, std::span<const uint8_t> data) {
  return IsCommandRequest(setup) && data.size() == kOpcodeFrameLength && data[0] == kFrameStart &&
         IsPassOpcode(data[1]);
}

void FirmwareModel::SetBandSink(BandSink sink, bool withBytes) {
  sink_ = std::move(sink);
  // Tests the member, since the parameter has been moved from. Without a sink nobody could see the
  // bytes, so none are kept.
  keepBytes_ = withBytes && static_cast<bool>(sink_);
  if (!keepBytes_) {
    bandBytes_.clear();
    bandBytes_.shrink_to_fit();
  }
}

void FirmwareModel::Record(std::span<const uint8_t> data, int64_t nowUs, bool lost,
                           bool malformed) {
  CommandRecord record;
  record.TimeUs = nowUs;
  // A longer frame is cut to the 6 bytes that Frame holds; a shorter one leaves zeros behind it.
  record.Length = static_cast<uint8_t>(std::min<size_t>(data.size(), record.Frame.size()));
  std::copy_n(data.begin(), record.Length, record.Frame.begin());
  record.Lost = lost;
  record.Malformed = malformed;
  commands_.push_back(record);
}

// Leaves the kept answer, the parameters and the counters alone, so status reads go on as if the
// host had sent nothing.
void FirmwareModel::CommandLost(const SetupPacket& setup, std::span<const uint8_t> data,
                                int64_t nowUs) {
  (void)setup;  // a lost command's request fields tell nothing more
  Record(data, nowUs, /*lost=*/true, /*malformed=*/false);
}

bool FirmwareModel::ControlOut(const SetupPacket& setup, std::span<const uint8_t> data,
                               int64_t nowUs) {
  if (!IsCommandRequest(setup)) return false;
  // The size test must stay first: it keeps the reads of data[0] and data[1] inside the frame.
  const bool malformed = data.size() < 2 || data.size() != setup.Length || data[0] != kFrameStart ||
                         (ExpectedLength(data[1]) != 0 && ExpectedLength(data[1]) != data.size());
  Record(data, nowUs, /*lost=*/false, malformed);
  // A malformed command still returns true, so the transport acknowledges it. It is recorded and
  // counted, but Act does not run and a kept answer stays on show.
  if (malformed) {
    ++counters_.MalformedCommands;
    return true;
  }
  Act(data[1], data, nowUs);
  return true;
}

void FirmwareModel::Act(uint8_t opcode, std::span<const uint8_t> frame, int64_t nowUs) {
  // Every command replaces what a handshake left on show.
  kept_.reset();
  // Cleared before the switch, because Pass may set it again for this very command.
  answerPassOnce_ = false;
  switch (opcode) {
    case op::SetColumnCount:
      // Counts from the next band on; a band in progress keeps the size it began with.
      params_.ColumnCount = LittleEndian32(frame);
      break;
    case op::PassForward:
    case op::PassReverse:
    case op::PassOneWay:
      Pass(opcode, nowUs);
      break;
    case op::PrepareData:
      DiscardPartialBand();
      // The work queues behind a printing band. With the default 200 ms, a command at 1,000,000 us
      // during a print that ends at 1,550,000 us is ready at 1,750,000 us.
      kept_ =
          KeptAnswer{op::PrepareData, WorkStart(nowUs) + timings_.PrepareDataMs * int64_t{1000}};
      break;
    case op::BeginJob:
      ++params_.JobsBegun;
      kept_ = KeptAnswer{op::BeginJob, WorkStart(nowUs) + timings_.HomingMs * int64_t{1000}};
      break;
    case op::SetPassCount:
      params_.PassCount = frame[2];
      break;
    case op::SetImageMode:
      params_.ImageMode = frame[2];
      break;
    case op::SetFeedStep:
      // The value is signed: FF FF FF FF is -1 and moves the table position back. Passes use it
      // once ApplyFeedStep has copied it to ActiveFeedStep.
      params_.FeedStep = static_cast<int32_t>(LittleEndian32(frame));
      break;
    case op::PrepareToPrint:
      kept_ = KeptAnswer{op::PrepareToPrint,
                         WorkStart(nowUs) + timings_.PrepareToPrintMs * int64_t{1000}};
      break;
    case op::SetAddWhiteTimes:
      params_.AddWhiteTimes = frame[2];
      break;
    case op::SkipFeed:
      // Sets no kept answer; the end time is stored for a later SkipFeedWait to report.
      skipFeedEndUs_ = WorkStart(nowUs) + timings_.SkipFeedMs * int64_t{1000};
      mediaPosition_ += params_.FeedStep;
      break;
    case op::SkipFeedWait:
      // If the feed has already ended, or none was sent, the answer is ready at once.
      kept_ = KeptAnswer{op::SkipFeedWait, std::max(nowUs, skipFeedEndUs_)};
      break;
    case op::SetUvLedInterval:
      params_.UvLedInterval = frame[2];
      break;
    case op::SetFullChannelMask:
      params_.FullChannelMask = frame[2];
      break;
    case op::ResumeLink:
      // Ready at nowUs and not at WorkStart, so it shows even while a band prints.
      kept_ = KeptAnswer{kLinkResumed, nowUs};
      break;
    case op::SetPrintDirection:
      params_.PrintDirection = frame[2];
      break;
    case op::ApplyFeedStep:
      params_.ActiveFeedStep = params_.FeedStep;
      break;
    case op::EndJob:
      ++params_.JobsEnded;
      break;
    // Accepted without effect beyond clearing the kept answer; listed so that they do not count as
    // unknown.
    case op::JobSetup89:
    case op::JobSetupA0:
    case op::JobSetupA1:
      break;
    default:
      ++counters_.UnknownOpcodes;
      break;
  }
}

void FirmwareModel::Pass(uint8_t opcode, int64_t nowUs) {
  if (!waitingBand_) {
    ++counters_.RepeatedPassCommands;
    // While a band prints, 0x50 shows anyway; an idle printer acknowledges once.
    if (nowUs >= printEndUs_) answerPassOnce_ = true;
    return;
  }
  BandRecord& band = bands_[*waitingBand_];
  // Taking the band off the wait is what sends a repeated pass command into the branch above.
  waitingBand_.reset();
  band.PassOpcode = opcode;
  band.PrintStartUs = WorkStart(nowUs);
  band.PrintEndUs = band.PrintStartUs + PrintTimeUs(band.Columns);
  // Taken before the table moves: with an active step of 100 and no skip feeds, three passes
  // record 0, 100 and 200.
  band.MediaPosition = mediaPosition_;
  printEndUs_ = band.PrintEndUs;
  // The table moves on by the feed step in use after every pass.
  mediaPosition_ += params_.ActiveFeedStep;
  if (sink_) {
    const std::span<const uint8_t> bytes =
        keepBytes_ ? std::span<const uint8_t>(bandBytes_) : std::span<const uint8_t>();
    // The sink gets a reference into bands_, which a later push_back may move, so a sink that
    // needs the record afterwards must copy it.
    sink_(PrintedBand{band, bytes});
  }
}

void FirmwareModel::DiscardPartialBand() {
  if (!receiving_) return;
  receiving_ = false;
  ++counters_.PartialBandsDiscarded;
  if (keepBytes_) bandBytes_.clear();
}

void FirmwareModel::HostReconnected(int64_t nowUs) {
  (void)nowUs;
  DiscardPartialBand();
}

void FirmwareModel::BulkOut(std::span<const uint8_t> data, int64_t nowUs) {
  // One transfer may cross a band's end. With 10 columns a band is 3,600 bytes: 4,096 bytes
  // complete one band and start the next with 496, and that start replaces the complete band,
  // which had no chance to print.
  while (!data.empty()) {
    if (!receiving_) {
      // Besides counting stray data, this keeps the loop finite: a band of 0 bytes would complete
      // without using up any data.
      if (params_.ColumnCount == 0) {
        counters_.StrayBulkBytes += data.size();
        return;
      }
      if (waitingBand_) {
        ++counters_.BandsReplaced;
        // The replaced band's record stays in bands_, with Printed() false.
        waitingBand_.reset();
      }
      receiving_ = true;
      bandColumns_ = params_.ColumnCount;
      bandExpected_ = static_cast<uint64_t>(bandColumns_) * kBandColumnBytes;
      bandReceived_ = 0;
      bandDigest_.Reset();
      if (keepBytes_) bandBytes_.clear();
    }
    // Stops at the band's end. While receiving, at least one byte is still due, so each turn makes
    // progress.
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(data.size(), bandExpected_ - bandReceived_));
    const std::span<const uint8_t> part = data.first(take);
    bandDigest_.Add(part);
    if (keepBytes_) bandBytes_.insert(bandBytes_.end(), part.begin(), part.end());
    bandReceived_ += take;
    data = data.subspan(take);
    if (bandReceived_ == bandExpected_) {
      receiving_ = false;
      BandRecord band;
      band.Index = static_cast<uint32_t>(bands_.size());
      band.Columns = bandColumns_;
      band.Bytes = bandExpected_;
      band.Digest = bandDigest_.Value();
      band.CompletedUs = nowUs;
      bands_.push_back(band);
      // An index and not a pointer, because bands_ may reallocate as it grows.
      waitingBand_ = bands_.size() - 1;
    }
  }
}

uint8_t FirmwareModel::PeekStatus(int64_t nowUs) const {
  // The order sets the priority: the one-time pass answer, then a kept answer, then whether a band
  // is printing. A kept answer thus hides the printing state.
  if (answerPassOnce_) return kPassAccepted;
  if (kept_) return nowUs < kept_->ReadyUs ? kNoStatus : kept_->Value;
  return nowUs < printEndUs_ ? kPassAccepted : kPrinterReady;
}

std::optional<uint8_t> FirmwareModel::ControlIn(const SetupPacket& setup, int64_t nowUs) {
  if (setup.RequestType != kStatusRequestType || setup.Request != kStatusRequest ||
      setup.Length < 1)
    return std::nullopt;
  const uint8_t status = PeekStatus(nowUs);
  // The one-time answer is used up by the read, so the next one shows kPrinterReady if no command
  // comes between. A kept answer survives repeated reads.
  answerPassOnce_ = false;
  return status;
}

}  // namespace halvex
