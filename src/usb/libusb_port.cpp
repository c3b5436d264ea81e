// SPDX-License-Identifier: Apache-2.0
#include "usb/libusb_port.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "usb/device_table.h"

namespace halvex {

namespace {

// A string descriptor on a healthy device arrives within a few milliseconds. The limit keeps a
// device that has hung from stalling the device scan, which runs on the window's thread.
constexpr unsigned int kDescriptorTimeoutMs = 1000;
// The language of the string descriptors when the device lists none: US English.
constexpr uint16_t kDefaultLanguage = 0x0409;
// How long the hotplug thread's event handling waits at most before it looks whether it should
// end. Unwatch wakes it at once anyway; the limit only bounds a wake-up that went missing.
constexpr int kHotplugWaitMs = 500;

// Codes without a case of their own, such as LIBUSB_ERROR_IO or LIBUSB_ERROR_OVERFLOW, become
// Failed. Callers pass the raw libusb code, so the link sees nothing of libusb itself.
UsbStatus ToStatus(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return UsbStatus::Ok;
    case LIBUSB_ERROR_TIMEOUT:
      return UsbStatus::TimedOut;
    case LIBUSB_ERROR_PIPE:
      return UsbStatus::Stalled;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return UsbStatus::NoDevice;
    default:
      return UsbStatus::Failed;
  }
}

// Copies the descriptors into the library-independent form that FindPrinterInterface searches.
// When no configuration can be read, the result has its ids but no interfaces, so the device is
// not taken for a printer.
DeviceInfo Describe(libusb_device* device, const libusb_device_descriptor& descriptor) {
  DeviceInfo info;
  info.VendorId = descriptor.idVendor;
  info.ProductId = descriptor.idProduct;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
    // An unconfigured device: look at its first configuration.
    if (descriptor.bNumConfigurations == 0 ||
        libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS)
      return info;
  }
  // Interfaces and their alternate settings are flattened into one list: an interface with
  // settings 0 and 1 gives two entries with the same Number.
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = interface.altsetting[a];
      InterfaceInfo entry;
      entry.Number = alt.bInterfaceNumber;
      entry.AltSetting = alt.bAlternateSetting;
      entry.Class = alt.bInterfaceClass;
      for (int e = 0; e < alt.bNumEndpoints; ++e)
        entry.Endpoints.push_back(
            EndpointInfo{alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
      info.Interfaces.push_back(std::move(entry));
    }
  }
  // The entries hold copies, so nothing in info points into the configuration freed here.
  libusb_free_config_descriptor(config);
  return info;
}

// UTF-16LE of a string descriptor to UTF-8 (characters outside the BMP are dropped).
std::string Utf8FromDescriptor(const uint8_t* data, int length) {
  std::string text;
  // Bytes 0 and 1 are the descriptor's length and type, so the text starts at 2. The bound i + 1 <
  // length leaves out an odd last byte instead of reading past the end.
  for (int i = 2; i + 1 < length; i += 2) {
    const unsigned c = data[i] | (data[i + 1] << 8);
    // Characters outside the BMP arrive as two surrogates. Both halves fall in this range, so the
    // whole character goes.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes for 11 bits: U+00E9 becomes C3 A9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes for 16 bits: U+20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Takes two transfers: string descriptor 0 lists the device's languages, and the second asks for
// the string in the first of them. Any failure gives an empty string, which the caller treats as a
// missing name. A device that answers neither can cost two timeouts.
std::string ReadString(libusb_device_handle* handle, uint8_t index) {
  // Index 0 in a device descriptor means that the device has no such string.
  if (index == 0) return {};
  std::array<uint8_t, 255> buffer{};
  uint16_t language = kDefaultLanguage;
  int n = libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                  LIBUSB_DT_STRING << 8, 0, buffer.data(), buffer.size(),
                                  kDescriptorTimeoutMs);
  // Four bytes are the two-byte header and one language id, low byte first. With a shorter or
  // failed answer the default language stays.
  if (n >= 4 && buffer[1] == LIBUSB_DT_STRING) language = buffer[2] | (buffer[3] << 8);
  n = libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                              static_cast<uint16_t>(LIBUSB_DT_STRING << 8 | index), language,
                              buffer.data(), buffer.size(), kDescriptorTimeoutMs);
  if (n < 2 || buffer[1] != LIBUSB_DT_STRING) return {};
  // The smaller of the bytes received and the descriptor's own length counts. The buffer still
  // holds the language list from the first transfer, and bytes past n could come from there.
  return Utf8FromDescriptor(buffer.data(), std::min<int>(n, buffer[0]));
}

