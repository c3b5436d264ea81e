// SPDX-License-Identifier: Apache-2.0
#include "gadget/gadget_loop.h"

#include <endian.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/protocol.h"

namespace halvex {
namespace {

// Serves one firmware over FunctionFS from a single poll loop. Each pass of Run first brings the
// queued bulk reads in line with the firmware's plan, then waits for finished reads or ep0 events
// and hands them on. Setup requests go through HandleSetup, which lets earlier bulk data settle
// before a command takes effect. enabled_, halted_, epoch_ and lostSinceMs_ carry the link, halt,
// stream and untaken-command state from one pass to the next.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The two class requests of the command channel arrive with wIndex as FunctionFS's own
// interface number, which is 0 as the protocol has it.
bool IsFrameLength(uint16_t n) {
  return n == kOpcodeFrameLength || n == kByteFrameLength || n == kWordFrameLength;
}

}  // namespace

// The function, the firmware and the stop flag are held by reference and must outlive the loop.
GadgetLoop::GadgetLoop(FfsFunction& function, GadgetFirmware& firmware,
                       const std::atomic<bool>& stop, GadgetLoopOptions options)
    : function_(function),
      firmware_(firmware),
      stop_(stop),
      options_(options),
      reader_(options.ReadDepth, options.ReadSize) {}

int GadgetLoop::Run() {
  std::vector<usb_functionfs_event> events;
  enabled_ = false;
  halted_ = false;
  lostSinceMs_ = -1;
  while (!stop_.load() && !failed_) {
    // unplugged_ is not reset when Run starts, so a further Run on the same object does not stop
    // at this byte count again.
    if (!unplugged_ && options_.UnplugAfterBytes > 0 && bulkBytes_ >= options_.UnplugAfterBytes) {
      unplugged_ = true;
      reader_.CancelAll();
      if (enabled_) firmware_.OnLinkChange(false);
      enabled_ = false;
      return kUnplugged;
    }
    const int64_t now = NowMs();
    if (lostSinceMs_ >= 0 && now - lostSinceMs_ >= options_.LostCommandMs) {
      // The host has given the command up by now; refusing it clears it without a transfer
      // (or, when the next request has already overtaken it, does nothing).
      function_.StallSetup(false);
      lostSinceMs_ = -1;
    }
    KeepReadsQueued();

    std::array<pollfd, 2> fds{};
    nfds_t n = 0;
    int ep0Index = -1;
    int bulkIndex = -1;
    // While a command is left untaken, ep0 reads as ready all the time: do not poll it then.
    if (lostSinceMs_ < 0) {
      ep0Index = static_cast<int>(n);
      fds[n++] = {function_.Ep0Fd(), POLLIN, 0};
    }
    if (reader_.EventFd() >= 0) {
      bulkIndex = static_cast<int>(n);
      fds[n++] = {reader_.EventFd(), POLLIN, 0};
    }
    // The 50 ms cap lets the loop notice stop_ and ask for a new plan even when nothing happens on
    // the bus.
    int timeout = 50;
    if (lostSinceMs_ >= 0) {
      // With LostCommandMs at 1000 and 980 ms gone, poll waits 20 ms, so the refusal is not late
      // by a whole 50 ms step.
      timeout = static_cast<int>(
          std::clamp<int64_t>(options_.LostCommandMs - (now - lostSinceMs_), 1, 50));
    }
    const int ready = ::poll(fds.data(), n, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "halvex-gadget: poll failed: %s\n", std::strerror(errno));
      return kFailed;
    }
    // Finished reads go first, so that bulk data already here reaches the firmware before a
    // request from the same pass.
    if (bulkIndex >= 0 && (fds[bulkIndex].revents & POLLIN)) CollectReads();
    if (ep0Index < 0 || !(fds[ep0Index].revents & (POLLIN | POLLERR | POLLHUP))) continue;

    if (function_.ReadEvents(events) < 0) {
      std::fprintf(stderr, "halvex-gadget: ep0 failed: %s\n", std::strerror(errno));
      return kFailed;
    }
    for (const usb_functionfs_event& e : events) {
      switch (e.type) {
        case FUNCTIONFS_ENABLE: {
          std::string error;
          if (!function_.OpenBulk(&error) || !reader_.Start(function_.BulkFd(), &error)) {
            std::fprintf(stderr, "halvex-gadget: %s\n", error.c_str());
            failed_ = true;
            break;
          }
          enabled_ = true;
          // A halt the firmware still wants is set again by KeepReadsQueued, which compares its
          // plan with this flag.
          halted_ = false;
          if (options_.Verbose) std::fprintf(stderr, "halvex-gadget: configured by the host\n");
          firmware_.OnLinkChange(true);
          break;
        }
        case FUNCTIONFS_DISABLE:
        case FUNCTIONFS_UNBIND:
          // Of a DISABLE followed by an UNBIND only the first passes this test, so the firmware
          // hears of one drop once.
          if (enabled_) {
            enabled_ = false;
            reader_.CancelAll();
            halted_ = false;
            if (options_.Verbose) std::fprintf(stderr, "halvex-gadget: dropped by the host\n");
            firmware_.OnLinkChange(false);
          }
          break;
        case FUNCTIONFS_SETUP:
          HandleSetup(e.u.setup);
          break;
        default:  // bind, suspend, resume: nothing to do
          break;
      }
    }
  }
  reader_.CancelAll();
  return failed_ ? kFailed : kStopped;
}

