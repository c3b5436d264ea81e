// SPDX-License-Identifier: Apache-2.0
#pragma once
// The printer link: the command channel (short command frames as class requests, a one-byte
// status read back with its pauses) and the band transfer with its recovery (bulk chunks of the
// bytes it is given, the wait for ready, the pass command). It speaks the protocol and nothing
// else: what a band holds is laid out by the caller, which hands over the bytes to send. Every
// operation blocks the worker thread that runs the job for its whole duration, and none has a
// time limit of its own: the printer either answers or the link waits, reopening the device and
// telling the operator when the device cannot be reopened. A front end sets the answer limit
// (SetAnswerLimitMs): once the printer's answers have not changed for that long, the link
// stops the job itself. The printer ends a job early with status 0xF0; the operator
// with a stop (Stop()), which every wait honours: it gives up between reads, in its pauses and
// after a message, and from then on the link sends no band and no pass command.
//
// The link keeps no state but CommandFrame, FrameLength, its state of the running job (the last
// status, the direction toggle, whether a band was sent, the printer's abort, the job's print
// direction), the stop, the answer watch and the recovery counts; it asks the port for its
// device afresh on every call, because a reopen replaces the device's endpoints.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "link/protocol.h"
#include "link/stop_request.h"
#include "link/usb_port.h"

namespace halvex {

// After a failed reopen and its message, the next attempt waits this long. With an operator the
// pause is not felt; without one (a panel that answers at once) it keeps the recovery from
// spinning, and on a virtual clock it makes the time of a printer that never returns visible.
inline constexpr uint32_t kReopenRetryMs = 1000;

// The operator messages of the recovery (Chinese, a line break, English).
inline constexpr std::string_view kDataInterruptMessage =
    "数据中断，请检查USB电缆是否连接良好,并等待打印恢复.\nData interrupt, please check the USB "
    "cable and Wait until print recovery.";
inline constexpr std::string_view kQueryInterruptMessage =
    "查询中断，请检查USB电缆是否连接良好,并等待打印恢复.\nQuery interrupt, please check the USB "
    "cable and Wait until print recovery.";
inline constexpr std::string_view kCommandInterruptMessage =
    "命令中断，请检查USB电缆是否连接良好,并等待打印恢复.\nCommand interrupt, please check the USB "
    "cable and Wait until print recovery.";

// How often each recovery of the link ran, since the link was made. A job takes the difference
// between its end and its start.
struct RecoveryCounts {
  uint64_t BandResends = 0;    // a band sent again after a failed send (SendBand)
  uint64_t ReadyResumes = 0;   // 0x87 sent after a reopen, the printer not ready (WaitPrinterReady)
  uint64_t PassResends = 0;    // a pass command sent again after no 0x50 (SendPassCommand)
  uint64_t FailedReopens = 0;  // reopens that failed, each told to the operator

  RecoveryCounts operator-(const RecoveryCounts& since) const {
    return {BandResends - since.BandResends, ReadyResumes - since.ReadyResumes,
            PassResends - since.PassResends, FailedReopens - since.FailedReopens};
  }
  bool operator==(const RecoveryCounts&) const = default;
};

class PrinterLink {
 public:
  PrinterLink(UsbPort& port, Clock& clock, OperatorPanel& panel);
  PrinterLink(const PrinterLink&) = delete;
  PrinterLink& operator=(const PrinterLink&) = delete;

  // The start of a job or nozzle check: no band sent yet, the direction toggle at the forward
  // pass, no abort of the printer; `printDirection` (0 one-way, 1 bidirectional) chooses the
  // pass commands until the next start.
  void BeginJob(uint8_t printDirection);

  // The link's state of the running job, on the worker's thread.
  // The last status byte read (a failed read leaves it); a drain sets it to 0.
  uint8_t LastStatus() const { return lastStatus_; }
  // 0 while the next bidirectional band is a forward pass, 1 while it is a return pass; the
  // layout of the next band takes its column order from it.
  int32_t DirectionToggle() const { return directionToggle_; }
  // A band of this job was handed over and its printing may still go on: the next hand-over
  // waits for ready first. A band sent again after a recovery clears it.
  bool BandSent() const { return bandSent_; }
  // The printer asked the job to stop (0xF0): no pass command goes any more.
  bool AbortRequested() const { return abortRequested_; }
  // The caller read 0xF0 itself (a read of its own before a skip feed): the job ends as after
  // an abort seen in the ready wait.
  void NotePrinterAbort() { abortRequested_ = true; }