std::string IdText(uint16_t vendor, uint16_t product) {
  char text[32];
  std::snprintf(text, sizeof text, "USB device %04X:%04X", vendor, product);
  return text;
}

}  // namespace

// Holds the libusb state behind the port. Two locks split it: mutex covers the open device,
// watchMutex covers the watcher, so a watcher that runs does not hold up the device fields.
// CloseLocked, OpenLocked and OpenCandidate expect the caller to hold mutex; Printers reads just
// the context and needs no lock.
struct LibUsbPort::Impl {
  libusb_context* context = nullptr;
  std::string startError;

  // The current device. The mutex guards these fields only; transfers run outside it, since the
  // worker that owns the device is their only caller.
  mutable std::mutex mutex;
  libusb_device_handle* handle = nullptr;
  // Stays -1 while nothing is claimed, since 0 is a valid interface number.
  int claimedInterface = -1;
  uint8_t bulkOut = 0;
  std::string name;
  int speed = LIBUSB_SPEED_UNKNOWN;
  UsbAddress address;

  // Device carries a reference that Release gives back. Interface and Descriptor are copies and
  // need no cleanup.
  struct Candidate {
    libusb_device* Device;
    PrinterInterface Interface;
    libusb_device_descriptor Descriptor;
  };

  // The printers present now, in bus and port order; each holds a reference for the caller to
  // release with Release().
  std::vector<Candidate> Printers() {
    std::vector<Candidate> found;
    // The context is null when libusb_init failed; the port then simply lists no printers.
    if (context == nullptr) return found;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) return found;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
      if (!IsPrinterId(descriptor.idVendor, descriptor.idProduct)) continue;
      const std::optional<PrinterInterface> interface =
          FindPrinterInterface(Describe(list[i], descriptor));
      if (!interface) continue;
      // The extra reference keeps the device alive past libusb_free_device_list below, which drops
      // the list's own reference to each device.
      found.push_back(Candidate{libusb_ref_device(list[i]), *interface, descriptor});
    }
    libusb_free_device_list(list, 1);
    // Sorts by where a device is plugged in, not by its address, which changes at each replug, so
    // an index keeps its meaning while the same ports are in use. Unused places in the port path
    // are 0, which puts port 2 ahead of port 2.1 behind a hub.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
      std::array<uint8_t, 8> pa{}, pb{};
      const int na = libusb_get_port_numbers(a.Device, pa.data(), pa.size());
      const int nb = libusb_get_port_numbers(b.Device, pb.data(), pb.size());
      const auto ka = std::make_tuple(libusb_get_bus_number(a.Device), pa, na);
      const auto kb = std::make_tuple(libusb_get_bus_number(b.Device), pb, nb);
      return ka < kb;
    });
    return found;
  }

  static void Release(std::vector<Candidate>& candidates) {
    for (Candidate& c : candidates) libusb_unref_device(c.Device);
    candidates.clear();
  }

  // The interface is released while the handle is still valid, then every field goes back to its
  // closed value. With nothing open it returns at once, so it can be called repeatedly.
  void CloseLocked() {
    if (handle == nullptr) return;
    if (claimedInterface >= 0) libusb_release_interface(handle, claimedInterface);
    libusb_close(handle);
    handle = nullptr;
    claimedInterface = -1;
    bulkOut = 0;
    name.clear();
    speed = LIBUSB_SPEED_UNKNOWN;
    address = {};
  }

  bool OpenLocked(int index) {
    // Closing comes first, so an interface claimed by this port is free to be claimed again. It
    // also means that a failed open, even with an index out of range, leaves the port closed.
    CloseLocked();
    std::vector<Candidate> printers = Printers();
    bool opened = false;
    if (index >= 0 && static_cast<size_t>(index) < printers.size()) {
      const Candidate& c = printers[static_cast<size_t>(index)];
      opened = OpenCandidate(c);
    }
    // The references can go even after a successful open, because an open libusb handle holds its
    // own reference to the device. c must not be used after this.
    Release(printers);
    return opened;
  }

  // Opens, configures and claims the device, and sets the fields only when all that has worked.
  // Each failure path undoes its earlier steps, so no handle or claim is left behind on false.
  bool OpenCandidate(const Candidate& c) {
    libusb_device_handle* h = nullptr;
    if (libusb_open(c.Device, &h) != LIBUSB_SUCCESS) return false;
    // A kernel driver that grabbed the interface gives it back while we hold it.
    libusb_set_auto_detach_kernel_driver(h, 1);
    int configuration = 0;
    // Configuration 0 means unconfigured, and interfaces can be claimed only once a configuration
    // is set. The first one is chosen, the same that Describe falls back to, so the interface
    // found there is the one claimed here.
    if (libusb_get_configuration(h, &configuration) == LIBUSB_SUCCESS && configuration == 0) {
      libusb_config_descriptor* config = nullptr;
      if (libusb_get_config_descriptor(c.Device, 0, &config) == LIBUSB_SUCCESS) {
        libusb_set_configuration(h, config->bConfigurationValue);
        libusb_free_config_descriptor(config);
      }
    }
    if (libusb_claim_interface(h, c.Interface.Number) != LIBUSB_SUCCESS) {
      libusb_close(h);
      return false;
    }
    // An interface starts in setting 0, so a request is needed only for another setting, whose
    // endpoints would otherwise not be usable.
    if (c.Interface.AltSetting != 0 &&
        libusb_set_interface_alt_setting(h, c.Interface.Number, c.Interface.AltSetting) !=
            LIBUSB_SUCCESS) {
      libusb_release_interface(h, c.Interface.Number);
      libusb_close(h);
      return false;
    }
    // From here on the open has succeeded. The strings read below only shape the name, and a
    // device that does not answer them is still usable.
    handle = h;
    claimedInterface = c.Interface.Number;
    bulkOut = c.Interface.BulkOutEndpoint;
    speed = libusb_get_device_speed(c.Device);
    address = UsbAddress{libusb_get_bus_number(c.Device), libusb_get_device_address(c.Device)};
    const std::string manufacturer = ReadString(h, c.Descriptor.iManufacturer);
    const std::string product = ReadString(h, c.Descriptor.iProduct);
    // The name avoids repeating the manufacturer: "Foo" with product "Foo 100" gives "Foo 100",
    // while "Foo" with "X100" gives "Foo X100". Without a product string the ids stand in.
    if (product.empty())
      name = IdText(c.Descriptor.idVendor, c.Descriptor.idProduct);
    else if (manufacturer.empty() || product.rfind(manufacturer, 0) == 0)
      name = product;
    else
      name = manufacturer + " " + product;
    return true;
  }

  // Returns a plain copy of the pointer, taken under the lock. It does not keep the device open:
  // Open, Reopen or destruction during a transfer would close the handle under it.
  libusb_device_handle* Handle() const {
    std::lock_guard lock(mutex);
    return handle;
  }

  // Hotplug. `watcher` is called from the event thread only, with watchMutex held.
  std::mutex watchMutex;
  std::function<void()> watcher;
  libusb_hotplug_callback_handle hotplugHandle = 0;
  // Read and written by Watch and Unwatch without a lock, so those two must not run at the same
  // time.
  bool hotplugRegistered = false;
  // Atomic because Watch and Unwatch write it while the event thread reads it.
  std::atomic<bool> eventsRunning{false};
  std::thread eventThread;

  // Runs for arrivals and departures alike. A device that has left can still be checked, since
  // libusb keeps its descriptor in memory. Only the ids are compared, so the watcher may also be
  // called for a device without a printer interface and should scan again to learn what is there.
  static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event,
                                   void* self) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return 0;
    if (!IsPrinterId(descriptor.idVendor, descriptor.idProduct)) return 0;
    Impl& impl = *static_cast<Impl*>(self);
    std::lock_guard lock(impl.watchMutex);
    // The watcher must not call Watch or Unwatch: Unwatch joins the event thread, which is the
    // thread running here.
    if (impl.watcher) impl.watcher();
    return 0;  // stay registered
  }

  void RunEvents() {
    while (eventsRunning.load()) {
      // The wait is given in microseconds: 500 ms is 500,000, which stays below the full second
      // that tv_usec must not reach.
      timeval wait{0, kHotplugWaitMs * 1000};
      libusb_handle_events_timeout_completed(context, &wait, nullptr);
    }
  }
};

