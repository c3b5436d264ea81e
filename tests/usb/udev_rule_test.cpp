// SPDX-License-Identifier: Apache-2.0
// The installed udev rule must mark exactly the printers of the device table that the port can
// open (as far as udev's properties show them) and give those, and nothing else, to the seat
// user and the server's group. The rule is run here by a small evaluator of the udev syntax it
// uses, over devices as udev describes them.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "usb/device_table.h"

namespace halvex {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One "KEY op \"value\"" of a rule line.
struct Term {
  std::string Key;
  std::string Op;
  std::string Value;
};

std::vector<std::vector<Term>> ParseRule(const std::string& text) {
  std::vector<std::vector<Term>> rules;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<Term> terms;
    size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && (line[at] == ' ' || line[at] == ',')) ++at;
      if (at >= line.size()) break;
      const size_t op = line.find_first_of("=!+", at);
      const size_t quote = line.find('"', op);
      const size_t close = line.find('"', quote + 1);
      if (op == std::string::npos || quote == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << "cannot read: " << line.substr(at);
        return rules;
      }
      terms.push_back({line.substr(at, op - at), line.substr(op, quote - op),
                       line.substr(quote + 1, close - quote - 1)});
      at = close + 1;
    }
    rules.push_back(terms);
  }
  return rules;
}

// A USB device as udev sees it when the rule runs (after usb_id set ID_USB_INTERFACES).
std::map<std::string, std::string> UdevProperties(const DeviceInfo& device) {
  char vendor[8], product[8];
  std::snprintf(vendor, sizeof vendor, "%04x", device.VendorId);
  std::snprintf(product, sizeof product, "%04x", device.ProductId);
  std::string interfaces = ":";
  for (const InterfaceInfo& interface : device.Interfaces) {
    char entry[12];
    std::snprintf(entry, sizeof entry, "%02x0000:", interface.Class);
    if (interfaces.find(std::string(":") + entry) == std::string::npos) interfaces += entry;
  }
  return {{"SUBSYSTEM", "usb"},
          {"ENV{DEVTYPE}", "usb_device"},
          {"ATTR{idVendor}", vendor},
          {"ATTR{idProduct}", product},
          {"ENV{ID_USB_INTERFACES}", interfaces}};
}

// What the rule does to the device: the assignments it makes, by key ("TAG" collects).
std::map<std::string, std::string> RunRule(const std::string& text, const DeviceInfo& device) {
  std::map<std::string, std::string> properties = UdevProperties(device);
  std::map<std::string, std::string> assigned;
  for (const std::vector<Term>& rule : ParseRule(text)) {
    bool matches = true;
    for (const Term& t : rule) {
      if (t.Op != "==" && t.Op != "!=") continue;
      const auto found = properties.find(t.Key);
      const std::string value = found == properties.end() ? "" : found->second;
      const bool equal = fnmatch(t.Value.c_str(), value.c_str(), 0) == 0;
      matches = matches && (t.Op == "==" ? equal : !equal);
    }
    if (!matches) continue;
    for (const Term& t : rule) {
      if (t.Op == "=") {
        properties[t.Key] = t.Value;
        assigned[t.Key] = t.Value;
      } else if (t.Op == "+=") {
        assigned[t.Key] += (assigned[t.Key].empty() ? "" : " ") + t.Value;
      } else if (t.Op != "==" && t.Op != "!=") {
        ADD_FAILURE() << "unexpected operator " << t.Op << " in the rule";
      }
    }
  }
  return assigned;
}

constexpr EndpointInfo kBulkOut{0x01, 0x02};
constexpr EndpointInfo kBulkIn{0x81, 0x02};
constexpr EndpointInfo kInterruptOut{0x02, 0x03};

struct DeviceCase {
  const char* Name;
  DeviceInfo Device;
};

// Devices of the table's vendor with and without the printer's interface, and others.
std::vector<DeviceCase> Devices() {
  const uint16_t vendor = kPrinterIdentities[0].VendorId;
  return {
      {"Printer", {vendor, 0x1004, {{0, 0, 0xFF, {kBulkOut, kBulkIn}}}}},
      {"PrinterBehindAHidInterface",
       {vendor, 0x00F3, {{0, 0, 0x03, {kInterruptOut}}, {1, 0, 0xFF, {kBulkOut}}}}},
      {"SameVendorMassStorage", {vendor, 0x6830, {{0, 0, 0x08, {kBulkOut, kBulkIn}}}}},
      {"SameVendorHidOnly", {vendor, 0x0002, {{0, 0, 0x03, {kInterruptOut}}}}},
      {"OtherVendorVendorSpecific",
       {static_cast<uint16_t>(vendor ^ 0x0100), 0x1004, {{0, 0, 0xFF, {kBulkOut}}}}},
      {"NoInterfacesAtAll", {vendor, 0x1004, {}}},
  };
}

TEST(UdevRuleTest, TheBuiltRuleIsTheOneTheTableGives) {
  const std::string built = ReadFile(std::string(HALVEX_UDEV_RULE_DIR) + "/" + kUdevRuleFileName);
  ASSERT_FALSE(built.empty()) << "the build did not generate the rule";
  EXPECT_EQ(built, UdevRuleText());
}

class UdevRuleDeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(UdevRuleDeviceTest, EveryPrinterThePortOpensIsGivenAndNothingElse) {
  const DeviceInfo& device = GetParam().Device;
  const std::map<std::string, std::string> done = RunRule(UdevRuleText(), device);
  const bool marked = done.count(std::string("ENV{") + kPrinterMarker + "}") != 0;
  bool vendorSpecific = false;
  for (const InterfaceInfo& interface : device.Interfaces)
    vendorSpecific = vendorSpecific || interface.Class == kPrinterInterfaceClass;

  // Every device the port would print to is reachable.
  if (FindPrinterInterface(device)) {
    EXPECT_TRUE(marked);
  }
  // The rule narrows to the table's ids and the vendor-specific interface (the endpoints are
  // the port's to check).
  EXPECT_EQ(marked, IsPrinterId(device.VendorId, device.ProductId) && vendorSpecific);
  if (marked) {
    EXPECT_EQ(done.count("TAG") ? done.at("TAG") : "", "uaccess");
    EXPECT_EQ(done.count("GROUP") ? done.at("GROUP") : "", kPrinterGroup);
    EXPECT_EQ(done.count("MODE") ? done.at("MODE") : "", "0660");
  } else {
    EXPECT_TRUE(done.empty()) << "the rule changed a device that is no printer";
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, UdevRuleDeviceTest, ::testing::ValuesIn(Devices()),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(UdevRuleTest, OneMarkingLinePerTableEntryAndNoAccessForEveryone) {
  size_t marking = 0;
  for (const std::vector<Term>& rule : ParseRule(UdevRuleText())) {
    for (const Term& t : rule) {
      if (t.Key == std::string("ENV{") + kPrinterMarker + "}" && t.Op == "=") ++marking;
      if (t.Key == "MODE") {
        const int bits = std::stoi(t.Value, nullptr, 8);
        EXPECT_EQ(bits & 07, 0) << "others get access: MODE=" << t.Value;
      }
    }
  }
  EXPECT_EQ(marking, kPrinterIdentities.size());
}

}  // namespace
}  // namespace halvex
