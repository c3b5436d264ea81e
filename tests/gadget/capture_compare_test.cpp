// SPDX-License-Identifier: Apache-2.0
// The comparer that decides whether a run through the real USB stack put the same frames and
// band bytes on the wire as the in-process printer. It must look past what legitimately differs
// between the two (timing, addresses, the renumbered endpoint, chunking, the count of status
// polls) and catch any difference in what the printer was sent.

#include "gadget/capture_compare.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/usbmon_capture.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

// Writes captures of short made-up jobs, reads them back as a WireSummary and compares each with a
// reference. CaptureWriter turns commands, status reads and bulk data into captured transfers on
// its own running clock, and Job plays a whole sequence through it and closes the file. A capture
// must be closed before Read parses it. The difference rows either spoil the band inside Job or
// write a deviating sequence by hand, and the message must name the first event that departs.
constexpr ControlRequest kCommand{0x21, 0x01, 0, 0};
constexpr ControlRequest kStatus{0xA1, 0x81, 0, 0};

// Writes a capture the way the link's tap does, with knobs for what may differ.
class CaptureWriter {
 public:
  // snap limits how much of each payload is stored. The default keeps all of it; a small value
  // makes the cut captures that must be refused.
  CaptureWriter(const std::filesystem::path& path, UsbAddress device, uint8_t endpoint,
                uint32_t snap = kCaptureFullPayload)
      : capture_(snap), device_(device), endpoint_(endpoint) {
    std::string error;
    EXPECT_TRUE(capture_.Open(path, &error)) << error;
  }
  void Command(std::vector<uint8_t> frame, UsbStatus status = UsbStatus::Ok) {
    CapturedTransfer t = Base(UsbTransferType::Control, 0x00, status);
    // Setup holds a pointer, which stays valid because the request is a constant at namespace
    // scope.
    t.Setup = &kCommand;
    t.RequestedLength = static_cast<uint32_t>(frame.size());
    t.OutData = frame;
    // A failed transfer still states the length it asked for but reports that nothing was moved.
    t.Transferred = status == UsbStatus::Ok ? t.RequestedLength : 0;
    capture_.Record(t);
  }
  void Status(uint8_t value) {
    CapturedTransfer t = Base(UsbTransferType::Control, 0x80, UsbStatus::Ok);
    t.Setup = &kStatus;
    t.RequestedLength = 1;
    // The span points at the by-value parameter, which lives until Record has returned.
    t.InData = std::span<const uint8_t>(&value, 1);
    t.Transferred = 1;
    capture_.Record(t);
  }
  void Bulk(std::span<const uint8_t> data, UsbStatus status = UsbStatus::Ok) {
    CapturedTransfer t = Base(UsbTransferType::Bulk, endpoint_, status);
    t.RequestedLength = static_cast<uint32_t>(data.size());
    t.OutData = data;
    t.Transferred = status == UsbStatus::Ok ? t.RequestedLength : 0;
    capture_.Record(t);
  }
  void Close() { capture_.Close(); }

 private:
  CapturedTransfer Base(UsbTransferType type, uint8_t endpoint, UsbStatus status) {
    CapturedTransfer t;
    t.Device = device_;
    t.Type = type;
    t.Endpoint = endpoint;
    t.SubmitUs = now_;
    // The step depends on the device number, so captures from different devices also differ in
    // timing: number 2 gives 1074 us a transfer, number 9 gives 1333.
    now_ += 1000 + device_.Device * 37;
    t.CompleteUs = now_;
    t.Status = status;
    return t;
  }

  UsbmonCapture capture_;
  UsbAddress device_;
  uint8_t endpoint_;
  int64_t now_ = 0;
};

std::vector<uint8_t> BandBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  // The cast keeps the low byte, so the pattern repeats every 256 bytes; seed 7 starts 7, 38, 69.
  // The same arguments always give the same bytes, which lets a row rebuild the band that Job
  // sends.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
  return b;
}

