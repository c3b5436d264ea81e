// SPDX-License-Identifier: Apache-2.0
#include "gadget/configfs_gadget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace halvex {
namespace {

// Builds a USB gadget as a tree of folders, attribute files and one link, attaches it to a
// controller and takes it down again. Create has to succeed before Bind, which writes the
// controller's name into the finished tree; Remove detaches first and then works from the leaves
// up. Create and Bind stop at the first failure and report it through `error`, while Unbind and
// Remove ignore failures.
std::string Hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

// A folder that already exists is no error, so Create can run again over an existing tree. Only
// one level is made, so parents must come first.
bool MakeFolder(const std::filesystem::path& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  if (ec) {
    *error = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool WriteAttribute(const std::filesystem::path& file, const std::string& text,
                    std::string* error) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  // configfs attributes exist with their folder; creating the file only happens when the tree
  // is a plain folder (tests).
  if (fd < 0 && errno == ENOENT) fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = text + "\n";
  // Written in a single call, because configfs takes each write to an attribute as a complete
  // value.
  const ssize_t n = ::write(fd, line.data(), line.size());
  // Saved before close, which may change errno.
  const int writeErrno = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) {
    *error = "cannot write '" + text + "' to " + file.string() + ": " +
             (n < 0 ? std::strerror(writeErrno) : "short write");
    return false;
  }
  return true;
}

// `folder_` reads `name` before it is moved from. Members are initialised in the order of their
// declaration, so `folder_` must stay declared ahead of `name_`.
ConfigfsGadget::ConfigfsGadget(std::filesystem::path gadgetsRoot, std::string name)
    : folder_(std::move(gadgetsRoot) / name), name_(std::move(name)) {}

bool ConfigfsGadget::Create(const GadgetIdentity& identity, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path strings = folder_ / "strings" / "0x409";
  const fs::path config = folder_ / "configs" / "c.1";
  // In configfs the part before the dot selects the function type, here FunctionFS, and the rest
  // names the instance.
  const fs::path function = folder_ / "functions" / ("ffs." + name_);
  const fs::path link = config / ("ffs." + name_);

  if (!MakeFolder(folder_, error)) return false;
  // In configfs these folders come with the gadget; in a plain folder they are made here.
  for (const fs::path& dir : {folder_ / "strings", folder_ / "configs", folder_ / "functions"}) {
    if (!MakeFolder(dir, error)) return false;
  }
  if (!MakeFolder(strings, error) || !MakeFolder(config, error) ||
      !MakeFolder(config / "strings", error) || !MakeFolder(config / "strings" / "0x409", error) ||
      !MakeFolder(function, error)) {
    return false;
  }

  const std::vector<std::pair<fs::path, std::string>> attributes = {
      {folder_ / "idVendor", Hex4(identity.VendorId)},
      {folder_ / "idProduct", Hex4(identity.ProductId)},
      {folder_ / "bcdDevice", Hex4(identity.DeviceRelease)},
      // Class, subclass and protocol come from the interface.
      {folder_ / "bDeviceClass", "0x00"},
      {folder_ / "max_speed", identity.SuperSpeed ? "super-speed" : "high-speed"},
      {strings / "manufacturer", identity.Manufacturer},
      {strings / "product", identity.Product},
      {strings / "serialnumber", identity.SerialNumber},
      {config / "strings" / "0x409" / "configuration", "Printer"},
      // Self-powered: the printer does not draw its power from the bus.
      {config / "bmAttributes", "0xc0"},
      {config / "MaxPower", "2"},
  };
  // A failure leaves the folders and the attributes written so far in place.
  for (const auto& [file, text] : attributes) {
    if (!WriteAttribute(file, text, error)) return false;
  }

  std::error_code ec;
  // Creating a link that exists would fail, so a repeated Create keeps the one it finds.
  if (!fs::is_symlink(link, ec)) {
    fs::create_directory_symlink(function, link, ec);
    if (ec) {
      *error = "cannot link the function into the configuration: " + ec.message();
      return false;
    }
  }
  return true;
}

bool ConfigfsGadget::Bind(const std::string& udc, std::string* error) {
  if (udc.empty()) {
    *error = "no USB device controller (is dummy_hcd loaded?)";
    return false;
  }
  return WriteAttribute(folder_ / "UDC", udc, error);
}

void ConfigfsGadget::Unbind() {
  // Writing a blank name detaches; it fails harmlessly when the gadget is not bound (FunctionFS
  // unbinds by itself when ep0 is closed).
  std::string ignored;
  // WriteAttribute adds a line break, so the empty name still reaches the kernel as a write of one
  // byte.
  WriteAttribute(folder_ / "UDC", "", &ignored);
}

void ConfigfsGadget::Remove() {
  namespace fs = std::filesystem;
  Unbind();
  std::error_code ec;
  const fs::path config = folder_ / "configs" / "c.1";
  // The link goes before the folders: configfs refuses to remove a function that a configuration
  // still links to, or a configuration that still holds a link.
  fs::remove(config / ("ffs." + name_), ec);
  // Children come before parents, as rmdir takes no folder with subfolders made by the user.
  // Attribute files are not deleted one by one, since configfs drops them with their folder.
  // Folders that are absent just make rmdir fail, so a partly built tree can be removed too.
  for (const fs::path& dir :
       {config / "strings" / "0x409", config, folder_ / "functions" / ("ffs." + name_),
        folder_ / "strings" / "0x409", folder_}) {
    ::rmdir(dir.c_str());
  }
}

// Directory order is unspecified, so the smallest name is taken to make the choice repeatable.
// Names compare as text: "dummy_udc.10" comes before "dummy_udc.2". An unreadable or empty folder
// gives "", which Bind refuses.
std::string ConfigfsGadget::FirstUdc(const std::filesystem::path& udcClassDir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(udcClassDir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  if (names.empty()) return "";
  return *std::min_element(names.begin(), names.end());
}

}  // namespace halvex
