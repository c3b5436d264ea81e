// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/dnssd_name.h"
#include "server/picture_raster.h"

namespace halvex::server {
namespace {

// Checks how a raster page header is turned into the line source and options for a print file,
// which image mode a picture gets by name, and how a network service name is cut to length. The
// page tests feed built headers to LinesOfPage: accepted ones must keep their size and resolution
// and give a usable writer grid, refused ones must give a reason. The headers describe tightly
// packed, chunked 8-bit lines unless a helper changes a copy.
cups_page_header2_t Header(unsigned width, unsigned height, cups_cspace_t space, unsigned bits,
                           unsigned xdpi = 720, unsigned ydpi = 720) {
  cups_page_header2_t header;
  // Clears the fields that are not set below, so a test never depends on leftover stack contents.
  std::memset(&header, 0, sizeof header);
  header.cupsWidth = width;
  header.cupsHeight = height;
  header.cupsColorSpace = space;
  header.cupsBitsPerColor = 8;
  header.cupsBitsPerPixel = bits;
  // No padding: 1,440 pixels of 24 bits make 4,320 bytes.
  header.cupsBytesPerLine = width * bits / 8;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.HWResolution[0] = xdpi;
  header.HWResolution[1] = ydpi;
  return header;
}

struct PageCase {
  const char* Name;
  cups_page_header2_t Header;
  LineFormat Format;
  double WidthMm;
};

// GoogleTest finds this through the namespace of the argument and prints the row's name in
// messages; otherwise it would dump the bytes of the whole header.
void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.Name;
}

class LinesOfPageTakes : public testing::TestWithParam<PageCase> {};

// The page's lines keep their resolution; the file is as wide as the page.
TEST_P(LinesOfPageTakes, ThePagesLinesAtTheirResolution) {
  const PageCase& c = GetParam();
  const PageLines lines = LinesOfPage(c.Header, 8);
  // Stops here on a refusal, so the reason is printed and the fields below are not compared for a
  // refused page.
  ASSERT_FALSE(lines.Error) << *lines.Error;
  EXPECT_EQ(lines.Source.Format, c.Format);
  EXPECT_EQ(lines.Source.Width, c.Header.cupsWidth);
  EXPECT_EQ(lines.Source.Height, c.Header.cupsHeight);
  EXPECT_EQ(lines.Source.XDpi, c.Header.HWResolution[0]);
  EXPECT_EQ(lines.Source.YDpi, c.Header.HWResolution[1]);
  EXPECT_TRUE(lines.Source.WhiteIsBlank);
  // The width is pixels / dpi * 25.4, so 4,960 pixels at 600 dpi are 209.9733 mm. The tolerance
  // only allows for rounding.
  EXPECT_NEAR(lines.Options.WidthMm, c.WidthMm, 1e-9);
  EXPECT_EQ(lines.Options.ImageMode, 8);
  // Matching fields are not enough: the writer must also be able to build its grid from this
  // source and these options.
  PrnLineWriter writer(lines.Source, lines.Options);
  EXPECT_TRUE(writer.Grid().Valid());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LinesOfPageTakes,
    testing::Values(PageCase{"Srgb720", Header(1440, 100, CUPS_CSPACE_SRGB, 24), LineFormat::Rgb8,
                             50.8},
                    PageCase{"Sgray720x1440", Header(2268, 100, CUPS_CSPACE_SW, 8, 720, 1440),
                             LineFormat::Gray8, 80.01},
                    PageCase{"Black300", Header(1200, 50, CUPS_CSPACE_K, 8, 300, 300),
                             LineFormat::Black8, 101.6},
                    PageCase{"AdobeRgb600", Header(4960, 50, CUPS_CSPACE_ADOBERGB, 24, 600, 600),
                             LineFormat::Rgb8, 209.97333333333333}),
    [](const auto& row) { return std::string(row.param.Name); });

struct RefusedPage {
  const char* Name;
  cups_page_header2_t Header;
  // A part of the reason, not the whole text, so the wording around it can change without breaking
  // the row.
  const char* Expected;
};

void PrintTo(const RefusedPage& c, std::ostream* os) {
  *os << c.Name;
}

class LinesOfPageRefuses : public testing::TestWithParam<RefusedPage> {};

TEST_P(LinesOfPageRefuses, WithTheReason) {
  const RefusedPage& c = GetParam();
  const PageLines lines = LinesOfPage(c.Header, 1);
  // Must stop the test when there is no error, because the next line dereferences it.
  ASSERT_TRUE(lines.Error);
  EXPECT_NE(lines.Error->find(c.Expected), std::string::npos) << *lines.Error;
}

// Takes the header by value, so a row can wrap Header(...) directly and no other row is affected.
cups_page_header2_t WithBytesPerLine(cups_page_header2_t header, unsigned bytes) {
  header.cupsBytesPerLine = bytes;
  return header;
}

cups_page_header2_t Planar(cups_page_header2_t header) {
  header.cupsColorOrder = CUPS_ORDER_PLANAR;
  return header;
}

// Each row departs from an acceptable page. 1,100 pixels at 720 dpi are 38.8 mm, too narrow, and
// 14,400 are 508.0 mm, too wide. PaddedLines has 1,444 bytes for 1,440 one-byte pixels, so four
// are padding. Planar and PaddedLines expect the same piece of text, and the 6 in the Cmyk row is
// the CUPS number of that colour space.
INSTANTIATE_TEST_SUITE_P(
    Pages, LinesOfPageRefuses,
    testing::Values(
        RefusedPage{"Cmyk", Header(1440, 10, CUPS_CSPACE_CMYK, 32), "colour space 6"},
        RefusedPage{"Sixteen", Header(1440, 10, CUPS_CSPACE_SRGB, 48), "48 bits a pixel"},
        RefusedPage{"OneBit", Header(1440, 10, CUPS_CSPACE_K, 1), "1 bits a pixel"},
        RefusedPage{"Planar", Planar(Header(1440, 10, CUPS_CSPACE_SRGB, 24)), "8 bits a colour"},
        RefusedPage{"PaddedLines", WithBytesPerLine(Header(1440, 10, CUPS_CSPACE_SW, 8), 1444),
                    "8 bits a colour"},
        RefusedPage{"Narrow", Header(1100, 10, CUPS_CSPACE_SRGB, 24), "38.8 mm wide"},
        RefusedPage{"Wide", Header(14400, 10, CUPS_CSPACE_SW, 8), "508.0 mm wide"},
        RefusedPage{"NoResolution", Header(1440, 10, CUPS_CSPACE_SW, 8, 0, 720), "resolution"},
        RefusedPage{"Empty", Header(0, 0, CUPS_CSPACE_SW, 8), "no size"}),
    [](const auto& row) { return std::string(row.param.Name); });

// A missing name falls back to mode 8, but an unknown one such as "rgb" gives no mode at all
// rather than the default. Capital letters are accepted.
TEST(PictureImageMode, IsMakePrnsModeWithWhiteUnderlayByDefault) {
  EXPECT_EQ(PictureImageMode(nullptr), 8);  // wwkcmy
  EXPECT_EQ(PictureImageMode(""), 8);
  EXPECT_EQ(PictureImageMode("kcmy"), 1);
  EXPECT_EQ(PictureImageMode("VVWW"), 12);
  EXPECT_EQ(PictureImageMode("rgb"), std::nullopt);
}

}  // namespace
}  // namespace halvex::server

