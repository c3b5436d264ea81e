// SPDX-License-Identifier: Apache-2.0
// halvex-gadget-probe: proves the USB path to the gadget with plain libusb calls shaped like the
// link's (2 MiB chunks, the link's time limits), below the link itself:
//   --mode echo            against the echo firmware: command requests of 2, 3 and 6 bytes and
//                          their status reads, then bands of bulk data checked byte for byte by
//                          the firmware, and the throughput.
//   --mode printer         against the model firmware: a one-band job, with the status answers
//                          and their timing windows (0x50 150 ms after the pass command, 0x55
//                          within 51 reads).
//   --mode printer-faults  the same against a gadget started with
//                          --faults ctrl-timeout@4,status-fail@2,bulk-fail@2,bulk-timeout@3:
//                          each fault shows to the host as documented in model_firmware.h and
//                          the 0x05 resend gets through.
// Prints one HX-PROBE line and exits 0 when everything was as expected.

#include <libusb.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gadget/echo_firmware.h"
#include "link/protocol.h"
#include "usb/device_table.h"

namespace {

using Clock = std::chrono::steady_clock;

using halvex::kBulkChunkTimeoutMs;
using halvex::kCommandTimeoutMs;
using halvex::kFrameStart;
using halvex::kStatusTimeoutMs;
namespace op = halvex::op;

constexpr size_t kChunkBytes = halvex::kBulkChunkBytes;

struct Found {
  libusb_device_handle* Handle = nullptr;
  uint8_t Interface = 0;
  uint8_t Endpoint = 0;
  int Speed = LIBUSB_SPEED_UNKNOWN;
};

// The first device of the vendor with a vendor-specific interface that has a bulk OUT endpoint.
std::optional<Found> FindGadget(libusb_context* ctx) {
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  std::optional<Found> result;
  for (ssize_t i = 0; i < n && !result; ++i) {
    libusb_device_descriptor dd{};
    if (libusb_get_device_descriptor(list[i], &dd) != 0 || dd.idVendor != halvex::kPrinterVendorId)
      continue;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(list[i], &config) != 0) continue;
    for (int f = 0; f < config->bNumInterfaces && !result; ++f) {
      for (int a = 0; a < config->interface[f].num_altsetting && !result; ++a) {
        const libusb_interface_descriptor& id = config->interface[f].altsetting[a];
        if (id.bInterfaceClass != halvex::kPrinterInterfaceClass) continue;
        for (int e = 0; e < id.bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& ed = id.endpoint[e];
          if ((ed.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK &&
              (ed.bEndpointAddress & 0x80) == 0) {
            Found found;
            found.Interface = id.bInterfaceNumber;
            found.Endpoint = ed.bEndpointAddress;
            found.Speed = libusb_get_device_speed(list[i]);
            if (libusb_open(list[i], &found.Handle) == 0) result = found;
            break;
          }
        }
      }
    }
    libusb_free_config_descriptor(config);
  }
  libusb_free_device_list(list, 1);
  return result;
}

const char* SpeedName(int speed) {
  switch (speed) {
    case LIBUSB_SPEED_FULL:
      return "full";
    case LIBUSB_SPEED_HIGH:
      return "high";
    case LIBUSB_SPEED_SUPER:
      return "super";
    case LIBUSB_SPEED_SUPER_PLUS:
      return "super-plus";
    default:
      return "unknown";
  }
}

bool SendCommand(libusb_device_handle* h, std::vector<uint8_t> frame) {
  return libusb_control_transfer(h, halvex::kCommandRequestType, halvex::kCommandRequest, 0, 0,
                                 frame.data(), static_cast<uint16_t>(frame.size()),
                                 kCommandTimeoutMs) == static_cast<int>(frame.size());
}

std::optional<uint8_t> ReadStatus(libusb_device_handle* h) {
  uint8_t b = 0;
  if (libusb_control_transfer(h, halvex::kStatusRequestType, halvex::kStatusRequest, 0, 0, &b, 1,
                              kStatusTimeoutMs) != 1)
    return {};
  return b;
}

int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The model firmware's job, step by step, as the link would drive it.
class PrinterScenario {
 public:
  PrinterScenario(libusb_device_handle* h, uint8_t endpoint) : h_(h), endpoint_(endpoint) {}

