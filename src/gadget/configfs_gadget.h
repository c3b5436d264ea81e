// SPDX-License-Identifier: Apache-2.0
#pragma once
// The gadget's configfs tree: device ids and strings, one configuration holding one FunctionFS
// function, and the bind to a UDC. Only ever run inside the test guest (or on a real device
// controller); nothing here is needed on a build machine.

#include <cstdint>
#include <filesystem>
#include <string>

namespace halvex {

struct GadgetIdentity {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  uint16_t DeviceRelease = 0x0100;
  std::string Manufacturer;
  std::string Product;
  std::string SerialNumber;
  bool SuperSpeed = false;  // offer SuperSpeed; high speed otherwise
};

class ConfigfsGadget {
 public:
  // `gadgetsRoot` is configfs's usb_gadget folder; `name` names the gadget folder and the
  // FunctionFS instance, which is also the device name to mount FunctionFS with.
  ConfigfsGadget(std::filesystem::path gadgetsRoot, std::string name);
  ConfigfsGadget(const ConfigfsGadget&) = delete;
  ConfigfsGadget& operator=(const ConfigfsGadget&) = delete;

  // Builds the tree (a leftover tree of the same name is reused). False with a message on error.
  bool Create(const GadgetIdentity& identity, std::string* error);
  // Attaches the gadget to the UDC named `udc`: the host sees the device plugged in.
  bool Bind(const std::string& udc, std::string* error);
  // Detaches it: the host sees the device unplugged.
  void Unbind();
  // Unbinds and removes the tree (configfs removes attribute files with their folder).
  void Remove();

  const std::filesystem::path& Folder() const { return folder_; }
  const std::string& Name() const { return name_; }

  // The first UDC under `udcClassDir` (sorted by name), or "" when there is none.
  static std::string FirstUdc(const std::filesystem::path& udcClassDir);

 private:
  std::filesystem::path folder_;
  std::string name_;
};

// Writes `text` to a configfs attribute in a single write, as configfs wants it.
bool WriteAttribute(const std::filesystem::path& file, const std::string& text, std::string* error);

}  // namespace halvex
