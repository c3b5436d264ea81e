// SPDX-License-Identifier: Apache-2.0
// The configfs tree the gadget writes, checked in a plain folder: the ids the host's device
// table matches, the speed the controller is asked for, and the function linked into the
// configuration. A restarted firmware (the unplug test) must be able to reuse the tree.

#include "gadget/configfs_gadget.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

// Runs ConfigfsGadget against a temporary folder, so no kernel configfs or USB controller is
// needed: a test creates the tree with the values from Identity, then compares files and the
// symlink with what the kernel would be given. The parameterized tests run once per speed flag;
// the plain ones cover binding with an empty controller name and picking a controller from a
// folder. Read returns an empty string for a file it cannot open, so a missing attribute shows up
// as a content mismatch.
std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

GadgetIdentity Identity(bool superSpeed) {
  GadgetIdentity id;
  id.VendorId = 0x04B4;
  id.ProductId = 0x00F1;
  id.Manufacturer = "Halvex";
  id.Product = "Gadget printer";
  id.SerialNumber = "0001";
  id.SuperSpeed = superSpeed;
  return id;
}

class ConfigfsGadgetTest : public ::testing::TestWithParam<bool> {
 protected:
  test::TempDir dir_;
};

TEST_P(ConfigfsGadgetTest, WritesIdsStringsSpeedAndLinksTheFunction) {
  ConfigfsGadget gadget(dir_.Path(), "halvex");
  std::string error;
  ASSERT_TRUE(gadget.Create(Identity(GetParam()), &error)) << error;
  const auto g = dir_ / "halvex";
  // Ids are written as four lower-case hex digits with leading zeros kept and a newline: 0x00F1
  // must read 0x00f1, not 0xf1.
  EXPECT_EQ(Read(g / "idVendor"), "0x04b4\n");
  EXPECT_EQ(Read(g / "idProduct"), "0x00f1\n");
  EXPECT_EQ(Read(g / "max_speed"), GetParam() ? "super-speed\n" : "high-speed\n");
  EXPECT_EQ(Read(g / "strings" / "0x409" / "product"), "Gadget printer\n");
  EXPECT_EQ(Read(g / "strings" / "0x409" / "manufacturer"), "Halvex\n");
  const auto link = g / "configs" / "c.1" / "ffs.halvex";
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  // read_symlink returns the stored target unresolved, so the link must hold this very path and
  // not a relative one.
  EXPECT_EQ(std::filesystem::read_symlink(link), g / "functions" / "ffs.halvex");
}

TEST_P(ConfigfsGadgetTest, ALeftoverTreeIsReusedByTheNextStart) {
  std::string error;
  {
    ConfigfsGadget first(dir_.Path(), "halvex");
    // The first start is high speed in both runs, so with the parameter true the second Create
    // must replace high-speed with super-speed under the same name.
    ASSERT_TRUE(first.Create(Identity(false), &error)) << error;
  }
  ConfigfsGadget second(dir_.Path(), "halvex");
  ASSERT_TRUE(second.Create(Identity(GetParam()), &error)) << error;
  EXPECT_EQ(Read(dir_ / "halvex" / "max_speed"), GetParam() ? "super-speed\n" : "high-speed\n");
}

INSTANTIATE_TEST_SUITE_P(Speeds, ConfigfsGadgetTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Super" : "High";
                         });

TEST(ConfigfsGadget, BindWithoutAControllerSaysSo) {
  test::TempDir dir;
  ConfigfsGadget gadget(dir.Path(), "halvex");
  std::string error;
  ASSERT_TRUE(gadget.Create(Identity(false), &error)) << error;
  // Create succeeds without a controller; only Bind needs one.
  EXPECT_FALSE(gadget.Bind("", &error));
  EXPECT_NE(error.find("dummy_hcd"), std::string::npos) << error;
}

TEST(ConfigfsGadget, FirstUdcIsTheLowestNameOrNoneAtAll) {
  test::TempDir dir;
  // A missing folder and an empty one both give an empty name rather than an exception.
  EXPECT_EQ(ConfigfsGadget::FirstUdc(dir / "missing"), "");
  EXPECT_EQ(ConfigfsGadget::FirstUdc(dir.Path()), "");
  // Made in descending order, so that returning the first one created would fail; folder iteration
  // itself promises no order.
  std::filesystem::create_directory(dir / "dummy_udc.1");
  std::filesystem::create_directory(dir / "dummy_udc.0");
  EXPECT_EQ(ConfigfsGadget::FirstUdc(dir.Path()), "dummy_udc.0");
}

}  // namespace
}  // namespace halvex