// A failed start does not throw. It leaves the context null and the reason in startError, and the
// other methods then report no devices and no hotplug.
LibUsbPort::LibUsbPort() : impl_(std::make_unique<Impl>()) {
  const int rc = libusb_init(&impl_->context);
  if (rc != LIBUSB_SUCCESS) {
    impl_->context = nullptr;
    impl_->startError = std::string("libusb could not start: ") + libusb_strerror(rc);
  }
}

// The order matters: the event thread uses the context and must end first, then the handle is
// closed, and libusb_exit comes last because both belong to the context.
LibUsbPort::~LibUsbPort() {
  Unwatch();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->CloseLocked();
  }
  if (impl_->context != nullptr) libusb_exit(impl_->context);
}

bool LibUsbPort::Available() const {
  return impl_->context != nullptr;
}
const std::string& LibUsbPort::StartError() const {
  return impl_->startError;
}

// Lists the bus anew at each call and opens nothing, so it works with or without an open device.
// The count can be out of date by the time Open lists again; Open checks its index against its own
// list.
int LibUsbPort::DeviceCount() {
  std::vector<Impl::Candidate> printers = impl_->Printers();
  const int count = static_cast<int>(printers.size());
  Impl::Release(printers);
  return count;
}

bool LibUsbPort::Open(int index) {
  std::lock_guard lock(impl_->mutex);
  return impl_->OpenLocked(index);
}

