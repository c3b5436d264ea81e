// SPDX-License-Identifier: Apache-2.0
#include "sim/usbmon_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sim/virtual_printer.h"
#include "tests/sim/pcap_reader.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

// Checks the usbmon pcap files a capture writes, by driving a virtual printer and reading the file
// back. Capture() runs the fixed sequence in DriveEveryRecordKind and returns the parsed records;
// the tests index into them, so the order of calls there decides what each index means. Its six
// transfers give two records apiece: 0-1 command, 2-3 status read, 4-5 band chunk, 6-7 failed
// read, 8-9 timed-out command, 10-11 failed chunk. Time comes from a virtual clock, which is what
// lets the tests expect exact timestamps.
constexpr ControlRequest kCommand{0x21, 0x01, 0, 0};
constexpr ControlRequest kStatus{0xA1, 0x81, 0, 0};

// One run of every kind of record: a command, a status read, a band chunk, and the three
// failure statuses (a stalled status read, a timed-out command, a failed chunk).
void DriveEveryRecordKind(UsbPort& port, Clock& clock) {
  const std::vector<uint8_t> columns{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00};
  port.ControlOut(kCommand, columns, 1500);
  // The command before takes no virtual time, so this sleep alone puts the status read's submit at
  // 50'000 us.
  clock.SleepMs(50);
  uint8_t byte = 0;
  port.ControlInByte(kStatus, byte, 10000);
  const std::vector<uint8_t> band(360, 0xA5);
  port.BulkOut(band, 1500);
  port.ControlInByte(kStatus, byte, 10000);         // status-fail@2
  port.ControlOut(kCommand, {{0xFF, 0x35}}, 1500);  // ctrl-timeout@2
  port.BulkOut(band, 1500);                         // bulk-fail@2
}

// The number after @ counts operations of that fault's own kind from 1, so the first command, read
// and chunk go through and the second of each fails.
constexpr const char* kEveryFailure = "status-fail@2,ctrl-timeout@2,bulk-fail@2";

class UsbmonCaptureTest : public ::testing::Test {
 protected:
  test::PcapFile Capture(uint32_t snapLength) {
    VirtualClock clock;
    std::string error;
    VirtualPrinter printer(clock, {}, *FaultScript::Parse(kEveryFailure, &error));
    printer.Open(0);
    EXPECT_TRUE(printer.StartCapture(dir_ / "run.pcap", snapLength, &error)) << error;
    DriveEveryRecordKind(printer, clock);
    printer.StopCapture();
    // Read only after StopCapture, when the printer has finished with the file.
    std::optional<test::PcapFile> file = test::ReadPcap(dir_ / "run.pcap");
    EXPECT_TRUE(file);
    // An unreadable file becomes an empty PcapFile, so tests must assert the record count before
    // they index into Records.
    return file.value_or(test::PcapFile{});
  }

  test::TempDir dir_;
};

TEST_F(UsbmonCaptureTest, FileHeaderIsClassicPcapOfLinkType220) {
  const test::PcapFile file = Capture(kCaptureFullPayload);
  EXPECT_EQ(file.Magic, 0xa1b2c3d4u);
  EXPECT_EQ(file.Major, 2);
  EXPECT_EQ(file.Minor, 4);
  EXPECT_EQ(file.LinkType, 220u);
  // 64 bytes of usbmon header precede the payload in each record, so a 2 MiB chunk needs 2'097'216
  // bytes.
  EXPECT_GE(file.SnapLen, 64u + 2'097'152u) << "a full chunk must fit";
}

TEST_F(UsbmonCaptureTest, EveryTransferIsASubmitAndACompletionWithOneUrbId) {
  const test::PcapFile file = Capture(kCaptureFullPayload);
  ASSERT_EQ(file.Records.size(), 12u);
  // Steps by pairs: with one transfer at a time, a submit is directly followed by its own
  // completion.
  for (size_t i = 0; i < file.Records.size(); i += 2) {
    const test::UsbmonRecord& s = file.Records[i];
    const test::UsbmonRecord& c = file.Records[i + 1];
    EXPECT_EQ(s.Type, 'S');
    EXPECT_EQ(c.Type, 'C');
    EXPECT_EQ(s.Id, c.Id);
    if (i > 0) {
      EXPECT_NE(s.Id, file.Records[i - 2].Id);
    }
    EXPECT_EQ(s.Status, -115) << "a submit is in progress";
    EXPECT_EQ(s.Bus, 1);
    EXPECT_EQ(s.Device, 2);
    EXPECT_EQ(s.InclLen, 64 + s.LenCap);
    EXPECT_EQ(s.Data.size(), s.LenCap);
    EXPECT_EQ(s.TsSec * 1'000'000ull + s.TsUsec, static_cast<uint64_t>(s.Us()));
    // Equal times are allowed: the first command is submitted and completed at 0 on the virtual
    // clock.
    EXPECT_LE(s.Us(), c.Us());
  }
}

