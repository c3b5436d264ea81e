// SPDX-License-Identifier: Apache-2.0
#include "sim/usbmon_capture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace halvex {

namespace {

// Classic pcap, microsecond timestamps.
constexpr uint32_t kPcapMagic = 0xa1b2c3d4;
// Versions 2 and 4 go out as two 16-bit fields right after the magic number; a reader uses them to
// tell the layout of the headers that follow.
constexpr uint16_t kPcapVersionMajor = 2;
constexpr uint16_t kPcapVersionMinor = 4;
// The snap length a capture in full announces: the largest record Wireshark accepts for USB
// link types (128 MiB), far above the link's 2 MiB chunks.
constexpr uint32_t kFullSnapLength = 128u * 1024 * 1024;
constexpr int32_t kStatusInProgress = -115;  // -EINPROGRESS, the status of every submit

// A write cursor over a fixed array that stores integers low byte first, whatever the host's own
// order: U32(0xa1b2c3d4) lays down d4 c3 b2 a1. It does not check the end of the array, so the
// fields written must add up to no more than the array's size, and the array must outlive the
// cursor.
class Bytes {
 public:
  template <size_t N>
  explicit Bytes(std::array<uint8_t, N>& out) : p_(out.data()) {}
  void U8(uint8_t v) { *p_++ = v; }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }

 private:
  uint8_t* p_;
};

}  // namespace

// The limit counts payload bytes only; the usbmon header is written in full even with a limit of
// 0.
UsbmonCapture::UsbmonCapture(uint32_t snapLength) : snapLength_(snapLength) {}

UsbmonCapture::~UsbmonCapture() {
  Close();
}

// Starts a fresh capture: an open file is closed first, and URB numbering and the record count
// start over. The `error` pointer may be null.
bool UsbmonCapture::Open(const std::filesystem::path& path, std::string* error) {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    if (error != nullptr)
      *error = "cannot create the capture file " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::array<uint8_t, 24> header{};
  Bytes b(header);
  b.U32(kPcapMagic);
  b.U16(kPcapVersionMajor);
  b.U16(kPcapVersionMinor);
  b.U32(0);  // time zone: UTC
  b.U32(0);  // timestamp accuracy
  // The announced length must cover the usbmon header as well as the payload limit. The sum is
  // made in 64 bits so that a limit near the 32-bit maximum cannot wrap to a small value before
  // the cap applies.
  const uint64_t snap =
      snapLength_ == kCaptureFullPayload
          ? kFullSnapLength
          : std::min<uint64_t>(kFullSnapLength, uint64_t{snapLength_} + kUsbmonHeaderBytes);
  b.U32(static_cast<uint32_t>(snap));
  b.U32(kPcapLinkTypeUsbLinuxMmapped);
  // This has to come before the header write, because Fail ignores a failure while the capture is
  // already marked unhealthy.
  healthy_ = true;
  error_.clear();
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) Fail();
  nextUrbId_ = 1;
  records_ = 0;
  if (!healthy_ && error != nullptr)
    *error = "cannot write the capture file " + path.string() + ": " + error_;
  return healthy_;
}

// Keeps the first failure only; later ones return early, so error_ still names the original cause.
// Callers hold mutex_. An errno of 0 means the stream gave no reason, hence the generic text.
void UsbmonCapture::Fail() {
  if (!healthy_) return;
  healthy_ = false;
  error_ = errno != 0 ? std::strerror(errno) : "the write was cut short";
}

// The result covers the whole capture, not just the closing: an earlier failed write also gives
// false. A second call finds no file and returns the same verdict.
bool UsbmonCapture::Close() {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return healthy_;
  // The last records are still in the stream's buffer: a full disk shows only here.
  errno = 0;
  if (std::fflush(file_) != 0) Fail();
  errno = 0;
  if (std::fclose(file_) != 0) Fail();
  // The stream is gone after fclose even when that reports an error, so the pointer is dropped in
  // both cases.
  file_ = nullptr;
  return healthy_;
}

std::string UsbmonCapture::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Hands the buffered records to the operating system so that another reader of the file can see
// them while the capture goes on.
void UsbmonCapture::Flush() {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  errno = 0;
  if (std::fflush(file_) != 0) Fail();
}

bool UsbmonCapture::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

uint64_t UsbmonCapture::RecordsWritten() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool UsbmonCapture::Healthy() const {
  std::lock_guard lock(mutex_);
  return healthy_;
}