void GadgetLoop::HandleSetup(const usb_ctrlrequest& setup) {
  ++setups_;
  const bool deviceToHost = (setup.bRequestType & 0x80) != 0;
  const uint16_t length = le16toh(setup.wLength);

  if (setup.bRequestType == kCommandRequestType && setup.bRequest == kCommandRequest &&
      IsFrameLength(length)) {
    if (!firmware_.TakeCommand(length)) {
      // The request stays pending on ep0; Run stops polling ep0 from here and refuses the request
      // once LostCommandMs has passed.
      lostSinceMs_ = NowMs();
      return;
    }
    // IsFrameLength is what bounds the read into this buffer; a longer frame length needs a larger
    // array.
    std::array<uint8_t, 6> frame{};
    const ssize_t n =
        function_.ReadSetupData(std::span(frame.data(), length), options_.DataStageWatchdogMs);
    if (n == length) {
      // Bulk bytes sent ahead of this command may still sit in queued reads. The firmware must
      // count them first, as the command may start a new stream and have them dropped.
      SettleBulk();
      firmware_.OnCommand(std::span<const uint8_t>(frame.data(), length));
    } else {
      // The host gave the transfer up before its data came: the command is lost.
      if (n == -EINTR) function_.StallSetup(false);
      if (options_.Verbose) {
        std::fprintf(stderr, "halvex-gadget: command data stage failed (%zd)\n", n);
      }
    }
    return;
  }

  if (setup.bRequestType == kStatusRequestType && setup.bRequest == kStatusRequest && length >= 1) {
    const StatusAnswer answer = firmware_.OnStatusRead();
    ssize_t n = 0;
    switch (answer.What) {
      case StatusAnswer::Kind::Byte:
        n = function_.WriteSetupData(std::span(&answer.Value, 1), options_.DataStageWatchdogMs);
        break;
      case StatusAnswer::Kind::NoByte:
        n = function_.WriteSetupData({}, options_.DataStageWatchdogMs);
        break;
      case StatusAnswer::Kind::Stall:
        function_.StallSetup(true);
        break;
    }
    // A data stage given up by the watchdog leaves the request open, so it is refused. After
    // Kind::Stall n is still 0 and no second stall follows.
    if (n == -EINTR) function_.StallSetup(true);
    return;
  }

  firmware_.OnOtherRequest();
  if (options_.Verbose) {
    std::fprintf(stderr, "halvex-gadget: refused request %02x %02x length %u\n", setup.bRequestType,
                 setup.bRequest, length);
  }
  function_.StallSetup(deviceToHost);
}

void GadgetLoop::KeepReadsQueued() {
  const BulkPlan plan = firmware_.PlanBulk();
  // Done even while the link is down, so that the first reads after an enable already carry the
  // current tag.
  if (plan.Epoch != epoch_) {
    reader_.CancelAll();
    epoch_ = plan.Epoch;
    reader_.SetTag(epoch_);
  }
  if (!enabled_) return;
  if (plan.Stall != halted_) {
    if (plan.Stall) {
      reader_.CancelAll();
      // If the halt fails, halted_ stays false and the next pass tries again; meanwhile plan.Stall
      // alone keeps new reads from being queued.
      halted_ = function_.HaltBulk();
      if (!halted_) std::fprintf(stderr, "halvex-gadget: cannot halt the bulk endpoint\n");
    } else {
      function_.ClearBulkHalt();
      halted_ = false;
    }
  }
  if (halted_ || plan.Stall) return;
  // Reads asked for more than the firmware now takes would swallow bytes meant for later.
  if (reader_.QueuedBytes() > plan.Bytes) reader_.CancelAll();
  // With ReadSize 16384 and 40000 bytes planned, three free slots get reads of 16384, 16384 and
  // 7232 bytes. If a read is refused, the next pass tries to queue the rest.
  while (reader_.Outstanding() < reader_.Depth() && reader_.QueuedBytes() < plan.Bytes) {
    const size_t bytes = static_cast<size_t>(
        std::min<uint64_t>(reader_.ReadSize(), plan.Bytes - reader_.QueuedBytes()));
    int error = 0;
    if (!reader_.Submit(bytes, &error)) {
      // EAGAIN: the host has not configured the endpoint (yet, or any more).
      if (error != 0 && error != EAGAIN) {
        std::fprintf(stderr, "halvex-gadget: bulk read refused: %s\n", std::strerror(error));
      }
      break;
    }
  }
}

// Delivers what is already finished, then waits while reads are outstanding and the firmware is
// inside a stream. No new reads are queued here, so the outstanding count can only fall.
// BulkSettleMs bounds the wait when the host has not sent the rest.
void GadgetLoop::SettleBulk() {
  const int64_t deadline = NowMs() + options_.BulkSettleMs;
  CollectReads();
  for (int64_t now = NowMs();
       reader_.Outstanding() > 0 && firmware_.BulkInProgress() && now < deadline; now = NowMs()) {
    CollectReads(deadline - now);
  }
}

void GadgetLoop::CollectReads(int64_t waitMs) {
  const auto sink = [this](std::span<const uint8_t> data, long result, uint64_t tag) {
    if (result < 0) {
      // These two results are normal for a read that was cancelled or whose endpoint was disabled,
      // so they are not reported.
      if (options_.Verbose && result != -ECONNRESET && result != -ESHUTDOWN) {
        std::fprintf(stderr, "halvex-gadget: bulk read failed: %s\n", std::strerror(-result));
      }
      return;
    }
    // A read queued under an earlier epoch must not reach the firmware, nor count towards
    // UnplugAfterBytes.
    if (tag != epoch_) return;
    bulkBytes_ += data.size();
    firmware_.OnBulkData(data);
  };
  if (waitMs > 0) {
    reader_.CollectWaiting(static_cast<long>(waitMs), sink);
  } else {
    reader_.Collect(sink);
  }
}

}  // namespace halvex