// A short job: set-up, one band of two chunks, a pass command, the end.
void Job(CaptureWriter& w, bool splitBand, int extraPolls,
         const std::function<void(std::vector<uint8_t>&)>& spoilBand = {}) {
  w.Command({0xFF, 0x35});
  // Sends extraPolls reads of 0x00 and then one of 0x35, so there is at least one read even with
  // 0.
  for (int i = 0; i <= extraPolls; ++i) w.Status(i < extraPolls ? 0x00 : 0x35);
  w.Command({0xFF, 0x01, 0x10, 0x27, 0x00, 0x00});
  std::vector<uint8_t> band = BandBytes(3'600'000, 7);
  if (spoilBand) spoilBand(band);
  if (splitBand) {
    // The two chunks are 2,097,152 and 1,502,848 bytes and together carry the same 3,600,000 bytes
    // as the single transfer below.
    w.Bulk(std::span(band).first(2'097'152));
    w.Bulk(std::span(band).subspan(2'097'152));
  } else {
    w.Bulk(band);
  }
  w.Command({0xFF, 0x38});
  w.Status(0x50);
  w.Command({0xFF, 0xAA});
  w.Close();
}

WireSummary Read(const std::filesystem::path& path) {
  std::string error;
  std::optional<WireSummary> s = ReadWireSummary(path, &error);
  EXPECT_TRUE(s.has_value()) << error;
  // Falls back to an empty summary, so that a failed read is reported above and the test goes on
  // without touching an empty optional.
  return s.value_or(WireSummary{});
}

class CaptureCompareTest : public ::testing::Test {
 protected:
  WireSummary Reference() {
    CaptureWriter w(dir_ / "ref.pcap", UsbAddress{1, 2}, 0x01);
    Job(w, true, 0);
    return Read(dir_ / "ref.pcap");
  }
  test::TempDir dir_;
};

TEST_F(CaptureCompareTest, TimingAddressesEndpointChunkingAndPollsDoNotCount) {
  const WireSummary ref = Reference();
  CaptureWriter w(dir_ / "usb.pcap", UsbAddress{3, 9}, 0x02);
  Job(w, false, 5);
  const WireSummary usb = Read(dir_ / "usb.pcap");
  EXPECT_EQ(CompareWire(ref, usb), std::nullopt);
  EXPECT_EQ(usb.Commands, 4u);
  EXPECT_EQ(usb.BulkBytes, 3'600'000u);
  // Five extra polls and the 0x35 make six reads, and the 0x50 after the pass command is the
  // seventh. The reference has only two, yet the captures compare as equal.
  EXPECT_EQ(usb.StatusReads, 7u);
}

struct DifferenceRow {
  const char* Name;
  std::function<void(CaptureWriter&)> Write;
  const char* Says;  // part of the message
};
// GoogleTest finds this overload by the type's namespace and prints the row's name rather than its
// raw bytes.
void PrintTo(const DifferenceRow& row, std::ostream* os) {
  *os << row.Name;
}

class CaptureDifferences : public CaptureCompareTest,
                           public ::testing::WithParamInterface<DifferenceRow> {};

// The expected messages count events from 1 and leave out status reads: 1 is FF 35, 2 is the FF 01
// command, 3 the band with its chunks joined, 4 is FF 38 and 5 is FF AA.
TEST_P(CaptureDifferences, AreFoundAndNamed) {
  const WireSummary ref = Reference();
  CaptureWriter w(dir_ / "usb.pcap", UsbAddress{1, 5}, 0x02);
  GetParam().Write(w);
  // Rows that use Job have closed the capture already and the others have not, so Close has to
  // accept a second call.
  w.Close();
  const std::optional<std::string> difference = CompareWire(ref, Read(dir_ / "usb.pcap"));
  ASSERT_TRUE(difference.has_value());
  EXPECT_NE(difference->find(GetParam().Says), std::string::npos) << *difference;
}