// Writes a submit and a completion record with the same id, which is how a reader pairs them. One
// lock spans both, so records of transfers from other threads cannot fall between them. After a
// failure, further transfers are dropped.
void UsbmonCapture::Record(const CapturedTransfer& transfer) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr || !healthy_) return;
  const uint64_t id = nextUrbId_++;
  WriteRecord(transfer, id, /*submit=*/true);
  WriteRecord(transfer, id, /*submit=*/false);
}

// Needs mutex_ held and file_ open, as Record ensures.
void UsbmonCapture::WriteRecord(const CapturedTransfer& t, uint64_t urbId, bool submit) {
  // Bit 7 of a USB endpoint address gives the direction: 0x80 is IN on endpoint 0, 0x00 is OUT.
  const bool in = (t.Endpoint & 0x80) != 0;
  // Which bytes this record carries: OUT data on the submit, IN data on the completion.
  std::span<const uint8_t> payload;
  if (submit && !in)
    payload = t.OutData.first(std::min<size_t>(t.OutData.size(), t.RequestedLength));
  if (!submit && in) payload = t.InData.first(std::min<size_t>(t.InData.size(), t.Transferred));
  // With a limit of 32, a 100-byte payload keeps 32 bytes, while the record's original length
  // below still counts all 100.
  const uint32_t kept = static_cast<uint32_t>(std::min<size_t>(payload.size(), snapLength_));
  // The URB length: asked for on the submit, done on the completion.
  const uint32_t urbLength = submit ? t.RequestedLength : t.Transferred;
  char dataFlag = 0;  // 0: the data follow
  // A nonzero flag says that this half carries no data because of its direction: an IN submit has
  // none yet, an OUT completion has none left to show.
  if (submit && in) dataFlag = '<';
  if (!submit && !in) dataFlag = '>';
  const bool setupPresent = submit && t.Type == UsbTransferType::Control && t.Setup != nullptr;

  const int64_t us = submit ? t.SubmitUs : t.CompleteUs;
  // A time of 2,500,123 us becomes 2 s and 500,123 us. Times must not be negative, since both
  // parts are stored unsigned.
  const uint64_t seconds = static_cast<uint64_t>(us / 1'000'000);
  const uint32_t micros = static_cast<uint32_t>(us % 1'000'000);

  std::array<uint8_t, 16 + kUsbmonHeaderBytes> rec{};
  Bytes b(rec);
  // pcap record header
  b.U32(static_cast<uint32_t>(seconds));
  b.U32(micros);
  // Captured length first, original length second; a reader sees a cut record by their difference
  // and finds the next record by the first.
  b.U32(static_cast<uint32_t>(kUsbmonHeaderBytes + kept));
  b.U32(static_cast<uint32_t>(kUsbmonHeaderBytes + payload.size()));
  // usbmon header, host byte order (little-endian here)
  b.U64(urbId);
  b.U8(submit ? 'S' : 'C');
  b.U8(static_cast<uint8_t>(t.Type));
  b.U8(t.Endpoint);
  b.U8(t.Device.Device);
  b.U16(t.Device.Bus);
  b.U8(setupPresent ? 0 : '-');
  b.U8(static_cast<uint8_t>(dataFlag));
  b.U64(seconds);
  b.U32(micros);
  // The numeric value of the transfer's status goes into the file unchanged on a completion.
  b.U32(static_cast<uint32_t>(submit ? kStatusInProgress : static_cast<int32_t>(t.Status)));
  b.U32(urbLength);
  b.U32(kept);
  if (setupPresent) {
    b.U8(t.Setup->RequestType);
    b.U8(t.Setup->Request);
    b.U16(t.Setup->Value);
    b.U16(t.Setup->Index);
    b.U16(static_cast<uint16_t>(t.RequestedLength));
  } else {
    // The eight setup bytes are always present, so that later fields keep their offsets.
    b.U64(0);
  }
  b.U32(0);  // interval
  b.U32(0);  // start frame
  b.U32(0);  // transfer flags
  b.U32(0);  // ISO descriptors
  // Cleared so that Fail cannot report a stale error from some earlier call.
  errno = 0;
  bool ok = std::fwrite(rec.data(), 1, rec.size(), file_) == rec.size();
  if (ok && kept > 0) ok = std::fwrite(payload.data(), 1, kept, file_) == kept;
  if (!ok) Fail();
  ++records_;
}

