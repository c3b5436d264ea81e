// SPDX-License-Identifier: Apache-2.0
#include "link/printer_link.h"

#include <algorithm>
#include <string>

namespace halvex {

PrinterLink::PrinterLink(UsbPort& port, Clock& clock, OperatorPanel& panel)
    : port_(port), clock_(clock), panel_(panel) {}

void PrinterLink::BeginJob(uint8_t printDirection) {
  printDirection_ = printDirection;
  bandSent_ = false;
  directionToggle_ = 0;
  abortRequested_ = false;
}

bool PrinterLink::SendCommand() {
  if (FrameLength != kOpcodeFrameLength && FrameLength != kByteFrameLength &&
      FrameLength != kWordFrameLength)
    return false;
  const UsbResult result = port_.ControlOut(
      kCommandRequestFields, std::span<const uint8_t>(CommandFrame.data(), FrameLength),
      kCommandTimeoutMs);
  clock_.SleepMs(kCommandHoldMs);
  CheckAnswerWatch();
  return result.Completed();
}

UsbResult PrinterLink::ReadStatus() {
  uint8_t byte = 0;
  const UsbResult result = port_.ControlInByte(kStatusRequestFields, byte, kStatusTimeoutMs);
  if (result.Completed() && result.Transferred == 1) lastStatus_ = byte;
  NoteStatusRead(result, byte);
  return result;
}

uint8_t PrinterLink::ReadStatusByte() {
  ReadStatus();
  return lastStatus_;
}

uint8_t PrinterLink::QueryStatus() {
  clock_.SleepMs(kStatusPauseMs);
  return ReadStatusByte();
}

void PrinterLink::DrainStatus() {
  for (int i = 0; i < 3; ++i) {
    ReadStatusByte();
    clock_.SleepMs(kStatusPauseMs);
  }
  lastStatus_ = kNoStatus;
}

void PrinterLink::DrainStatusAfterStop() {
  for (int i = 0; i < 3; ++i) {
    if (ReadStatus().Status == UsbStatus::TimedOut) break;
    clock_.SleepMs(kStatusPauseMs);
  }
  lastStatus_ = kNoStatus;
}

void PrinterLink::SetShortFrame(uint8_t opcode) {
  CommandFrame[0] = kFrameStart;
  CommandFrame[1] = opcode;
  FrameLength = kOpcodeFrameLength;
}

bool PrinterLink::SendShortCommand(uint8_t opcode) {
  SetShortFrame(opcode);
  return SendCommand();
}

bool PrinterLink::SendByteCommand(uint8_t opcode, uint8_t parameter) {
  CommandFrame[0] = kFrameStart;
  CommandFrame[1] = opcode;
  CommandFrame[2] = parameter;
  FrameLength = kByteFrameLength;
  return SendCommand();
}

bool PrinterLink::SendWordCommand(uint8_t opcode, uint32_t parameter) {
  CommandFrame[0] = kFrameStart;
  CommandFrame[1] = opcode;
  for (int i = 0; i < 4; ++i) CommandFrame[2 + i] = static_cast<uint8_t>(parameter >> (8 * i));
  FrameLength = kWordFrameLength;
  return SendCommand();
}

bool PrinterLink::CommandAndWait(uint8_t opcode, uint8_t expected, uint32_t pollMs) {
  if (stop_.Requested()) return false;
  SendShortCommand(opcode);
  // Every turn sleeps, so a printer that never answers holds the worker without burning CPU;
  // the stop is looked at before every read and inside the pause.
  for (;;) {
    if (stop_.Requested()) return false;
    if (QueryStatus() == expected) return true;
    if (!stop_.SleepMs(clock_, pollMs)) return false;
  }
}

void PrinterLink::SendFeedStep(int32_t feedStep) {
  // The feed step is signed; its two's complement goes on the wire.
  SendWordCommand(op::SetFeedStep, static_cast<uint32_t>(feedStep));
  clock_.SleepMs(kFeedStepPauseMs);
  SendShortCommand(op::ApplyFeedStep);
}

bool PrinterLink::BulkWrite(std::span<const uint8_t> bytes) {
  const uint8_t* data = bytes.data();
  size_t offset = 0;
  size_t remaining = bytes.size();
  size_t chunk = kBulkChunkBytes;
  while (remaining > 0) {
    if (remaining < chunk) {
      // The last, shorter chunk: a short count is not held against it, but no byte at all is
      // no send.
      const UsbResult result =
          port_.BulkOut(std::span<const uint8_t>(data + offset, remaining), kBulkChunkTimeoutMs);
      if (result.Transferred > 0) NoteNewAnswer();
      CheckAnswerWatch();
      return result.Completed() && result.Transferred > 0;
    }
    const UsbResult result =
        port_.BulkOut(std::span<const uint8_t>(data + offset, chunk), kBulkChunkTimeoutMs);
    if (result.Transferred > 0) NoteNewAnswer();
    CheckAnswerWatch();
    // A chunk that reports 0 bytes would make every following chunk 0 bytes long and the send
    // would never end: it counts as a failed send.
    if (!result.Completed() || result.Transferred == 0) return false;
    // The printer may take less than a full chunk; the rest goes in chunks of what it took.
    chunk = std::min(result.Transferred, chunk);
    remaining -= chunk;
    offset += chunk;
  }
  return true;
}

bool PrinterLink::ReopenTellingOperator(std::string_view message) {
  for (;;) {
    if (stop_.Requested()) return false;
    const bool reopened = port_.Reopen();
    CheckAnswerWatch();
    if (reopened) return true;
    failedReopens_.fetch_add(1, std::memory_order_relaxed);
    // The message holds the worker until the operator closes it, or until the front end lets
    // go of it because of a stop.
    panel_.ShowMessage(std::string(message));
    // The time an operator took over the message was the operator's, not the printer's
    // silence: the watch counts afresh from its end.
    if (operatorAtHand_.load(std::memory_order_relaxed)) NoteNewAnswer();
    if (!stop_.SleepMs(clock_, kReopenRetryMs)) return false;
  }
}

bool PrinterLink::ReopenForEndOfJob() {
  if (port_.IsOpen()) return true;
  if (port_.Reopen()) return true;
  failedReopens_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void PrinterLink::RestartAnswerWatch() {
  stoppedAnswering_.store(false);
  haveAnswer_ = false;
  lastNewAnswerUs_.store(clock_.NowUs(), std::memory_order_relaxed);
}

void PrinterLink::NoteStatusRead(const UsbResult& result, uint8_t byte) {
  const bool gotByte = result.Completed() && result.Transferred == 1;
  const uint8_t value = gotByte ? byte : 0;
  if (!haveAnswer_ || result.Status != lastAnswerStatus_ || value != lastAnswerByte_) {
    haveAnswer_ = true;
    lastAnswerStatus_ = result.Status;
    lastAnswerByte_ = value;
    NoteNewAnswer();
  }
  CheckAnswerWatch();
}

void PrinterLink::NoteNewAnswer() {
  lastNewAnswerUs_.store(clock_.NowUs(), std::memory_order_relaxed);
}

void PrinterLink::CheckAnswerWatch() {
  const int64_t limitMs = answerLimitMs_.load(std::memory_order_relaxed);
  if (limitMs <= 0 || stop_.Requested()) return;
  // In whole milliseconds, so that no limit is too long to compare.
  if ((clock_.NowUs() - lastNewAnswerUs_.load(std::memory_order_relaxed)) / 1000 < limitMs) return;
  // The verdict before the stop, so whoever sees the stop also sees why.
  stoppedAnswering_.store(true);
  stop_.Request();
}

RecoveryCounts PrinterLink::Recoveries() const {
  return {
      bandResends_.load(std::memory_order_relaxed), readyResumes_.load(std::memory_order_relaxed),
      passResends_.load(std::memory_order_relaxed), failedReopens_.load(std::memory_order_relaxed)};
}

void PrinterLink::SendBand(std::span<const uint8_t> band) {
  if (stop_.Requested()) return;
  if (BulkWrite(band)) return;
  for (;;) {
    if (!ReopenTellingOperator(kDataInterruptMessage)) return;
    WaitPrinterReady();
    if (stop_.Requested()) return;
    bandSent_ = false;
    if (!CommandAndWait(op::PrepareData, kDataPrepared, kPrepareDataPollMs)) return;
    bandResends_.fetch_add(1, std::memory_order_relaxed);
    if (BulkWrite(band)) return;
  }
}

void PrinterLink::WaitPrinterReady() {
  if (stop_.Requested()) return;
  uint8_t status = QueryStatus();
  if (status == kPrinterReady) return;
  uint32_t polls = 0;
  for (;;) {
    if (status == kPrinterAbort) {
      abortRequested_ = true;
      return;
    }
    if (!stop_.SleepMs(clock_, kReadyPollMs)) return;
    ++polls;
    if (polls > kReadyPollLimit) break;
    status = QueryStatus();
    if (status == kPrinterReady) return;
  }
  // The printer stayed busy or silent for 51 reads: resume the link, as often as it takes.
  for (;;) {
    if (!ReopenTellingOperator(kQueryInterruptMessage)) return;
    readyResumes_.fetch_add(1, std::memory_order_relaxed);
    SendShortCommand(op::ResumeLink);
    if (QueryStatus() == kLinkResumed) return;
  }
}

bool PrinterLink::SendPassCommand() {
  if (abortRequested_) return false;
  // Before the toggle flips: a stopped job builds no pass command.
  if (stop_.Requested()) return false;
  uint8_t opcode = 0;
  if (printDirection_ == 0) {
    opcode = op::PassOneWay;
  } else if (printDirection_ == 1) {
    // Flipped as the command is built, so a resend below keeps this band's opcode.
    if (directionToggle_ == 0) {
      opcode = op::PassForward;
      directionToggle_ = 1;
    } else {
      opcode = op::PassReverse;
      directionToggle_ = 0;
    }
  } else {
    // No pass command exists for this direction and the layout placed nothing: the printer is
    // left alone rather than told to print a band it was never meant to print.
    ++unsentPassCommands_;
    return false;
  }
  SendShortCommand(opcode);
  while (QueryStatus() != kPassAccepted) {
    if (!ReopenTellingOperator(kCommandInterruptMessage)) return false;
    passResends_.fetch_add(1, std::memory_order_relaxed);
    SendShortCommand(opcode);
  }
  return true;
}

bool PrinterLink::HandOverBand(std::span<const uint8_t> band) {
  if (stop_.Requested()) return false;
  SendBand(band);
  if (bandSent_) WaitPrinterReady();
  const bool printed = SendPassCommand();
  bandSent_ = true;
  return printed;
}

}  // namespace halvex
