// SPDX-License-Identifier: Apache-2.0
// The server's device URIs and the sniffing of untyped documents.

#include "server/device_uri.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "jobfile/prn_header.h"

namespace halvex::server {
namespace {

// Checks device URI parsing and the recognition of print files with two tables of cases. A URI row
// is parsed and compared field by field, then formatted and parsed again; a refused row must leave
// an error text instead. A header row starts from one accepted header, changes at most one field,
// encodes it and compares the verdict with the row. The row names become the test names, so they
// must be unique within a table and made of letters and digits.
struct UriCase {
  const char* Name;
  const char* Uri;
  bool Valid;
  DeviceUri::Kind Kind;
  int Index;
  const char* Faults;
};

class DeviceUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(DeviceUriTest, ParsesAndRoundTrips) {
  const UriCase& c = GetParam();
  std::string error;
  const std::optional<DeviceUri> device = ParseDeviceUri(c.Uri, &error);
  // This has to stop the test on a mismatch, because the code below dereferences device whenever
  // the row is marked valid.
  ASSERT_EQ(device.has_value(), c.Valid) << error;
  // Refused rows end here, so their Kind, Index and Faults are never compared and only fill the
  // struct.
  if (!c.Valid) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(device->Type, c.Kind);
  EXPECT_EQ(device->UsbIndex, c.Index);
  EXPECT_EQ(device->Faults, c.Faults);
  // What is formatted reads back the same.
  const std::optional<DeviceUri> again = ParseDeviceUri(FormatDeviceUri(*device), &error);
  ASSERT_TRUE(again.has_value()) << error;
  // The fields are compared, not the text: formatting may spell a URI differently from the row,
  // for instance in what it escapes, as long as it reads back the same.
  EXPECT_EQ(again->Type, device->Type);
  EXPECT_EQ(again->UsbIndex, device->UsbIndex);
  EXPECT_EQ(again->Faults, device->Faults);
}

// "%40" is the escape for "@", so "abort%403" must give "abort@3"; "%4" lacks its second digit and
// is refused. "2x" shows that the whole tail must be a number, and "halvex-virtualx" that the
// scheme must match in full, not just by its beginning.
INSTANTIATE_TEST_SUITE_P(
    Uris, DeviceUriTest,
    ::testing::Values(
        UriCase{"Virtual", "halvex-virtual:///", true, DeviceUri::Kind::Virtual, 0, ""},
        UriCase{"VirtualFaults", "halvex-virtual:///?faults=bulk-fail@2,not-ready@3x60", true,
                DeviceUri::Kind::Virtual, 0, "bulk-fail@2,not-ready@3x60"},
        UriCase{"VirtualEscaped", "halvex-virtual:///?faults=abort%403", true,
                DeviceUri::Kind::Virtual, 0, "abort@3"},
        UriCase{"VirtualBrokenEscape", "halvex-virtual:///?faults=abort%4", false,
                DeviceUri::Kind::Virtual, 0, ""},
        UriCase{"VirtualUnknownOption", "halvex-virtual:///?capture=/etc/passwd", false,
                DeviceUri::Kind::Virtual, 0, ""},
        UriCase{"Usb", "halvex-usb:///3", true, DeviceUri::Kind::Usb, 3, ""},
        UriCase{"UsbNoNumber", "halvex-usb:///", false, DeviceUri::Kind::Usb, 0, ""},
        UriCase{"UsbNegative", "halvex-usb:///-1", false, DeviceUri::Kind::Usb, 0, ""},
        UriCase{"UsbTrailing", "halvex-usb:///2x", false, DeviceUri::Kind::Usb, 0, ""},
        UriCase{"OtherScheme", "usb://Halvex/Rotary", false, DeviceUri::Kind::Usb, 0, ""},
        UriCase{"SchemePrefixOnly", "halvex-virtualx:///", false, DeviceUri::Kind::Usb, 0, ""}),
    [](const ::testing::TestParamInfo<UriCase>& p) { return std::string(p.param.Name); });

// A header this printer takes, and each field moved out of what it takes.
struct SniffCase {
  const char* Name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. It edits
  // the header in place before encoding.
  void (*Change)(PrnHeader&);
  bool Taken;
};

// The base for every row, so a refusal can be put down to the one field the row changes. At 2 bits
// a pixel, 567 bytes are 2,268 pixels, or 80.01 mm at 720 dpi.
PrnHeader GoodHeader() {
  PrnHeader h;
  h.RowCount = 100;
  h.BitsPerPixel = 2;
  h.XResolution = 720;
  h.YResolution = 1440;
  h.RowBytes = 567;  // 80 mm
  h.PrintDirection = 1;
  h.ImageMode = 5;
  return h;
}

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, TakesOnlyPrintFilesOfThisPrinter) {
  PrnHeader h = GoodHeader();
  GetParam().Change(h);
  // The header fills only the start of the buffer; the zeros behind it stand for blank raster.
  std::vector<uint8_t> bytes(4096, 0);
  EncodePrnHeader(h, std::span<uint8_t, kPrnHeaderBytes>(bytes.data(), kPrnHeaderBytes));
  EXPECT_EQ(LooksLikePrintFile(bytes), GetParam().Taken);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SniffTest,
    ::testing::Values(SniffCase{"Good", [](PrnHeader&) {}, true},
                      SniffCase{"FourPass", [](PrnHeader& h) { h.YResolution = 720; }, false},
                      SniffCase{"OneBit", [](PrnHeader& h) { h.BitsPerPixel = 1; }, false},
                      SniffCase{"Direction2", [](PrnHeader& h) { h.PrintDirection = 2; }, false},
                      SniffCase{"Mode0", [](PrnHeader& h) { h.ImageMode = 0; }, false},
                      SniffCase{"Mode13", [](PrnHeader& h) { h.ImageMode = 13; }, false},
                      SniffCase{"Narrowest", [](PrnHeader& h) { h.RowBytes = 355; }, true},
                      SniffCase{"TooNarrow", [](PrnHeader& h) { h.RowBytes = 354; }, false},
                      SniffCase{"TooWide", [](PrnHeader& h) { h.RowBytes = 3600; }, false},
                      // The wrap of a 32-bit product must not make a huge width look small.
                      SniffCase{"WrappingWidth",
                                [](PrnHeader& h) { h.RowBytes = (1u << 30) + 1000; }, false}),
    [](const ::testing::TestParamInfo<SniffCase>& p) { return std::string(p.param.Name); });

TEST(SniffTest, ShortOrForeignDocumentsAreNotPrintFiles) {
  EXPECT_FALSE(LooksLikePrintFile(std::vector<uint8_t>(119, 0)));
  // The spaces bring this text to 209 bytes, so its refusal does not repeat the 119-byte length
  // tried above.
  const std::string pdf = "%PDF-1.7\n" + std::string(200, ' ');
  EXPECT_FALSE(LooksLikePrintFile(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size())));
}

}  // namespace
}  // namespace halvex::server