  // A command; `want` is the libusb result expected (0 for success). Returns its time in ms.
  int64_t Command(std::vector<uint8_t> frame, int want = 0) {
    const auto t0 = Clock::now();
    int rc = libusb_control_transfer(h_, halvex::kCommandRequestType, halvex::kCommandRequest, 0, 0,
                                     frame.data(), static_cast<uint16_t>(frame.size()),
                                     kCommandTimeoutMs);
    if (rc == static_cast<int>(frame.size())) rc = 0;
    const int64_t ms = MsSince(t0);
    if (rc != want) Fail("command %02x: %s, expected %s", frame[1], Name(rc), Name(want));
    SleepMs(halvex::kCommandHoldMs);  // the link's hold after every command
    return ms;
  }
  // One status read after the link's 50 ms; `want` is the libusb result expected.
  std::optional<uint8_t> Status(int want = 0) {
    SleepMs(halvex::kStatusPauseMs);
    uint8_t b = 0;
    int rc = libusb_control_transfer(h_, halvex::kStatusRequestType, halvex::kStatusRequest, 0, 0,
                                     &b, 1, kStatusTimeoutMs);
    if (rc == 1) rc = 0;
    if (rc != want) Fail("status read: %s, expected %s", Name(rc), Name(want));
    if (rc != 0) return std::nullopt;
    return b;
  }
  // Polls until `answer`, every `intervalMs`; returns the reads it took.
  int WaitFor(uint8_t answer, int intervalMs, int maxReads) {
    for (int reads = 1; reads <= maxReads; ++reads) {
      if (Status() == answer) return reads;
      SleepMs(intervalMs);
    }
    Fail("no 0x%02x within %d reads", answer, maxReads);
    return maxReads;
  }
  // One chunk of the band at `offset`; `want` as above. Returns its time in ms.
  int64_t Chunk(size_t offset, size_t bytes, int want = 0) {
    if (band_.empty()) {
      band_.resize(kBandBytes);
      halvex::FillEchoPattern(band_, 0);
    }
    int moved = 0;
    const auto t0 = Clock::now();
    int rc = libusb_bulk_transfer(h_, endpoint_, band_.data() + offset, static_cast<int>(bytes),
                                  &moved, kBulkChunkTimeoutMs);
    const int64_t ms = MsSince(t0);
    if (rc == 0 && static_cast<size_t>(moved) != bytes) rc = LIBUSB_ERROR_OTHER;
    if (rc != want) Fail("chunk at %zu: %s, expected %s", offset, Name(rc), Name(want));
    return ms;
  }
  void Band() {
    Chunk(0, kChunkBytes);
    Chunk(kChunkBytes, kBandBytes - kChunkBytes);
  }
  // 0x35 and its homing, the column count, 0x05.
  void SetUp() {
    Command({kFrameStart, op::BeginJob});
    WaitFor(op::BeginJob, 300, 40);
    Command({kFrameStart, op::SetColumnCount, 0x10, 0x27, 0x00,
             0x00});  // 10,000 columns: 3,600,000 bytes
    Command({kFrameStart, op::PrepareData});
    WaitFor(op::PrepareData, 300, 40);
  }
  // The pass: its answer one read later (150 ms after the command), then ready within 51
  // reads, and not before the band can have been printed.
  void Pass(int64_t printMs) {
    const auto t0 = Clock::now();
    Command({kFrameStart, op::PassOneWay});
    const std::optional<uint8_t> answer = Status();
    if (answer != halvex::kPassAccepted)
      Fail("pass command answered %d, not 0x50", answer ? *answer : -1);
    readyReads_ = WaitFor(halvex::kPrinterReady, 1, 51);
    readyMs_ = MsSince(t0);
    if (readyMs_ < printMs) {
      Fail("ready %lld ms after the pass command: the band was not printed",
           static_cast<long long>(readyMs_));
    }
  }

  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "halvex-gadget-probe: %s\n", text);
    ok_ = false;
  }
  bool Ok() const { return ok_; }
  int ReadyReads() const { return readyReads_; }
  int64_t ReadyMs() const { return readyMs_; }

 private:
  static constexpr size_t kBandBytes = 3'600'000;
  static const char* Name(int rc) { return rc == 0 ? "ok" : libusb_error_name(rc); }

  libusb_device_handle* h_;
  uint8_t endpoint_;
  std::vector<uint8_t> band_;
  bool ok_ = true;
  int readyReads_ = 0;
  int64_t readyMs_ = 0;
};