INSTANTIATE_TEST_SUITE_P(
    Wire, CaptureDifferences,
    ::testing::Values(DifferenceRow{"OneBandByte",
                                    [](CaptureWriter& w) {
                                      // One flipped bit in the second chunk leaves every length as
                                      // it was, so only a comparison of the content can find it.
                                      Job(w, true, 0,
                                          [](std::vector<uint8_t>& b) { b[3'000'000] ^= 1; });
                                    },
                                    "event 3: expected bulk data of 3600000 bytes"},
                      DifferenceRow{"ACommandByte",
                                    [](CaptureWriter& w) {
                                      w.Command({0xFF, 0x35});
                                      w.Command({0xFF, 0x01, 0x11, 0x27, 0x00, 0x00});
                                    },
                                    "event 2: expected command FF 01 10 27 00 00"},
                      DifferenceRow{"ACommandThatTimedOut",
                                    [](CaptureWriter& w) {
                                      // The bytes match the reference and only the status differs;
                                      // -110 is the timeout error number on Linux.
                                      w.Command({0xFF, 0x35}, UsbStatus::TimedOut);
                                    },
                                    "got command FF 35 (status -110)"},
                      DifferenceRow{"TheEndMissing",
                                    [](CaptureWriter& w) {
                                      w.Command({0xFF, 0x35});
                                      w.Command({0xFF, 0x01, 0x10, 0x27, 0x00, 0x00});
                                      const std::vector<uint8_t> band = BandBytes(3'600'000, 7);
                                      // The band goes out in one piece here while the reference
                                      // splits it, and this must not be reported ahead of the
                                      // missing last command.
                                      w.Bulk(band);
                                      w.Command({0xFF, 0x38});
                                    },
                                    "event 5: missing command FF AA"},
                      DifferenceRow{"AFailedChunkResent",
                                    [](CaptureWriter& w) {
                                      w.Command({0xFF, 0x35});
                                      w.Command({0xFF, 0x01, 0x10, 0x27, 0x00, 0x00});
                                      const std::vector<uint8_t> band = BandBytes(3'600'000, 7);
                                      // The transfer asks for 2,097,152 bytes but moves none, so
                                      // the event is reported with 0 bytes.
                                      w.Bulk(std::span(band).first(2'097'152), UsbStatus::Failed);
                                    },
                                    "got bulk data of 0 bytes"}),
    [](const ::testing::TestParamInfo<DifferenceRow>& p) { return p.param.Name; });

TEST_F(CaptureCompareTest, ASummaryStandsInForItsCapture) {
  const WireSummary ref = Reference();
  {
    std::ofstream out(dir_ / "ref.wire");
    // The inner block closes the stream, so the whole summary is on disk before it is read back.
    out << WriteWireSummary(ref);
  }
  const WireSummary back = Read(dir_ / "ref.wire");
  EXPECT_EQ(CompareWire(ref, back), std::nullopt);
  // Checked on its own because CompareWire ignores the number of status reads and would not notice
  // if the summary lost it.
  EXPECT_EQ(back.StatusReads, ref.StatusReads);
  EXPECT_EQ(back.BulkBytes, ref.BulkBytes);
}

TEST_F(CaptureCompareTest, CutPayloadsAndOtherFilesAreRefused) {
  {
    // With 64 bytes kept of each transfer the band is cut, and a comparison could miss a
    // difference in the part that was dropped.
    CaptureWriter w(dir_ / "snapped.pcap", UsbAddress{1, 2}, 0x01, 64);
    Job(w, true, 0);
  }
  std::string error;
  EXPECT_FALSE(ReadWireSummary(dir_ / "snapped.pcap", &error).has_value());
  EXPECT_NE(error.find("snap length"), std::string::npos) << error;
  {
    std::ofstream out(dir_ / "text.pcap");
    // The text is long enough for a header, so the refusal must come from what it says and not
    // from a short read.
    out << "not a capture at all, long enough for a header";
  }
  EXPECT_FALSE(ReadWireSummary(dir_ / "text.pcap", &error).has_value());
  EXPECT_NE(error.find("not a little-endian usbmon pcap"), std::string::npos) << error;
  EXPECT_FALSE(ReadWireSummary(dir_ / "missing.pcap", &error).has_value());
}

}  // namespace
}  // namespace halvex
