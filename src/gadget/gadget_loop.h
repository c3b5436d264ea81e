// SPDX-License-Identifier: Apache-2.0
#pragma once
// The gadget's single event loop: polls ep0 and the bulk reads' eventfd with a short timeout,
// answers setup requests through the firmware, keeps the firmware's bulk reads queued, and
// returns when `stop` is set or the function is gone.

#include <atomic>
#include <cstdint>

#include "gadget/ffs_function.h"
#include "gadget/gadget_firmware.h"

namespace halvex {

struct GadgetLoopOptions {
  size_t ReadDepth = 4;          // bulk reads kept queued
  size_t ReadSize = 512 * 1024;  // bytes per read
  // When a command is left untaken, it is refused this long after it came: past the host's
  // 1,500 ms limit, so the host has given it up (and sees a timeout) by then.
  uint32_t LostCommandMs = 1700;
  // A command can overtake the last bytes of the bulk transfer before it: the host sends it once
  // its transfer has completed, but the reads' completions reach user space a little later.
  // A command that comes while a band is in progress waits this long at most for them.
  uint32_t BulkSettleMs = 50;
  // A data stage that does not complete within this time is given up.
  uint32_t DataStageWatchdogMs = 3000;
  // Leave the bus once this many bulk bytes have arrived since the start (0: never), as a cable
  // pulled in the middle of a band: Run returns kUnplugged.
  uint64_t UnplugAfterBytes = 0;
  bool Verbose = false;
};

class GadgetLoop {
 public:
  GadgetLoop(FfsFunction& function, GadgetFirmware& firmware, const std::atomic<bool>& stop,
             GadgetLoopOptions options = {});
  static constexpr int kStopped = 0;
  static constexpr int kFailed = 1;
  static constexpr int kUnplugged = 2;
  // Runs until `stop` (kStopped), a failure of the function (kFailed) or the unplug point
  // (kUnplugged). May be run again on a function brought up afresh.
  int Run();

  uint64_t SetupRequests() const { return setups_; }
  uint64_t BulkBytes() const { return bulkBytes_; }

 private:
  void HandleSetup(const usb_ctrlrequest& setup);
  void KeepReadsQueued();
  // Hands completed reads to the firmware; with `waitMs`, waits that long for one at most.
  void CollectReads(int64_t waitMs = 0);
  void SettleBulk();

  FfsFunction& function_;
  GadgetFirmware& firmware_;
  const std::atomic<bool>& stop_;
  GadgetLoopOptions options_;
  BulkReader reader_;
  bool enabled_ = false;
  bool halted_ = false;
  bool failed_ = false;
  bool unplugged_ = false;
  uint64_t epoch_ = 0;
  int64_t lostSinceMs_ = -1;
  uint64_t setups_ = 0;
  uint64_t bulkBytes_ = 0;
};

}  // namespace halvex