namespace {

// A transfer that sent `data` (none for a status read) and ended with `result`.
CapturedTransfer SentTransfer(UsbAddress device, UsbTransferType type, uint8_t endpoint,
                              const ControlRequest* setup, std::span<const uint8_t> data,
                              int64_t submitUs, int64_t completeUs, const UsbResult& result) {
  // Only borrows `setup` and `data`: both must stay alive until the transfer has been recorded.
  CapturedTransfer t;
  t.Device = device;
  t.Type = type;
  t.Endpoint = endpoint;
  t.Setup = setup;
  t.RequestedLength = static_cast<uint32_t>(data.size());
  t.OutData = data;
  t.SubmitUs = submitUs;
  t.CompleteUs = completeUs;
  t.Status = result.Status;
  t.Transferred = static_cast<uint32_t>(result.Transferred);
  return t;
}

}  // namespace

CapturedTransfer CapturedTransfer::ControlOut(UsbAddress device, const ControlRequest& setup,
                                              std::span<const uint8_t> data, int64_t submitUs,
                                              int64_t completeUs, const UsbResult& result) {
  return SentTransfer(device, UsbTransferType::Control, 0x00, &setup, data, submitUs, completeUs,
                      result);
}

CapturedTransfer CapturedTransfer::StatusRead(UsbAddress device, const ControlRequest& setup,
                                              const uint8_t* answer, int64_t submitUs,
                                              int64_t completeUs, UsbStatus status) {
  CapturedTransfer t = SentTransfer(device, UsbTransferType::Control, 0x80, &setup, {}, submitUs,
                                    completeUs, UsbResult{status, answer != nullptr ? 1u : 0u});
  // The empty data above gave a length of 0, but a status read asks for one byte whether or not it
  // is answered.
  t.RequestedLength = 1;
  if (answer != nullptr) t.InData = std::span<const uint8_t>(answer, 1);
  return t;
}

CapturedTransfer CapturedTransfer::BulkOut(UsbAddress device, uint8_t endpoint,
                                           std::span<const uint8_t> data, int64_t submitUs,
                                           int64_t completeUs, const UsbResult& result) {
  return SentTransfer(device, UsbTransferType::Bulk, endpoint, nullptr, data, submitUs, completeUs,
                      result);
}

CapturingPort::CapturingPort(UsbPort& inner, Clock& clock, UsbmonCapture& capture)
    : ForwardingPort(inner), clock_(clock), capture_(capture) {}

UsbResult CapturingPort::ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                                    uint32_t timeoutMs) {
  // The clock is read just before and just after the inner call, so the two records span the time
  // that the transfer took.
  const int64_t submitUs = clock_.NowUs();
  const UsbResult result = Inner().ControlOut(request, data, timeoutMs);
  // With no device there was no URB, so nothing to record.
  if (result.Status == UsbStatus::NoDevice) return result;
  capture_.Record(CapturedTransfer::ControlOut(Inner().Address(), request, data, submitUs,
                                               clock_.NowUs(), result));
  return result;
}

UsbResult CapturingPort::ControlInByte(const ControlRequest& request, uint8_t& byte,
                                       uint32_t timeoutMs) {
  const int64_t submitUs = clock_.NowUs();
  const UsbResult result = Inner().ControlInByte(request, byte, timeoutMs);
  if (result.Status == UsbStatus::NoDevice) return result;
  // Unless exactly one byte arrived, `byte` may hold no answer, so the completion is recorded
  // without data.
  const bool answered = result.Completed() && result.Transferred == 1;
  capture_.Record(CapturedTransfer::StatusRead(Inner().Address(), request,
                                               answered ? &byte : nullptr, submitUs, clock_.NowUs(),
                                               result.Status));
  return result;
}

UsbResult CapturingPort::BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) {
  const int64_t submitUs = clock_.NowUs();
  const UsbResult result = Inner().BulkOut(data, timeoutMs);
  if (result.Status == UsbStatus::NoDevice) return result;
  // The submit carries the data offered, up to the limit, and the completion the count taken, so a
  // chunk cut short shows as a smaller length there.
  capture_.Record(CapturedTransfer::BulkOut(Inner().Address(), Inner().BulkOutEndpoint(), data,
                                            submitUs, clock_.NowUs(), result));
  return result;
}

}  // namespace halvex
