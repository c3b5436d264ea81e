// SPDX-License-Identifier: Apache-2.0
#pragma once
// Records USB transfers in the Linux usbmon format, so that Wireshark or tshark open a capture
// as they would one taken from the kernel: a classic pcap file (link type 220,
// LINKTYPE_USB_LINUX_MMAPPED), each record a 64-byte usbmon header and its payload. A transfer
// is two records with one URB id: the submit ('S', status -EINPROGRESS) and the completion ('C').
// The submit of a control transfer carries the 8-byte setup packet; OUT payloads go with the
// submit, IN payloads with the completion. Timestamps come from the link's clock, so a capture
// of a virtual-clock run starts at 0 and shows the protocol's true pauses.
//
// CapturingPort taps any UsbPort (the libusb port when debugging a real printer); the virtual
// printer writes its own capture through the same recorder.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <span>
#include <string>

#include "common/clock.h"
#include "link/forwarding_port.h"
#include "link/usb_port.h"

namespace halvex {

inline constexpr uint32_t kPcapLinkTypeUsbLinuxMmapped = 220;
inline constexpr size_t kUsbmonHeaderBytes = 64;
// "Keep every payload byte": bands are recorded in full unless a snap length is given.
inline constexpr uint32_t kCaptureFullPayload = std::numeric_limits<uint32_t>::max();

enum class UsbTransferType : uint8_t { Isochronous = 0, Interrupt = 1, Control = 2, Bulk = 3 };

// One transfer as seen by the host: what was asked, when, and how it ended.
struct CapturedTransfer {
  UsbAddress Device;
  UsbTransferType Type = UsbTransferType::Control;
  uint8_t Endpoint = 0;  // with the direction bit: 0x00 / 0x80 control, 0x01 bulk OUT, ...
  const ControlRequest* Setup = nullptr;  // control transfers only
  uint32_t RequestedLength = 0;
  std::span<const uint8_t> OutData;  // what the host sent (OUT)
  std::span<const uint8_t> InData;   // what came back (IN), on completion
  int64_t SubmitUs = 0;
  int64_t CompleteUs = 0;
  UsbStatus Status = UsbStatus::Ok;
  uint32_t Transferred = 0;

  // The records of the protocol's three transfers, as the capturing port and the virtual printer
  // both write them: a control OUT command, a one-byte status read (its answer only when one came
  // back; null when none did) and a bulk OUT band.
  static CapturedTransfer ControlOut(UsbAddress device, const ControlRequest& setup,
                                     std::span<const uint8_t> data, int64_t submitUs,
                                     int64_t completeUs, const UsbResult& result);
  static CapturedTransfer StatusRead(UsbAddress device, const ControlRequest& setup,
                                     const uint8_t* answer, int64_t submitUs, int64_t completeUs,
                                     UsbStatus status);
  static CapturedTransfer BulkOut(UsbAddress device, uint8_t endpoint,
                                  std::span<const uint8_t> data, int64_t submitUs,
                                  int64_t completeUs, const UsbResult& result);
};

class UsbmonCapture {
 public:
  // `snapLength` caps the payload bytes kept per record, as pcap's snap length does.
  explicit UsbmonCapture(uint32_t snapLength = kCaptureFullPayload);
  ~UsbmonCapture();
  UsbmonCapture(const UsbmonCapture&) = delete;
  UsbmonCapture& operator=(const UsbmonCapture&) = delete;

  // Creates (or truncates) `path` and writes the file header. On failure returns false with a
  // message in `error`.
  bool Open(const std::filesystem::path& path, std::string* error);
  // Flushes and closes; records written so far stay readable. False when the capture is not
  // whole: a write, the flush or the close failed (Error() says why).
  bool Close();
  // Puts every record written so far on disk, so the file can be read while it stays open.
  void Flush();
  bool IsOpen() const;
  // Writes the submit and completion records of one transfer. Does nothing when not open.
  void Record(const CapturedTransfer& transfer);
  uint64_t RecordsWritten() const;
  uint32_t SnapLength() const { return snapLength_; }
  // False once a write failed (disk full, ...); the capture stops then.
  bool Healthy() const;
  // Why the first failed write failed ("No space left on device"); empty while healthy.
  std::string Error() const;

 private:
  void WriteRecord(const CapturedTransfer& t, uint64_t urbId, bool submit);
  // Notes the first failure with errno's reason; the capture writes nothing more.
  void Fail();

  uint32_t snapLength_;
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  uint64_t nextUrbId_ = 1;
  uint64_t records_ = 0;
  bool healthy_ = true;
  std::string error_;
};

// A UsbPort that forwards to another and records every transfer in a capture. Timestamps come
// from `clock`, the one the link runs on.
class CapturingPort final : public ForwardingPort {
 public:
  CapturingPort(UsbPort& inner, Clock& clock, UsbmonCapture& capture);

  UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                       uint32_t timeoutMs) override;
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override;
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override;

 private:
  Clock& clock_;
  UsbmonCapture& capture_;
};

}  // namespace halvex
