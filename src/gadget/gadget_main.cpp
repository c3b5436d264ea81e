// halvex-gadget: the printer's firmware as a USB device, through configfs and FunctionFS. It
// builds the gadget, binds it to a device controller (in the test guest: dummy_hcd, whose host
// side then enumerates it like a plugged-in printer), serves the firmware until SIGTERM or
// SIGINT, and takes the gadget away again, which the host sees as an unplug.

#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "gadget/configfs_gadget.h"
#include "gadget/echo_firmware.h"
#include "gadget/ffs_descriptors.h"
#include "gadget/ffs_function.h"
#include "gadget/gadget_loop.h"

namespace {

// Stop signals are taken by a thread of their own with sigwait, so no handler and no global
// flag are needed; SIGALRM (the data-stage watchdog) stays with the main thread.
class StopSignals {
 public:
  explicit StopSignals(std::atomic<bool>& stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([&stop, set] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      int sig = 0;
      sigwait(&set, &sig);
      stop = true;
    });
  }
  ~StopSignals() {
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace halvex;
  CLI::App app{"The printer's firmware as a USB gadget (configfs + FunctionFS)", "halvex-gadget"};
  std::string firmwareName = "echo";
  bool superSpeed = false;
  std::string configfsRoot = "/sys/kernel/config";
  std::string name = "halvex";
  std::string mountDir;
  std::string udc;
  uint16_t vendorId = 0x04B4;
  uint16_t productId = 0x00F1;
  std::string serial = "0001";
  std::string product = "Gadget printer";
  bool verbose = false;
  GadgetLoopOptions loopOptions;
  app.add_option("--firmware", firmwareName, "What answers on the device: echo (link probe)")
      ->check(CLI::IsMember({"echo"}))
      ->capture_default_str();
  app.add_flag("--super-speed", superSpeed, "Offer SuperSpeed (high speed otherwise)");
  app.add_option("--configfs", configfsRoot, "Where configfs is mounted")->capture_default_str();
  app.add_option("--name", name, "Gadget and FunctionFS instance name")->capture_default_str();
  app.add_option("--mount", mountDir, "FunctionFS mount point (default /dev/ffs-NAME)");
  app.add_option("--udc", udc, "Device controller to bind to (default: the first one)");
  app.add_option("--vendor-id", vendorId, "USB vendor id")->capture_default_str();
  app.add_option("--product-id", productId, "USB product id")->capture_default_str();
  app.add_option("--product", product, "Product string")->capture_default_str();
  app.add_option("--serial", serial, "Serial number string")->capture_default_str();
  app.add_option("--read-size", loopOptions.ReadSize, "Bytes per queued bulk read")
      ->check(CLI::Range(size_t{512}, size_t{16} << 20))
      ->capture_default_str();
  app.add_option("--read-depth", loopOptions.ReadDepth, "Bulk reads kept queued")
      ->check(CLI::Range(size_t{1}, size_t{32}))
      ->capture_default_str();
  app.add_flag("--verbose", verbose, "Log link events on stderr");
  CLI11_PARSE(app, argc, argv);
  loopOptions.Verbose = verbose;
  if (mountDir.empty()) mountDir = "/dev/ffs-" + name;
  if (udc.empty()) udc = ConfigfsGadget::FirstUdc("/sys/class/udc");

  std::atomic<bool> stop{false};
  StopSignals signals(stop);

  std::unique_ptr<GadgetFirmware> firmware = std::make_unique<EchoFirmware>();

  GadgetIdentity identity;
  identity.VendorId = vendorId;
  identity.ProductId = productId;
  identity.Manufacturer = "Halvex";
  identity.Product = product;
  identity.SerialNumber = serial;
  identity.SuperSpeed = superSpeed;

  ConfigfsGadget gadget(std::filesystem::path(configfsRoot) / "usb_gadget", name);
  FfsFunction function;
  std::string error;
  const std::vector<uint8_t> descriptors = FunctionDescriptors();
  const std::vector<uint8_t> strings = FunctionStrings("Printer band data");
  if (!gadget.Create(identity, &error) || !function.Mount(name, mountDir, &error) ||
      !function.OpenEp0(descriptors, strings, &error) || !gadget.Bind(udc, &error)) {
    std::fprintf(stderr, "halvex-gadget: %s\n", error.c_str());
    function.Close();
    gadget.Remove();
    return 2;
  }
  std::printf("HX-GADGET ready udc=%s speed=%s firmware=%s\n", udc.c_str(),
              superSpeed ? "super" : "high", firmwareName.c_str());
  std::fflush(stdout);

  GadgetLoop loop(function, *firmware, stop, loopOptions);
  const int status = loop.Run();

  gadget.Unbind();
  function.Close();
  gadget.Remove();
  std::printf("HX-GADGET stopped setups=%llu bulk_bytes=%llu\n",
              static_cast<unsigned long long>(loop.SetupRequests()),
              static_cast<unsigned long long>(loop.BulkBytes()));
  return status;
}
