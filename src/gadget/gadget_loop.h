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
  // A data stage that does not complete within this time is given up.
  uint32_t DataStageWatchdogMs = 3000;
  bool Verbose = false;
};

class GadgetLoop {
 public:
  GadgetLoop(FfsFunction& function, GadgetFirmware& firmware, const std::atomic<bool>& stop,
             GadgetLoopOptions options = {});
  // Runs until `stop`; 0 on a clean stop, 1 when the function failed.
  int Run();

  uint64_t SetupRequests() const { return setups_; }
  uint64_t BulkBytes() const { return bulkBytes_; }

 private:
  void HandleSetup(const usb_ctrlrequest& setup);
  void KeepReadsQueued();
  void CollectReads();

  FfsFunction& function_;
  GadgetFirmware& firmware_;
  const std::atomic<bool>& stop_;
  GadgetLoopOptions options_;
  BulkReader reader_;
  bool enabled_ = false;
  bool halted_ = false;
  bool failed_ = false;
  uint64_t epoch_ = 0;
  int64_t lostSinceMs_ = -1;
  uint64_t setups_ = 0;
  uint64_t bulkBytes_ = 0;
};

}  // namespace halvex