bool RunPrinter(libusb_device_handle* h, uint8_t endpoint, const char* speed, bool faults,
                int64_t printMs) {
  PrinterScenario job(h, endpoint);
  std::string figures;
  if (!faults) {
    job.SetUp();
    job.Band();
    job.Pass(printMs);
    job.Command({kFrameStart, op::EndJob});
    figures = "ready_reads=" + std::to_string(job.ReadyReads()) +
              " ready_ms=" + std::to_string(job.ReadyMs());
  } else {
    // Status read 2 is refused; command 4 times out; bulk chunk 2 fails at once and chunk 3
    // times out, each followed by the link's 0x05 before the band goes again from byte 0.
    job.Command({kFrameStart, op::BeginJob});
    job.Status();
    job.Status(LIBUSB_ERROR_PIPE);
    job.WaitFor(op::BeginJob, 300, 40);
    job.Command({kFrameStart, op::SetColumnCount, 0x10, 0x27, 0x00, 0x00});
    job.Command({kFrameStart, op::PrepareData});
    job.WaitFor(op::PrepareData, 300, 40);
    const int64_t ctrlMs = job.Command({kFrameStart, op::SetImageMode, 0x07}, LIBUSB_ERROR_TIMEOUT);
    job.Chunk(0, kChunkBytes);
    const int64_t failMs = job.Chunk(kChunkBytes, 3'600'000 - kChunkBytes, LIBUSB_ERROR_PIPE);
    job.Command({kFrameStart, op::PrepareData});
    job.WaitFor(op::PrepareData, 300, 40);
    const int64_t timeoutMs = job.Chunk(0, kChunkBytes, LIBUSB_ERROR_TIMEOUT);
    job.Command({kFrameStart, op::PrepareData});
    job.WaitFor(op::PrepareData, 300, 40);
    job.Band();
    job.Pass(printMs);
    job.Command({kFrameStart, op::EndJob});
    if (failMs > 500)
      job.Fail("bulk-fail took %lld ms, not at once", static_cast<long long>(failMs));
    if (ctrlMs < 1400 || timeoutMs < 1400) job.Fail("a timeout came early");
    figures = "ctrl_timeout_ms=" + std::to_string(ctrlMs) +
              " bulk_fail_ms=" + std::to_string(failMs) +
              " bulk_timeout_ms=" + std::to_string(timeoutMs) +
              " ready_reads=" + std::to_string(job.ReadyReads()) +
              " ready_ms=" + std::to_string(job.ReadyMs());
  }
  std::printf("HX-PROBE mode=%s speed=%s endpoint=0x%02x %s result=%s\n",
              faults ? "printer-faults" : "printer", speed, endpoint, figures.c_str(),
              job.Ok() ? "ok" : "FAILED");
  return job.Ok();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"libusb probe of the gadget's echo firmware", "halvex-gadget-probe"};
  int rounds = 30;
  int bands = 12;
  size_t bandBytes = 3'600'000;  // a 10,000-column band: one full chunk and a short one
  std::string expectSpeed;
  std::string mode = "echo";
  int64_t printMs = 1000;
  app.add_option("--mode", mode, "echo, printer or printer-faults")
      ->check(CLI::IsMember({"echo", "printer", "printer-faults"}))
      ->capture_default_str();
  app.add_option("--print-ms", printMs,
                 "printer modes: the least time from the pass command to ready (the gadget's "
                 "print time, less the reads' own time)")
      ->capture_default_str();
  app.add_option("--rounds", rounds, "Command round trips per frame length")->capture_default_str();
  app.add_option("--bands", bands, "Bands of bulk data")->capture_default_str();
  app.add_option("--band-bytes", bandBytes, "Bytes per band")
      ->check(CLI::Range(size_t{1}, size_t{0xFFFFFFFF}))
      ->capture_default_str();
  app.add_option("--expect-speed", expectSpeed, "Fail unless the link runs at this speed")
      ->check(CLI::IsMember({"high", "super"}));
  CLI11_PARSE(app, argc, argv);

  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) {
    std::fprintf(stderr, "halvex-gadget-probe: libusb_init failed\n");
    return 1;
  }
  std::optional<Found> found;
  for (int i = 0; i < 100 && !found; ++i) {
    found = FindGadget(ctx);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!found) {
    std::fprintf(stderr, "halvex-gadget-probe: no gadget found\n");
    return 1;
  }
  libusb_device_handle* h = found->Handle;
  if (libusb_claim_interface(h, found->Interface) != 0) {
    std::fprintf(stderr, "halvex-gadget-probe: cannot claim interface %u\n", found->Interface);
    return 1;
  }
  bool ok = true;
  const char* speed = SpeedName(found->Speed);
  if (!expectSpeed.empty() && expectSpeed != speed) {
    std::fprintf(stderr, "halvex-gadget-probe: link runs at %s speed, not %s\n", speed,
                 expectSpeed.c_str());
    ok = false;
  }

  if (ok && mode != "echo") {
    ok = RunPrinter(h, found->Endpoint, speed, mode == "printer-faults", printMs);
    libusb_release_interface(h, found->Interface);
    libusb_close(h);
    libusb_exit(ctx);
    return ok ? 0 : 1;
  }

  // Command round trips: the status answers the sum of the frame's bytes.
  int64_t ctrlUs = 0;
  int ctrlDone = 0;
  for (int r = 0; r < rounds && ok; ++r) {
    for (size_t length : {size_t{2}, size_t{3}, size_t{6}}) {
      std::vector<uint8_t> frame = {kFrameStart, static_cast<uint8_t>(0x10 + r)};
      for (size_t i = 2; i < length; ++i) frame.push_back(static_cast<uint8_t>(r * 7 + i));
      uint8_t sum = 0;
      for (uint8_t b : frame) sum = static_cast<uint8_t>(sum + b);
      const auto t0 = Clock::now();
      const bool sent = SendCommand(h, frame);
      const std::optional<uint8_t> status = ReadStatus(h);
      ctrlUs += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
      ++ctrlDone;
      if (!sent || status != sum) {
        std::fprintf(stderr, "halvex-gadget-probe: %zu-byte command: sent=%d status=%d want %d\n",
                     length, sent, status ? *status : -1, sum);
        ok = false;
        break;
      }
    }
  }

  // Bands: announced by 0xE0, sent in 2 MiB chunks, then checked by the firmware.
  std::vector<uint8_t> band(bandBytes);
  halvex::FillEchoPattern(band, 0);
  int64_t bulkUs = 0;
  uint64_t bulkBytes = 0;
  for (int b = 0; b < bands && ok; ++b) {
    const uint32_t n = static_cast<uint32_t>(bandBytes);
    ok = SendCommand(h, {kFrameStart, halvex::kEchoExpectOpcode, static_cast<uint8_t>(n),
                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 24)});
    for (size_t offset = 0; ok && offset < bandBytes;) {
      const size_t chunk = std::min(kChunkBytes, bandBytes - offset);
      int moved = 0;
      const auto t0 = Clock::now();
      const int rc = libusb_bulk_transfer(h, found->Endpoint, band.data() + offset,
                                          static_cast<int>(chunk), &moved, kBulkChunkTimeoutMs);
      bulkUs += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
      bulkBytes += static_cast<uint64_t>(moved);
      if (rc != 0 || static_cast<size_t>(moved) != chunk) {
        std::fprintf(stderr, "halvex-gadget-probe: band %d chunk at %zu: %s, %d of %zu bytes\n", b,
                     offset, libusb_error_name(rc), moved, chunk);
        ok = false;
      }
      offset += chunk;
    }
    std::optional<uint8_t> status;
    for (int poll = 0; ok && poll < 100; ++poll) {
      status = ReadStatus(h);
      if (status != halvex::kEchoBusy) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ok && status != halvex::kEchoIntact) {
      std::fprintf(stderr, "halvex-gadget-probe: band %d: status %d after the data\n", b,
                   status ? *status : -1);
      ok = false;
    }
  }

  const double mbPerS = bulkUs > 0 ? static_cast<double>(bulkBytes) / bulkUs : 0.0;
  std::printf(
      "HX-PROBE speed=%s endpoint=0x%02x ctrl_round_trips=%d ctrl_avg_us=%lld bulk_bytes=%llu "
      "bulk_mb_s=%.1f result=%s\n",
      speed, found->Endpoint, ctrlDone, static_cast<long long>(ctrlDone ? ctrlUs / ctrlDone : 0),
      static_cast<unsigned long long>(bulkBytes), mbPerS, ok ? "ok" : "FAILED");
  libusb_release_interface(h, found->Interface);
  libusb_close(h);
  libusb_exit(ctx);
  return ok ? 0 : 1;
}
