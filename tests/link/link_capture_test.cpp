// SPDX-License-Identifier: Apache-2.0
// A capture of a link run, read back by tshark: what Wireshark users will see of the protocol.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "link/printer_link.h"
#include "tests/link/link_fixture.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

bool HaveTshark() {
  return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// One line per record: URB type, wLength, URB status, URB length, OUT data, IN data.
std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& capture) {
  const std::string command =
      "tshark -r '" + capture.string() +
      "' -T fields -E separator=/t -E occurrence=f -e usb.urb_type -e usb.setup.wLength "
      "-e usb.urb_status -e usb.urb_len -e usb.data_fragment -e usb.control.Response "
      "-e usb.endpoint_address 2>/dev/null";
  std::vector<std::vector<std::string>> rows;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line += buffer;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    fields.resize(7);
    rows.push_back(fields);
    line.clear();
  }
  pclose(pipe);
  return rows;
}

class LinkCaptureTest : public test::LinkFixture {};

TEST_F(LinkCaptureTest, TsharkFindsTheFramesTheBandAndTheAnswers) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  Make("bulk-fail@2");
  test::TempDir dir;
  std::string error;
  // A snap length keeps the capture small; the lengths still show the whole chunks.
  ASSERT_TRUE(printer_->StartCapture(dir / "link.pcap", 64, &error)) << error;
  link_->SendWordCommand(0x01, 10000);
  link_->SendByteCommand(0x60, 7);
  link_->SendBand(Band(10000));  // its second chunk fails once and the band goes again
  link_->SendPassCommand();
  printer_->StopCapture();

  const auto rows = TsharkFields(dir / "link.pcap");
  ASSERT_FALSE(rows.empty()) << "tshark read nothing";
  auto submitWithData = [&](const std::string& data) {
    for (const auto& r : rows)
      if (r[0] == "'S'" && r[4] == data) return r;
    return std::vector<std::string>(7);
  };
  EXPECT_EQ(submitWithData("ff0110270000")[1], "6") << "FF 01 10 27 00 00, wLength 6";
  EXPECT_EQ(submitWithData("ff6007")[1], "3") << "FF 60 07, wLength 3";
  EXPECT_EQ(submitWithData("ff38")[1], "2");

  std::vector<std::string> bulk;  // submitted chunk lengths and their completion statuses
  std::vector<std::string> answers;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i][0] != "'S'") continue;
    if (rows[i][6] == "0x01") bulk.push_back(rows[i][3] + ":" + rows[i + 1][2]);
    if (!rows[i + 1][5].empty()) answers.push_back(rows[i + 1][5]);
  }
  EXPECT_EQ(bulk, (std::vector<std::string>{"2097152:0", "1502848:-71", "2097152:0", "1502848:0"}));
  EXPECT_EQ(answers.back(), "50") << "the pass command's answer";
  EXPECT_NE(std::find(answers.begin(), answers.end(), "05"), answers.end());
}

}  // namespace
}  // namespace halvex
