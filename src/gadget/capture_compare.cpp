// SPDX-License-Identifier: Apache-2.0
#include "gadget/capture_compare.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/firmware_model.h"

namespace halvex {
namespace {

// Turns a USB capture or a text summary into one list of events, writes that list as text, and
// finds the first difference between two lists. ReadWireSummary picks the format from the start of
// the file. In a capture, a submission waits in a map under its id until the completion brings the
// status and the length taken, so events stand in order of completion. Bulk completions with no
// command between them grow a single event.
constexpr uint32_t kPcapMagic = 0xa1b2c3d4;
constexpr uint32_t kLinkTypeUsbLinuxMmapped = 220;
constexpr size_t kUsbmonHeader = 64;
constexpr uint8_t kTransferControl = 2;
constexpr uint8_t kTransferBulk = 3;

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Le64(const uint8_t* p) {
  return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", text.empty() ? "" : " ", v);
    text += b;
  }
  return text;
}

std::string Describe(const WireEvent& e) {
  std::ostringstream text;
  if (e.What == WireEvent::Kind::Command) {
    text << "command " << Hex(e.Frame) << " (status " << e.Status << ")";
  } else {
    char digest[20];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(e.Digest));
    text << "bulk data of " << e.Bytes << " bytes, digest " << digest;
    if (e.FailedChunks > 0) text << ", " << e.FailedChunks << " failed transfers";
  }
  return text.str();
}

// What a submission leaves for its completion: the payload is taken from the first record, the
// status and the length from the second.
struct Pending {
  bool Command = false;
  int64_t SubmitUs = 0;
  std::vector<uint8_t> Data;
};

// First line of a summary, compared whole. A file that starts differently is read as a pcap
// capture instead.
constexpr const char* kSummaryMagic = "halvex-wire 1";

// Expects the stream at its start, with the first line already checked by the caller. That line is
// skipped here, which is why the line numbers in errors begin at 2.
std::optional<WireSummary> ParseSummaryText(std::istream& in, const std::string& name,
                                            std::string* error) {
  WireSummary summary;
  std::string line;
  std::getline(in, line);
  for (uint64_t n = 2; std::getline(in, line); ++n) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    bool ok = true;
    if (tag == "status-reads") {
      ok = static_cast<bool>(words >> summary.StatusReads);
    } else if (tag == "C") {
      WireEvent e;
      std::string hex;
      // Two digits make a byte, so an odd count is refused; "0A1F" becomes the bytes 10 and 31.
      ok = static_cast<bool>(words >> hex >> e.Status) && hex.size() % 2 == 0;
      for (size_t i = 0; ok && i < hex.size(); i += 2) {
        e.Frame.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      }
      summary.Events.push_back(std::move(e));
      ++summary.Commands;
    } else if (tag == "B") {
      WireEvent e;
      e.What = WireEvent::Kind::BulkRun;
      std::string digest;
      ok = static_cast<bool>(words >> e.Bytes >> digest >> e.FailedChunks) && digest.size() == 16;
      if (ok) e.Digest = std::stoull(digest, nullptr, 16);
      // The text holds no totals for commands or bulk bytes; they are summed again from the
      // events.
      summary.BulkBytes += e.Bytes;
      summary.Events.push_back(std::move(e));
    } else {
      // An empty line is let through; an unknown tag ends the read with an error.
      ok = line.empty();
    }
    if (!ok) {
      *error = name + ": line " + std::to_string(n) + " is not a summary line";
      return std::nullopt;
    }
  }
  return summary;
}

}  // namespace

std::string WriteWireSummary(const WireSummary& summary) {
  std::ostringstream out;
  out << kSummaryMagic << "\nstatus-reads " << summary.StatusReads << "\n";
  char hex[20];
  for (const WireEvent& e : summary.Events) {
    if (e.What == WireEvent::Kind::Command) {
      out << "C ";
      for (uint8_t b : e.Frame) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        out << hex;
      }
      out << " " << e.Status << "\n";
    } else {
      // Padded to 16 digits because ParseSummaryText refuses a digest of any other length.
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(e.Digest));
      out << "B " << e.Bytes << " " << hex << " " << e.FailedChunks << "\n";
    }
  }
  return out.str();
}

