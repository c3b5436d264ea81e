// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a firmware served by the gadget loop answers. The loop owns the USB side (ep0 events,
// data stages, queued bulk reads); a firmware only decides, so the same firmware logic can be
// driven in a host test without any USB.

#include <cstdint>
#include <span>

namespace halvex {

struct StatusAnswer {
  enum class Kind : uint8_t {
    Byte,    // one status byte
    NoByte,  // a data stage of zero bytes: the host's read returns no byte
    Stall,   // the request is refused
  };
  Kind What = Kind::Byte;
  uint8_t Value = 0;
};

// How the firmware wants the bulk stream read from now on.
struct BulkPlan {
  // Changes whenever reads already queued must be dropped (a band discarded, a new band
  // started): the loop cancels them before it reads on.
  uint64_t Epoch = 0;
  // Bytes the firmware takes from here before it must be asked again. Reads are never queued
  // beyond them, so no byte meant for later sits in a read that was asked too early.
  uint64_t Bytes = 0;
  // Halt the endpoint: the host's next bulk transfer fails at once.
  bool Stall = false;
};

class GadgetFirmware {
 public:
  virtual ~GadgetFirmware() = default;

  // A command request (class, interface, 0x01) with `length` data bytes is waiting. True: take
  // its data stage now (then OnCommand). False: leave it until after the host's time limit, so
  // that the host's transfer times out.
  virtual bool TakeCommand(uint16_t length) = 0;
  virtual void OnCommand(std::span<const uint8_t> frame) = 0;
  // A status request (class, interface, 0x81) wants its byte.
  virtual StatusAnswer OnStatusRead() = 0;
  // Any other control request has arrived: a fresh exchange with the host, after which a
  // halted bulk endpoint may be released.
  virtual void OnOtherRequest() {}

  virtual BulkPlan PlanBulk() = 0;
  virtual void OnBulkData(std::span<const uint8_t> data) = 0;
  // True while a band (or stream) has begun and not yet ended: bytes the host has already sent
  // may still be on their way through the queued reads.
  virtual bool BulkInProgress() const = 0;

  // The host has configured the function (true) or has dropped it (false: unplug, reset).
  virtual void OnLinkChange(bool /*enabled*/) {}
};

}  // namespace halvex