  // The frame of the next send: 0xFF, the opcode, up to four parameter bytes. The caller sets it
  // and FrameLength (2, 3 or 6) before every SendCommand; bytes beyond the length are not sent.
  std::array<uint8_t, 6> CommandFrame{};
  uint8_t FrameLength = kOpcodeFrameLength;

  // Sends the first FrameLength bytes of CommandFrame, waiting at most 1,500 ms for the
  // transfer, then holds the caller 100 ms more whatever happened. True when the transfer
  // completed in time. A length other than 2, 3 or 6 sends nothing and returns false.
  bool SendCommand();
  // Waits 50 ms, reads the status byte; a byte that arrives goes into LastStatus. Returns
  // LastStatus, so a failed read repeats the last value read.
  uint8_t QueryStatus();
  // Three status reads, each followed by 50 ms, then LastStatus := 0.
  void DrainStatus();
  // The drain of a stopped job's end: the same reads, but a read that runs into its 10 s limit
  // ends it, since a printer that stopped answering would keep the others waiting as long.
  void DrainStatusAfterStop();
  // Sends (0xFF, opcode) and reads the status until it is `expected`, pausing `pollMs` before
  // every read after the first. No limit on the reads. False when a stop ended the wait (then
  // nothing is sent when the stop came first).
  bool CommandAndWait(uint8_t opcode, uint8_t expected, uint32_t pollMs);
  // 0x62 with `feedStep` (32-bit little-endian, two's complement), 100 ms, then 0x90.
  void SendFeedStep(int32_t feedStep);

  // The frame helpers: opcode only (2 bytes), one parameter byte (3), 32-bit parameter (6).
  bool SendShortCommand(uint8_t opcode);
  bool SendByteCommand(uint8_t opcode, uint8_t parameter);
  bool SendWordCommand(uint8_t opcode, uint32_t parameter);

  // Sends `bytes` in 2 MiB chunks straight from where they lie, each within 1,500 ms. False at
  // the first chunk that fails, times out or completes with no byte at all (it would otherwise
  // be sent again for ever); the rest is not sent.
  bool BulkWrite(std::span<const uint8_t> bytes);
  // Sends `band` (the band's transfer columns x 360 bytes, where the caller laid them out) and
  // returns once the printer has taken it: on a failure it reopens the device (telling the operator
  // while it cannot), waits for ready, clears BandSent, waits for 0x05 and sends the whole band
  // again, until it goes.
  // After a stop nothing is sent; a stop during the recovery ends it without the resend (a send
  // already under way goes to its end: each chunk has its own time limit).
  void SendBand(std::span<const uint8_t> band);
  // Reads the status until 0x55; 0xF0 sets AbortRequested. After 51 reads with neither, it
  // reopens the device and sends 0x87 until the printer answers 0x61. Returns at a stop.
  void WaitPrinterReady();
  // The pass command of the band just sent (0x38 one-way; 0x02 / 0x03 alternating when
  // bidirectional, by the print direction of BeginJob) and its answer 0x50, reopening and
  // resending the same opcode until it comes. Nothing once AbortRequested is set or a stop was
  // requested. A print direction other than 0 or 1 has no pass command: nothing is sent and
  // UnsentPassCommands() counts it. True when the printer answered the pass command: the band
  // is printed.
  bool SendPassCommand();
  // Hands over a band the caller has laid out: sends it, waits for ready when a band was sent
  // before, sends the pass command; BandSent := true. Nothing after a stop: the caller lays
  // nothing out once the stop is requested, and the link sends nothing. True when the band's
  // pass command was answered.
  bool HandOverBand(std::span<const uint8_t> band);

  // The operator's stop of the running job; the front end requests it, the job's start clears
  // it.
  StopRequest& Stop() { return stop_; }
  bool StopRequested() const { return stop_.Requested(); }
  // For the end steps of a stopped job: a recovery given up while the device could not be
  // reopened leaves no device open, so the 0xAA of the end would go nowhere. One more reopen,
  // without a message; true when a device is open afterwards.
  bool ReopenForEndOfJob();

