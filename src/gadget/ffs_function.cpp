// SPDX-License-Identifier: Apache-2.0
#include "gadget/ffs_function.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace halvex {
namespace {

void OnAlarm(int) {}

// Arms SIGALRM for `ms` so that a data stage stuck in the kernel returns with EINTR (FunctionFS
// waits interruptibly and dequeues the request then). The program is single-threaded where it
// uses ep0, so the signal reaches the waiting thread.
class Watchdog {
 public:
  explicit Watchdog(uint32_t ms) {
    struct sigaction sa {};
    sa.sa_handler = OnAlarm;  // no SA_RESTART: the blocked call must return
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    setitimer(ITIMER_REAL, &t, nullptr);
  }
  ~Watchdog() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

bool IsFunctionFsMount(const std::filesystem::path& dir) {
  std::ifstream mounts("/proc/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream words(line);
    std::string device, where, type;
    words >> device >> where >> type;
    if (type == "functionfs" && where == dir.string()) return true;
  }
  return false;
}

long IoSetup(unsigned n, aio_context_t* ctx) {
  return syscall(__NR_io_setup, n, ctx);
}
long IoDestroy(aio_context_t ctx) {
  return syscall(__NR_io_destroy, ctx);
}
long IoSubmit(aio_context_t ctx, long n, iocb** cbs) {
  return syscall(__NR_io_submit, ctx, n, cbs);
}
long IoCancel(aio_context_t ctx, iocb* cb, io_event* ev) {
  return syscall(__NR_io_cancel, ctx, cb, ev);
}
long IoGetEvents(aio_context_t ctx, long minN, long maxN, io_event* evs, timespec* t) {
  return syscall(__NR_io_getevents, ctx, minN, maxN, evs, t);
}

}  // namespace

FfsFunction::~FfsFunction() {
  Close();
}

bool FfsFunction::Mount(const std::string& deviceName, const std::filesystem::path& dir,
                        std::string* error) {
  mountDir_ = dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (IsFunctionFsMount(dir)) return true;
  if (::mount(deviceName.c_str(), dir.c_str(), "functionfs", 0, nullptr) != 0) {
    *error = "cannot mount FunctionFS '" + deviceName + "' on " + dir.string() + ": " +
             std::strerror(errno);
    return false;
  }
  mounted_ = true;
  return true;
}

bool FfsFunction::OpenEp0(std::span<const uint8_t> descriptors, std::span<const uint8_t> strings,
                          std::string* error) {
  const std::filesystem::path ep0 = mountDir_ / "ep0";
  // Non-blocking: reading events when none is waiting returns EAGAIN instead of waiting.
  ep0_ = ::open(ep0.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (ep0_ < 0) {
    *error = "cannot open " + ep0.string() + ": " + std::strerror(errno);
    return false;
  }
  if (::write(ep0_, descriptors.data(), descriptors.size()) !=
      static_cast<ssize_t>(descriptors.size())) {
    *error = std::string("FunctionFS refused the descriptors: ") + std::strerror(errno);
    return false;
  }
  if (::write(ep0_, strings.data(), strings.size()) != static_cast<ssize_t>(strings.size())) {
    *error = std::string("FunctionFS refused the strings: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int FfsFunction::ReadEvents(std::vector<usb_functionfs_event>& events) {
  events.resize(8);
  const ssize_t n = ::read(ep0_, events.data(), events.size() * sizeof(usb_functionfs_event));
  if (n < 0) {
    events.clear();
    // EIDRM: a setup request was overtaken by the next one; the next read gives the events.
    return (errno == EAGAIN || errno == EINTR || errno == EIDRM) ? 0 : -1;
  }
  events.resize(static_cast<size_t>(n) / sizeof(usb_functionfs_event));
  return static_cast<int>(events.size());
}

ssize_t FfsFunction::ReadSetupData(std::span<uint8_t> data, uint32_t watchdogMs) {
  Watchdog dog(watchdogMs);
  const ssize_t n = ::read(ep0_, data.data(), data.size());
  return n < 0 ? -errno : n;
}

ssize_t FfsFunction::WriteSetupData(std::span<const uint8_t> data, uint32_t watchdogMs) {
  Watchdog dog(watchdogMs);
  const ssize_t n = ::write(ep0_, data.data(), data.size());
  return n < 0 ? -errno : n;
}

void FfsFunction::StallSetup(bool deviceToHost) {
  // FunctionFS stalls when the data stage is driven the wrong way: a read for an IN request, a
  // write for an OUT one. Neither queues a transfer, so neither blocks.
  uint8_t none = 0;
  ssize_t ignored = deviceToHost ? ::read(ep0_, &none, 0) : ::write(ep0_, &none, 0);
  (void)ignored;
}

void FfsFunction::AckSetup(bool deviceToHost, uint32_t watchdogMs) {
  Watchdog dog(watchdogMs);
  uint8_t none = 0;
  ssize_t ignored = deviceToHost ? ::write(ep0_, &none, 0) : ::read(ep0_, &none, 0);
  (void)ignored;
}

bool FfsFunction::OpenBulk(std::string* error) {
  if (bulk_ >= 0) return true;
  const std::filesystem::path ep1 = mountDir_ / "ep1";
  // Non-blocking: a read submitted while the host has not configured the function fails with
  // EAGAIN instead of waiting for it.
  bulk_ = ::open(ep1.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (bulk_ < 0) {
    *error = "cannot open " + ep1.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FfsFunction::HaltBulk() {
  // A write on an OUT endpoint is FunctionFS's way to set its halt; it answers EBADMSG when
  // the halt is set.
  uint8_t none = 0;
  return ::write(bulk_, &none, 0) < 0 && errno == EBADMSG;
}

bool FfsFunction::ClearBulkHalt() {
  return ::ioctl(bulk_, FUNCTIONFS_CLEAR_HALT) == 0;
}

void FfsFunction::Close() {
  if (bulk_ >= 0) ::close(bulk_);
  if (ep0_ >= 0) ::close(ep0_);
  bulk_ = ep0_ = -1;
  if (mounted_) ::umount2(mountDir_.c_str(), 0);
  mounted_ = false;
}

struct BulkReader::Slot {
  iocb cb{};
  std::vector<uint8_t> buffer;
  bool busy = false;
  bool done = false;
  long result = 0;
  uint64_t seq = 0;
  uint64_t tag = 0;
  size_t bytes = 0;
};

BulkReader::BulkReader(size_t depth, size_t readSize) : readSize_(readSize) {
  for (size_t i = 0; i < depth; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->buffer.resize(readSize);
  }
}

BulkReader::~BulkReader() {
  if (ctx_ != 0) {
    CancelAll();
    IoDestroy(ctx_);
  }
  if (eventFd_ >= 0) ::close(eventFd_);
}

bool BulkReader::Start(int bulkFd, std::string* error) {
  fd_ = bulkFd;
  if (ctx_ != 0) return true;
  eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  aio_context_t ctx = 0;
  if (eventFd_ < 0 || IoSetup(static_cast<unsigned>(slots_.size()), &ctx) != 0) {
    *error = std::string("cannot set up asynchronous reads: ") + std::strerror(errno);
    return false;
  }
  ctx_ = ctx;
  return true;
}

bool BulkReader::Submit(size_t bytes, int* error) {
  *error = 0;
  Slot* free = nullptr;
  for (auto& s : slots_) {
    if (!s->busy) {
      free = s.get();
      break;
    }
  }
  if (free == nullptr || bytes == 0 || bytes > readSize_) return false;
  free->cb = iocb{};
  free->cb.aio_data = reinterpret_cast<uint64_t>(free);
  free->cb.aio_lio_opcode = IOCB_CMD_PREAD;
  free->cb.aio_fildes = static_cast<uint32_t>(fd_);
  free->cb.aio_buf = reinterpret_cast<uint64_t>(free->buffer.data());
  free->cb.aio_nbytes = bytes;
  free->cb.aio_flags = IOCB_FLAG_RESFD;
  free->cb.aio_resfd = static_cast<uint32_t>(eventFd_);
  iocb* list[1] = {&free->cb};
  if (IoSubmit(ctx_, 1, list) != 1) {
    *error = errno;
    return false;
  }
  free->busy = true;
  free->done = false;
  free->seq = nextSeq_++;
  free->tag = tag_;
  free->bytes = bytes;
  ++outstanding_;
  queuedBytes_ += bytes;
  return true;
}

void BulkReader::Reap(long minEvents, long timeoutMs,
                      const std::function<void(std::span<const uint8_t>, long, uint64_t)>* sink) {
  uint64_t counter = 0;
  ssize_t ignored = ::read(eventFd_, &counter, sizeof counter);
  (void)ignored;
  std::vector<io_event> events(slots_.size());
  timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000};
  const long n =
      IoGetEvents(ctx_, minEvents, static_cast<long>(events.size()), events.data(), &limit);
  for (long i = 0; i < n; ++i) {
    Slot* s = reinterpret_cast<Slot*>(events[i].data);
    s->done = true;
    s->result = static_cast<long>(events[i].res);
  }
  // Reads on one endpoint complete in the order they were queued; deliver them so regardless.
  for (bool progress = true; progress;) {
    progress = false;
    for (auto& s : slots_) {
      if (!s->busy || !s->done) continue;
      if (s->seq < nextDeliver_ || sink == nullptr) {
        // Abandoned by CancelAll, or being cancelled now: drop.
      } else if (s->seq == nextDeliver_) {
        const size_t got = s->result > 0 ? static_cast<size_t>(s->result) : 0;
        (*sink)(std::span<const uint8_t>(s->buffer.data(), got), s->result, s->tag);
        ++nextDeliver_;
      } else {
        continue;
      }
      s->busy = false;
      --outstanding_;
      queuedBytes_ -= s->bytes;
      progress = true;
    }
  }
}

void BulkReader::Collect(
    const std::function<void(std::span<const uint8_t>, long, uint64_t)>& sink) {
  if (ctx_ == 0) return;
  Reap(0, 0, &sink);
}

void BulkReader::CollectWaiting(
    long timeoutMs, const std::function<void(std::span<const uint8_t>, long, uint64_t)>& sink) {
  if (ctx_ == 0 || outstanding_ == 0) return;
  Reap(1, timeoutMs, &sink);
}

void BulkReader::CancelAll() {
  if (ctx_ == 0 || outstanding_ == 0) return;
  for (auto& s : slots_) {
    if (s->busy && !s->done) {
      io_event ev{};
      IoCancel(ctx_, &s->cb, &ev);  // completes through the event ring (EINPROGRESS)
    }
  }
  nextDeliver_ = nextSeq_;
  // A cancelled read completes within a millisecond; the bound keeps a misbehaving endpoint
  // from holding the firmware up. A read that still completes later is dropped then.
  for (int round = 0; round < 20 && outstanding_ > 0; ++round) Reap(1, 50, nullptr);
}

}  // namespace halvex