bool LibUsbPort::Reopen() {
  std::lock_guard lock(impl_->mutex);
  // Lists the devices again, since a replugged printer is a new device to libusb, and takes the
  // first in bus and port order.
  return impl_->OpenLocked(0);
}

bool LibUsbPort::IsOpen() const {
  return impl_->Handle() != nullptr;
}

std::string LibUsbPort::FriendlyName() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->name;
}

bool LibUsbPort::IsSuperSpeed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handle != nullptr &&
         (impl_->speed == LIBUSB_SPEED_SUPER || impl_->speed == LIBUSB_SPEED_SUPER_PLUS);
}

bool LibUsbPort::IsHighSpeed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handle != nullptr && impl_->speed == LIBUSB_SPEED_HIGH;
}

UsbAddress LibUsbPort::Address() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->address;
}

uint8_t LibUsbPort::BulkOutEndpoint() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bulkOut;
}

UsbResult LibUsbPort::ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                                 uint32_t timeoutMs) {
  libusb_device_handle* handle = impl_->Handle();
  // The length field of a control transfer has 16 bits. Larger data are refused before the cast
  // below could cut the size short: 65,537 would become 1.
  if (handle == nullptr || data.size() > UINT16_MAX) return UsbResult{UsbStatus::NoDevice, 0};
  // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
  const int n = libusb_control_transfer(handle, request.RequestType, request.Request, request.Value,
                                        request.Index, const_cast<uint8_t*>(data.data()),
                                        static_cast<uint16_t>(data.size()), timeoutMs);
  // A negative result is a libusb error code; zero or more is the number of data bytes moved.
  if (n < 0) return UsbResult{ToStatus(n), 0};
  return UsbResult{UsbStatus::Ok, static_cast<size_t>(n)};
}