  // How often each recovery ran since the link was made; any thread.
  RecoveryCounts Recoveries() const;
  // The answer watch, the one view of whether the printer still answers. Its answer changes
  // with a status read whose result differs from the read before it (another byte, or a read
  // that failed where the one before came back, or the other way round) and with band data the
  // printer took; the same byte, or the same failed read, read after read is no answer: a
  // printer that stopped answering repeats itself. With an operator at hand, the end of a
  // message of the recovery counts as a change too.
  //
  // When the answer last changed, on the link's clock; the watch's start (RestartAnswerWatch)
  // counts as a change. A front end tells a job that waits from one that moves by it. Any
  // thread.
  int64_t LastAnswerChangeUs() const { return lastNewAnswerUs_.load(std::memory_order_relaxed); }
  // A printer whose answer has not changed for `limitMs` of the link's clock has stopped
  // answering: the link then stops the running job itself, as the operator's stop does, and the
  // job ends with its end steps. 0, the default: no limit, the link waits as long as it takes.
  // Set before the worker starts.
  void SetAnswerLimitMs(int64_t limitMs) { answerLimitMs_.store(std::max<int64_t>(limitMs, 0)); }
  int64_t AnswerLimitMs() const { return answerLimitMs_.load(); }
  // An operator answers the recovery's messages (the window): the time a message stays open is
  // the operator's, so the watch counts afresh once it is closed. Without one (the command
  // line, the server, whose panels hold a message for a pause of their own) that pause is the
  // printer's silence like any other, and a device that never reopens runs into the limit.
  // Off by default; set before the worker starts.
  void SetOperatorAtHand(bool atHand) { operatorAtHand_.store(atHand); }
  // The sequences' start: the watch begins afresh, counting from now.
  void RestartAnswerWatch();
  // The watch stopped the running (or last) job: the printer stopped answering. Any thread.
  bool PrinterStoppedAnswering() const { return stoppedAnswering_.load(); }

  // Pass commands left out because the print direction was neither 0 nor 1. The file checks refuse
  // such files, so this stays 0 unless a caller bypassed them.
  uint32_t UnsentPassCommands() const { return unsentPassCommands_; }

 private:
  uint8_t ReadStatusByte();
  // The read itself: LastStatus takes the byte when one comes.
  UsbResult ReadStatus();
  // Reopens the device; while that fails, shows `message`, then pauses before the next try.
  // False when a stop ended the attempts (the device may be left closed).
  bool ReopenTellingOperator(std::string_view message);
  void SetShortFrame(uint8_t opcode);
  // The watch's notes: a status read and its result; the printer took band data (a new answer);
  // any other call to the port (a command, a reopen), which brings no answer of its own.
  void NoteStatusRead(const UsbResult& result, uint8_t byte);
  void NoteNewAnswer();
  void CheckAnswerWatch();

  UsbPort& port_;
  Clock& clock_;
  OperatorPanel& panel_;
  // The running job's, on the worker's thread.
  uint8_t printDirection_ = 0;
  uint8_t lastStatus_ = kNoStatus;
  int32_t directionToggle_ = 0;
  bool bandSent_ = false;
  bool abortRequested_ = false;
  uint32_t unsentPassCommands_ = 0;
  StopRequest stop_;
  std::atomic<uint64_t> bandResends_{0};
  std::atomic<uint64_t> readyResumes_{0};
  std::atomic<uint64_t> passResends_{0};
  std::atomic<uint64_t> failedReopens_{0};
  // The answer watch; all but the limit and the verdict belong to the worker's thread.
  std::atomic<int64_t> answerLimitMs_{0};
  std::atomic<bool> stoppedAnswering_{false};
  std::atomic<bool> operatorAtHand_{false};
  std::atomic<int64_t> lastNewAnswerUs_{0};  // written by the worker only
  bool haveAnswer_ = false;
  UsbStatus lastAnswerStatus_ = UsbStatus::Ok;
  uint8_t lastAnswerByte_ = 0;
};

}  // namespace halvex