std::optional<WireSummary> ReadWireSummary(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path.string();
    return std::nullopt;
  }
  // One byte is looked at first: a little-endian pcap file begins with 0xD4, not 'h', so binary
  // data is not searched for a line break.
  if (in.peek() == kSummaryMagic[0]) {
    std::string first;
    std::getline(in, first);
    if (first == kSummaryMagic) {
      in.seekg(0);
      return ParseSummaryText(in, path.string(), error);
    }
    // The line may have run to the end of the file; the state is cleared so that the header can be
    // read from the start.
    in.clear();
    in.seekg(0);
  }
  std::array<uint8_t, 24> fileHeader{};
  if (!in.read(reinterpret_cast<char*>(fileHeader.data()), fileHeader.size()) ||
      Le32(fileHeader.data()) != kPcapMagic ||
      Le32(fileHeader.data() + 20) != kLinkTypeUsbLinuxMmapped) {
    *error = path.string() + " is not a little-endian usbmon pcap capture (link type 220)";
    return std::nullopt;
  }

  WireSummary summary;
  std::map<uint64_t, Pending> pending;
  WireEvent* run = nullptr;  // the bulk run in progress, if the last event is one
  BandDigest runDigest;      // of its bytes so far
  std::vector<uint8_t> record;
  for (uint64_t n = 1;; ++n) {
    std::array<uint8_t, 16> rh{};
    if (!in.read(reinterpret_cast<char*>(rh.data()), rh.size())) {
      // Ending exactly between two records is the normal end of the capture; 1 to 15 bytes of a
      // record header mean it was cut.
      if (in.gcount() == 0) break;
      *error = path.string() + ": record " + std::to_string(n) + " is cut short";
      return std::nullopt;
    }
    const uint32_t included = Le32(rh.data() + 8);
    const uint32_t original = Le32(rh.data() + 12);
    // The lower limit keeps the header reads below inside the record and `dataBytes` from wrapping
    // (64 bytes give 0); the upper one bounds the allocation to 64 MiB.
    if (included < kUsbmonHeader || included > (64u << 20)) {
      *error = path.string() + ": record " + std::to_string(n) + " has a bad length";
      return std::nullopt;
    }
    if (included != original) {
      *error = path.string() + ": record " + std::to_string(n) +
               " was cut by a snap length; capture with full payloads to compare";
      return std::nullopt;
    }
    record.resize(included);
    if (!in.read(reinterpret_cast<char*>(record.data()), included)) {
      *error = path.string() + ": record " + std::to_string(n) + " is cut short";
      return std::nullopt;
    }
    const uint8_t* h = record.data();
    const uint64_t id = Le64(h);
    const char type = static_cast<char>(h[8]);
    const uint8_t transfer = h[9];
    const uint8_t endpoint = h[10];
    // Seconds and microseconds are separate fields: 2 s and 500,000 us give 2,500,000.
    const int64_t us =
        static_cast<int64_t>(Le64(h + 16)) * 1'000'000 + static_cast<int32_t>(Le32(h + 24));
    const int32_t status = static_cast<int32_t>(Le32(h + 28));
    const uint32_t length = Le32(h + 32);
    const uint8_t* setup = h + 40;
    const uint8_t* data = h + kUsbmonHeader;
    const size_t dataBytes = included - kUsbmonHeader;

    if (type == 'S') {
      Pending p;
      // A zero in h[14] says that the setup packet is present; without it the bytes at `setup`
      // mean nothing.
      if (transfer == kTransferControl && h[14] == 0 && setup[0] == kCommandRequestType &&
          setup[1] == kCommandRequest) {
        p.Command = true;
        p.Data.assign(data, data + dataBytes);
      } else if (transfer == kTransferControl && h[14] == 0 && setup[0] == kStatusRequestType &&
                 setup[1] == kStatusRequest) {
        // Counted at submission and not kept, so its completion finds no entry in `pending` and is
        // passed over.
        ++summary.StatusReads;
        continue;
      } else if (transfer == kTransferBulk && (endpoint & 0x80) == 0) {
        // Bit 7 of the endpoint address marks the direction; clear means towards the device.
        p.Data.assign(data, data + dataBytes);
      } else {
        continue;
      }
      p.SubmitUs = us;
      pending[id] = std::move(p);
      continue;
    }
    if (type != 'C') continue;
    auto it = pending.find(id);
    // Completions of transfers that were not kept, or that were submitted before the capture
    // began, end here.
    if (it == pending.end()) continue;
    Pending p = std::move(it->second);
    // Erased at once because the id can come back for a later transfer.
    pending.erase(it);
    if (p.Command) {
      WireEvent e;
      e.What = WireEvent::Kind::Command;
      e.Frame = std::move(p.Data);
      e.Status = status;
      summary.Events.push_back(std::move(e));
      ++summary.Commands;
      // Ends the bulk run, so the next bulk completion opens a new event. The pointer must go in
      // any case: the push_back above may have moved the events it pointed into.
      run = nullptr;
      continue;
    }
    if (run == nullptr) {
      WireEvent e;
      e.What = WireEvent::Kind::BulkRun;
      summary.Events.push_back(std::move(e));
      // Taken after the push_back, which may move the vector's elements.
      run = &summary.Events.back();
      runDigest.Reset();
    }
    // The device took the first `length` bytes of what was offered.
    const size_t taken = std::min<size_t>(length, p.Data.size());
    runDigest.Add(std::span(p.Data.data(), taken));
    // Stored after each chunk, since nothing marks the last one of a run.
    run->Digest = runDigest.Value();
    run->Bytes += taken;
    summary.BulkBytes += taken;
    summary.BulkMicros += us - p.SubmitUs;
    if (status != 0) ++run->FailedChunks;
  }
  return summary;
}

std::optional<std::string> CompareWire(const WireSummary& expected, const WireSummary& actual) {
  const size_t common = std::min(expected.Events.size(), actual.Events.size());
  for (size_t i = 0; i < common; ++i) {
    const WireEvent& a = expected.Events[i];
    const WireEvent& b = actual.Events[i];
    // Only the fields that belong to the event's kind are compared.
    const bool same = a.What == b.What && (a.What == WireEvent::Kind::Command
                                               ? a.Frame == b.Frame && a.Status == b.Status
                                               : a.Bytes == b.Bytes && a.Digest == b.Digest &&
                                                     a.FailedChunks == b.FailedChunks);
    if (!same) {
      return "event " + std::to_string(i + 1) + ": expected " + Describe(a) + ", got " +
             Describe(b);
    }
  }
  if (expected.Events.size() != actual.Events.size()) {
    // All shared events agree here, so index `common` is the first extra one: 5 expected and 3
    // received give "event 4: missing ...".
    const bool expectedLonger = expected.Events.size() > actual.Events.size();
    const WireEvent& extra = expectedLonger ? expected.Events[common] : actual.Events[common];
    return "event " + std::to_string(common + 1) + ": " +
           (expectedLonger ? "missing " : "unexpected ") + Describe(extra);
  }
  return std::nullopt;
}

}  // namespace halvex