namespace halvex::server {
namespace {

// Only the ".local" ending is dropped from the host; another domain stays. Without a host the " @
// " goes too.
TEST(ServiceName, NamesThePrinterAndTheHostWithinOneDnsLabel) {
  EXPECT_EQ(ServiceName("virtual", "printpc2.local"), "Halvex virtual @ printpc2");
  EXPECT_EQ(ServiceName("usb1", "shop.example.com"), "Halvex usb1 @ shop.example.com");
  EXPECT_EQ(ServiceName("usb1", ""), "Halvex usb1");
  // 63 bytes at most, never inside a character: "é" is two bytes.
  const std::string host = std::string(52, 'h') + "é" + "tail";
  // "Halvex usb1 @ " takes 14 of the 63 bytes, which leaves 49 for the host, so the cut falls
  // among the h's.
  const std::string name = ServiceName("usb1", host);
  EXPECT_EQ(name, "Halvex usb1 @ " + std::string(49, 'h'));
  // The prefix is 11 bytes here, so 50 h's and one "é" fill exactly 63 and the second "é" is
  // dropped. With 51 h's, 62 bytes are used and even the first "é" would need 64, so the name ends
  // one byte short of the limit.
  const std::string cut = ServiceName("v", std::string(50, 'h') + "éé");
  EXPECT_EQ(cut, "Halvex v @ " + std::string(50, 'h') + "é");
  // Cut inside the second "é": the whole character goes.
  EXPECT_EQ(ServiceName("v", std::string(51, 'h') + "éé"), "Halvex v @ " + std::string(51, 'h'));
}

}  // namespace
}  // namespace halvex::server