UsbResult LibUsbPort::ControlInByte(const ControlRequest& request, uint8_t& byte,
                                    uint32_t timeoutMs) {
  libusb_device_handle* handle = impl_->Handle();
  if (handle == nullptr) return UsbResult{UsbStatus::NoDevice, 0};
  uint8_t answer = 0;
  const int n = libusb_control_transfer(handle, request.RequestType, request.Request, request.Value,
                                        request.Index, &answer, 1, timeoutMs);
  if (n < 0) return UsbResult{ToStatus(n), 0};
  // The caller's byte changes only when one really arrived. An answer without data still gives Ok,
  // with a count of 0, so the count has to be checked before the byte is used.
  if (n == 1) byte = answer;
  return UsbResult{UsbStatus::Ok, static_cast<size_t>(n)};
}

bool LibUsbPort::HasHotplug() const {
  return impl_->context != nullptr && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
}

bool LibUsbPort::Watch(std::function<void()> changed) {
  if (!HasHotplug()) return false;
  // A new watch replaces the earlier one. Ending that first also keeps eventThread from being
  // assigned while it is still joinable, which would terminate the program.
  Unwatch();
  {
    std::lock_guard lock(impl_->watchMutex);
    // Set before the callback is registered, so the first event already finds its watcher.
    impl_->watcher = std::move(changed);
  }
  // Every device: the callback picks the printers by their ids, as the device scan does.
  const int rc = libusb_hotplug_register_callback(
      impl_->context,
      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                        LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
      static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
      LIBUSB_HOTPLUG_MATCH_ANY, &Impl::OnHotplug, impl_.get(), &impl_->hotplugHandle);
  if (rc != LIBUSB_SUCCESS) {
    std::lock_guard lock(impl_->watchMutex);
    impl_->watcher = nullptr;
    return false;
  }
  impl_->hotplugRegistered = true;
  // Must be true before the thread starts, or RunEvents could see false and end at once.
  impl_->eventsRunning.store(true);
  impl_->eventThread = std::thread([impl = impl_.get()] { impl->RunEvents(); });
  return true;
}

void LibUsbPort::Unwatch() {
  if (!impl_->hotplugRegistered) return;
  // Cleared before the wake-up below; the other way round, the thread could wake, still read true
  // and wait again.
  impl_->eventsRunning.store(false);
  libusb_hotplug_deregister_callback(impl_->context, impl_->hotplugHandle);
  // Wakes the event thread out of its wait, so it sees that it should end.
  libusb_interrupt_event_handler(impl_->context);
  // Joined without holding watchMutex: a callback in progress may be waiting for that lock, and
  // the two would block each other. After the join no callback of this watch can run, so the
  // watcher can be dropped.
  impl_->eventThread.join();
  impl_->hotplugRegistered = false;
  std::lock_guard lock(impl_->watchMutex);
  impl_->watcher = nullptr;
}

UsbResult LibUsbPort::BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) {
  libusb_device_handle* handle = impl_->Handle();
  const uint8_t endpoint = BulkOutEndpoint();
  // Endpoint 0 is the control endpoint, so 0 serves as the mark for no bulk endpoint.
  if (handle == nullptr || endpoint == 0) return UsbResult{UsbStatus::NoDevice, 0};
  // libusb takes the length as an int, so a larger size would not survive the cast.
  if (data.size() > static_cast<size_t>(INT_MAX)) return UsbResult{UsbStatus::Failed, 0};
  int transferred = 0;
  const int rc = libusb_bulk_transfer(handle, endpoint, const_cast<uint8_t*>(data.data()),
                                      static_cast<int>(data.size()), &transferred, timeoutMs);
  // A stalled endpoint stays halted until the host clears it: without this every resend of the
  // band would stall again, however often the link recovers.
  if (rc == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle, endpoint);
  // The count is passed on with failures too: a transfer that times out may already have moved
  // part of the data, and the caller can see how much.
  return UsbResult{ToStatus(rc), static_cast<size_t>(std::max(transferred, 0))};
}

}  // namespace halvex
