// SPDX-License-Identifier: Apache-2.0
#pragma once
// One FunctionFS function seen from user space: the mount, ep0 (descriptors, events, the data
// stage of each setup request) and the bulk OUT endpoint file with queued asynchronous reads.
// Every call returns within a bounded time: ep0 is only read once poll() says so, a data stage
// runs under a watchdog, and bulk reads are asynchronous (Linux AIO, completing into an eventfd).

#include <linux/usb/functionfs.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace halvex {

class FfsFunction {
 public:
  FfsFunction() = default;
  FfsFunction(const FfsFunction&) = delete;
  FfsFunction& operator=(const FfsFunction&) = delete;
  ~FfsFunction();

  // Mounts FunctionFS instance `deviceName` on `dir` (made if missing), unless it is mounted
  // there already.
  bool Mount(const std::string& deviceName, const std::filesystem::path& dir, std::string* error);
  // Opens ep0 and writes the descriptors and strings; after this the function may be bound.
  bool OpenEp0(std::span<const uint8_t> descriptors, std::span<const uint8_t> strings,
               std::string* error);
  int Ep0Fd() const { return ep0_; }

  // Reads the events that are waiting (call when poll() reports ep0 readable). Returns how many
  // were read, 0 when none was there, -1 on an error other than "try again".
  int ReadEvents(std::vector<usb_functionfs_event>& events);

  // Data stages of the setup request just read. Each returns the bytes moved or a negative
  // errno; a stage that does not complete within `watchdogMs` is given up (-EINTR).
  ssize_t ReadSetupData(std::span<uint8_t> data, uint32_t watchdogMs);
  ssize_t WriteSetupData(std::span<const uint8_t> data, uint32_t watchdogMs);
  // Refuses the setup request just read (a STALL handshake); never blocks.
  void StallSetup(bool deviceToHost);
  // Status stage of a request without data stage.
  void AckSetup(bool deviceToHost, uint32_t watchdogMs);

  // The bulk OUT endpoint file (ep1, the one endpoint of the descriptors).
  bool OpenBulk(std::string* error);
  int BulkFd() const { return bulk_; }
  // Halts the bulk endpoint: the host's transfer fails at once with a STALL.
  bool HaltBulk();
  bool ClearBulkHalt();

  // Closes the endpoint files (FunctionFS then unbinds the gadget) and unmounts.
  void Close();

 private:
  std::filesystem::path mountDir_;
  bool mounted_ = false;
  int ep0_ = -1;
  int bulk_ = -1;
};

// Asynchronous reads on the bulk endpoint, in submission order, into buffers of its own.
class BulkReader {
 public:
  BulkReader(size_t depth, size_t readSize);
  BulkReader(const BulkReader&) = delete;
  BulkReader& operator=(const BulkReader&) = delete;
  ~BulkReader();

  bool Start(int bulkFd, std::string* error);
  // An fd that becomes readable when a read has completed.
  int EventFd() const { return eventFd_; }
  size_t Outstanding() const { return outstanding_; }
  size_t Depth() const { return slots_.size(); }
  size_t ReadSize() const { return readSize_; }
  // Bytes asked for by the reads still outstanding.
  uint64_t QueuedBytes() const { return queuedBytes_; }

  // Queues one read of `bytes` (at most ReadSize()). False when no slot is free or the kernel
  // refused it (`error` set then; EAGAIN means the endpoint is not enabled yet).
  bool Submit(size_t bytes, int* error);
  // Hands every completed read, oldest first, to `sink` (its data, and its result: the byte
  // count or a negative errno). `tag` is the value given at Submit time (see SetTag).
  void Collect(
      const std::function<void(std::span<const uint8_t> data, long result, uint64_t tag)>& sink);
  // The same, but waits up to `timeoutMs` for at least one read to complete.
  void CollectWaiting(
      long timeoutMs,
      const std::function<void(std::span<const uint8_t> data, long result, uint64_t tag)>& sink);
  // Tag stored with the reads submitted from now on (the firmware's band epoch).
  void SetTag(uint64_t tag) { tag_ = tag; }
  // Cancels every outstanding read and waits (bounded) for their completions; their data are
  // dropped.
  void CancelAll();

 private:
  struct Slot;
  void Reap(long minEvents, long timeoutMs,
            const std::function<void(std::span<const uint8_t>, long, uint64_t)>* sink);

  size_t readSize_;
  std::vector<std::unique_ptr<Slot>> slots_;
  uint64_t ctx_ = 0;  // aio_context_t
  int fd_ = -1;
  int eventFd_ = -1;
  size_t outstanding_ = 0;
  uint64_t queuedBytes_ = 0;
  uint64_t nextSeq_ = 0;
  uint64_t nextDeliver_ = 0;
  uint64_t tag_ = 0;
};

}  // namespace halvex