TEST_F(UsbmonCaptureTest, RecordsCarrySetupPayloadAndStatusAsUsbmonDoes) {
  const test::PcapFile file = Capture(kCaptureFullPayload);
  ASSERT_EQ(file.Records.size(), 12u);
  const auto& r = file.Records;
  // Command: setup and OUT data on the submit; the completion reports the length only.
  EXPECT_EQ(r[0].XferType, 2);
  EXPECT_EQ(r[0].Endpoint, 0x00);
  // In usbmon a flag of 0 means the setup or data is present; a character such as '-', '<' or '>'
  // says that it is not.
  EXPECT_EQ(r[0].FlagSetup, 0);
  // The last two bytes are the transfer length, low byte first: 6 for this frame, 1 for the status
  // read below.
  EXPECT_EQ(r[0].Setup, (std::array<uint8_t, 8>{0x21, 0x01, 0, 0, 0, 0, 6, 0}));
  EXPECT_EQ(r[0].Data, (std::vector<uint8_t>{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(r[0].Us(), 0) << "the virtual clock starts at 0";
  EXPECT_EQ(r[1].Status, 0);
  EXPECT_EQ(r[1].FlagSetup, '-');
  EXPECT_EQ(r[1].FlagData, '>');
  EXPECT_EQ(r[1].Length, 6u);
  EXPECT_TRUE(r[1].Data.empty());
  // Status read: no data on the submit, the byte on the completion.
  EXPECT_EQ(r[2].Endpoint, 0x80);
  EXPECT_EQ(r[2].Setup, (std::array<uint8_t, 8>{0xA1, 0x81, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(r[2].FlagData, '<');
  EXPECT_EQ(r[2].Length, 1u);
  EXPECT_TRUE(r[2].Data.empty());
  EXPECT_EQ(r[2].Us(), 50'000);
  EXPECT_EQ(r[3].Data, (std::vector<uint8_t>{0x55}));
  // Bulk chunk on endpoint 0x01, no setup.
  EXPECT_EQ(r[4].XferType, 3);
  EXPECT_EQ(r[4].Endpoint, 0x01);
  EXPECT_EQ(r[4].FlagSetup, '-');
  EXPECT_EQ(r[4].Data, std::vector<uint8_t>(360, 0xA5));
  EXPECT_EQ(r[5].Length, 360u);
  // Failure statuses.
  EXPECT_EQ(r[7].Status, -32) << "a status read with no byte";
  EXPECT_TRUE(r[7].Data.empty());
  EXPECT_EQ(r[9].Status, -110) << "a command past its time limit";
  // The timed-out command uses up its whole 1500 ms limit on the virtual clock.
  EXPECT_EQ(r[9].Us() - r[8].Us(), 1'500'000);
  EXPECT_EQ(r[11].Status, -71) << "a failed chunk";
  EXPECT_EQ(r[11].Length, 0u);
}

TEST_F(UsbmonCaptureTest, SnapLengthCapsThePayloadKeptButNotTheLengths) {
  const test::PcapFile file = Capture(16);
  ASSERT_EQ(file.Records.size(), 12u);
  EXPECT_EQ(file.SnapLen, 64u + 16u);
  const test::UsbmonRecord& bulk = file.Records[4];
  // Length and OrigLen keep the true 360 bytes, while LenCap and InclLen count only the 16 kept.
  EXPECT_EQ(bulk.Length, 360u);
  EXPECT_EQ(bulk.LenCap, 16u);
  EXPECT_EQ(bulk.Data, std::vector<uint8_t>(16, 0xA5));
  EXPECT_EQ(bulk.InclLen, 64u + 16u);
  EXPECT_EQ(bulk.OrigLen, 64u + 360u);
  EXPECT_EQ(file.Records[0].LenCap, 6u) << "shorter payloads are whole";
}

// The files can be compared byte for byte because both runs start a new clock at 0 and use the
// same faults and the same calls, so a difference can only come from who does the recording.
TEST_F(UsbmonCaptureTest, ATapOnAnyPortWritesWhatTheVirtualPrinterWritesItself) {
  Capture(kCaptureFullPayload);  // run.pcap, written by the printer
  VirtualClock clock;
  std::string error;
  // StartCapture is not called on this printer, so the tap alone does the recording.
  VirtualPrinter printer(clock, {}, *FaultScript::Parse(kEveryFailure, &error));
  printer.Open(0);
  UsbmonCapture capture;
  ASSERT_TRUE(capture.Open(dir_ / "tap.pcap", &error)) << error;
  CapturingPort tap(printer, clock, capture);
  DriveEveryRecordKind(tap, clock);
  // Closed before the comparison, so that nothing is still waiting to be written when the file is
  // read.
  capture.Close();
  auto bytes = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(dir_ / "tap.pcap"), bytes(dir_ / "run.pcap"));
}

TEST_F(UsbmonCaptureTest, AnUnwritablePathIsRefusedWithAMessage) {
  UsbmonCapture capture;
  std::string error;
  // The parent folders do not exist, and Open is expected to fail rather than create them.
  EXPECT_FALSE(capture.Open(dir_ / "no" / "such" / "folder" / "x.pcap", &error));
  EXPECT_NE(error.find("cannot create the capture file"), std::string::npos) << error;
  capture.Record(CapturedTransfer{});  // harmless when not open
  EXPECT_EQ(capture.RecordsWritten(), 0u);
}

}  // namespace
}  // namespace halvex
