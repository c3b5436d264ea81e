// The installed udev rule must grant exactly the devices of the table, to the seat user only.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "usb/device_table.h"

namespace halvex {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> RuleLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

TEST(UdevRuleTest, TheBuiltRuleIsTheOneTheTableGives) {
  const std::string built = ReadFile(std::string(HALVEX_UDEV_RULE_DIR) + "/" + kUdevRuleFileName);
  ASSERT_FALSE(built.empty()) << "the build did not generate the rule";
  EXPECT_EQ(built, UdevRuleText());
}

TEST(UdevRuleTest, OneLinePerTableEntryTaggedForTheSeatUser) {
  const std::vector<std::string> lines = RuleLines(UdevRuleText());
  ASSERT_EQ(lines.size(), kPrinterIdentities.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const PrinterIdentity& id = kPrinterIdentities[i];
    char vendor[64];
    std::snprintf(vendor, sizeof vendor, "ATTR{idVendor}==\"%04x\"", id.VendorId);
    EXPECT_NE(lines[i].find(vendor), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("idProduct") != std::string::npos, id.ProductId != kAnyProduct)
        << lines[i];
    EXPECT_NE(lines[i].find("SUBSYSTEM==\"usb\""), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("TAG+=\"uaccess\""), std::string::npos) << lines[i];
  }
}

TEST(UdevRuleTest, NeverMakesTheDeviceWorldWritable) {
  for (const std::string& line : RuleLines(UdevRuleText())) {
    const size_t mode = line.find("MODE");
    if (mode != std::string::npos) {
      const size_t open = line.find('"', mode);
      ASSERT_NE(open, std::string::npos) << line;
      const int bits = std::stoi(line.substr(open + 1), nullptr, 8);
      EXPECT_EQ(bits & 02, 0) << "world-writable: " << line;
    }
    // Besides the seat's user, only the print server's group: a service has no seat.
    EXPECT_NE(line.find(std::string("GROUP=\"") + kPrinterGroup + "\""), std::string::npos)
        << line;
    EXPECT_NE(line.find("MODE=\"0660\""), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace halvex
