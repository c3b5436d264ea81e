// SPDX-License-Identifier: Apache-2.0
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
#include <optional>
#include <string>
#include <thread>

#include "common/clock.h"
#include "gadget/configfs_gadget.h"
#include "gadget/echo_firmware.h"
#include "gadget/ffs_descriptors.h"
#include "gadget/ffs_function.h"
#include "gadget/gadget_loop.h"
#include "gadget/model_firmware.h"
#include "sim/fault_script.h"
#include "sim/firmware_model.h"
#include "usb/device_table.h"

namespace {

// Stop signals are taken by a thread of their own with sigwait, so no handler and no global
// flag are needed; SIGALRM (the data-stage watchdog) stays with the main thread.
class StopSignals {
 public:
  // The thread keeps a reference to `stop`, so the flag must outlive this object. main declares
  // the flag first, and so destroys it last.
  explicit StopSignals(std::atomic<bool>& stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Blocked before the thread starts, because sigwait needs its signals blocked and later
    // threads inherit this mask. Unblocked, SIGTERM would end the process at once and leave the
    // gadget in configfs.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([&stop, set] {
      sigset_t all;
      sigfillset(&all);
      // With everything blocked here, a signal sent to the process, such as SIGALRM, has to be
      // delivered to another thread.
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      int sig = 0;
      // Takes one signal and then the thread ends. Further stop signals stay blocked and pending,
      // so a second Ctrl-C does not cut the teardown short.
      sigwait(&set, &sig);
      stop = true;
    });
  }
  ~StopSignals() {
    // Wakes the thread if no stop signal ever came, as after a failed bring-up; without this the
    // join would wait forever.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::thread thread_;
};

// Everything that puts the function on the bus, and takes it off again.
struct Bus {
  // The gadget and the function are borrowed and must outlive the Bus; the strings are its own
  // copies.
  halvex::ConfigfsGadget& Gadget;
  halvex::FfsFunction& Function;
  std::string Name;
  std::string MountDir;
  std::string Udc;

  // The order matters: FunctionFS has to be mounted and given its descriptors and strings through
  // ep0 before a controller can be bound. The first step that fails skips the rest and undoes
  // nothing, so the caller has to call TakeDown.
  bool BringUp(std::string* error) {
    const std::vector<uint8_t> descriptors = halvex::FunctionDescriptors();
    const std::vector<uint8_t> strings = halvex::FunctionStrings("Printer band data");
    return Function.Mount(Name, MountDir, error) && Function.OpenEp0(descriptors, strings, error) &&
           Gadget.Bind(Udc, error);
  }
  // Runs in reverse of BringUp, leaving the bus before the function's files are closed. main also
  // calls it when Create or BringUp has failed, so it has to cope with steps that were never
  // reached.
  void TakeDown() {
    Gadget.Unbind();
    Function.Close();
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace halvex;
  CLI::App app{"The printer's firmware as a USB gadget (configfs + FunctionFS)", "halvex-gadget"};
  std::string firmwareName = "model";
  bool superSpeed = false;
  std::string faultText;
  // 0 means not given: the option's range starts at 1, so the command line cannot set it.
  uint32_t passMs = 0;
  std::string configfsRoot = "/sys/kernel/config";
  std::string name = "halvex";
  std::string mountDir;
  std::string udc;
  uint16_t vendorId = kPrinterIdentities[0].VendorId;
  uint16_t productId = 0x00F1;
  std::string serial = "0001";
  std::string product = "Gadget printer";
  uint32_t unplugMs = 3000;
  bool verbose = false;
  GadgetLoopOptions loopOptions;
  app.add_option("--firmware", firmwareName,
                 "What answers on the device: model (the printer) or echo (link probe)")
      ->check(CLI::IsMember({"model", "echo"}))
      ->capture_default_str();
  app.add_flag("--super-speed", superSpeed, "Offer SuperSpeed (high speed otherwise)");
  app.add_option("--faults", faultText,
                 "Fault script, as the virtual printer's (KIND@N or KIND@NxK, comma-separated)");
  app.add_option("--pass-ms", passMs,
                 "Print time of every pass in ms, whatever its width (default: the model's "
                 "realistic time, 250 ms + 30 us a column); under emulation 1200 leaves about a "
                 "second either side of the host's 150 ms and 51-read windows")
      ->check(CLI::Range(1u, 60'000u));
  app.add_option("--unplug-after-bytes", loopOptions.UnplugAfterBytes,
                 "Leave the bus once this many bulk bytes have arrived, as a pulled cable");
  app.add_option("--unplug-ms", unplugMs, "How long the cable stays out")->capture_default_str();
  app.add_option("--configfs", configfsRoot, "Where configfs is mounted")->capture_default_str();
  app.add_option("--name", name, "Gadget and FunctionFS instance name")->capture_default_str();
  app.add_option("--mount", mountDir, "FunctionFS mount point (default /dev/ffs-NAME)");
  app.add_option("--udc", udc, "Device controller to bind to (default: the first one)");
  app.add_option("--vendor-id", vendorId, "USB vendor id")->capture_default_str();
  app.add_option("--product-id", productId, "USB product id")->capture_default_str();
  app.add_option("--product", product, "Product string")->capture_default_str();
  app.add_option("--serial", serial, "Serial number string")->capture_default_str();
  app.add_option("--read-size", loopOptions.ReadSize, "Bytes per queued bulk read")
      ->check(CLI::Range(size_t{1024}, size_t{16} << 20))
      ->capture_default_str();
  app.add_option("--read-depth", loopOptions.ReadDepth, "Bulk reads kept queued")
      ->check(CLI::Range(size_t{1}, size_t{32}))
      ->capture_default_str();
  app.add_flag("--verbose", verbose, "Log link events on stderr");
  CLI11_PARSE(app, argc, argv);
  loopOptions.Verbose = verbose;
  // Reads must hold whole packets, and 1,024 bytes are one SuperSpeed bulk packet or two
  // high-speed ones. For example, 1500 passes the range check above but leaves 476 and is refused.
  if (loopOptions.ReadSize % 1024 != 0) {
    std::fprintf(stderr, "halvex-gadget: --read-size must be a multiple of 1024\n");
    return 2;
  }
  if (mountDir.empty()) mountDir = "/dev/ffs-" + name;
  if (udc.empty()) udc = ConfigfsGadget::FirstUdc("/sys/class/udc");

  std::string error;
  // The fault script is checked before anything is created in configfs, so these exits have
  // nothing to undo.
  std::optional<FaultScript> faults = FaultScript::Parse(faultText, &error);
  if (!faults) {
    std::fprintf(stderr, "halvex-gadget: --faults: %s\n", error.c_str());
    return 2;
  }
  if (const std::optional<std::string> refused = CheckGadgetFaults(*faults)) {
    std::fprintf(stderr, "halvex-gadget: --faults: %s\n", refused->c_str());
    return 2;
  }
  // EchoFirmware is built without the script, so its faults would be dropped silently.
  if (firmwareName == "echo" && !faults->Empty()) {
    std::fprintf(stderr, "halvex-gadget: --faults needs the model firmware\n");
    return 2;
  }
  FirmwareTimings timings;
  if (passMs > 0) {
    // The time per column goes to zero so that width no longer counts. By the default formula
    // 10,000 columns take 250 + 300 = 550 ms; with --pass-ms 1200 they take 1200 ms, as does any
    // other width.
    timings.PassOverheadMs = passMs;
    timings.ColumnPrintUs = 0;
  }

  std::atomic<bool> stop{false};
  // Started before the gadget exists, so a signal during set-up only sets `stop` and the normal
  // teardown still runs.
  StopSignals signals(stop);
  SteadyClock clock;
  std::unique_ptr<GadgetFirmware> firmware;
  ModelFirmware* model = nullptr;
  if (firmwareName == "echo") {
    firmware = std::make_unique<EchoFirmware>();
  } else {
    auto m = std::make_unique<ModelFirmware>(clock, timings, *faults);
    // `firmware` owns the object; `model` only looks at it for the closing report and stays null
    // with the echo firmware.
    model = m.get();
    firmware = std::move(m);
  }

  GadgetIdentity identity;
  identity.VendorId = vendorId;
  identity.ProductId = productId;
  identity.Manufacturer = "Halvex";
  identity.Product = product;
  identity.SerialNumber = serial;
  identity.SuperSpeed = superSpeed;

  ConfigfsGadget gadget(std::filesystem::path(configfsRoot) / "usb_gadget", name);
  FfsFunction function;
  Bus bus{gadget, function, name, mountDir, udc};
  if (!gadget.Create(identity, &error) || !bus.BringUp(&error)) {
    std::fprintf(stderr, "halvex-gadget: %s\n", error.c_str());
    bus.TakeDown();
    gadget.Remove();
    return 2;
  }
  std::printf("HX-GADGET ready udc=%s speed=%s firmware=%s faults=%s\n", udc.c_str(),
              superSpeed ? "super" : "high", firmwareName.c_str(),
              faults->Empty() ? "none" : faults->ToString().c_str());
  // Flushed at once, since stdout into a pipe is block-buffered and a waiting script would not see
  // the line.
  std::fflush(stdout);

  GadgetLoop loop(function, *firmware, stop, loopOptions);
  int status = loop.Run();
  // The replug happens once. The gadget's configfs tree stays in place meanwhile, and the same
  // firmware object serves again with the state it had.
  if (status == GadgetLoop::kUnplugged) {
    std::printf("HX-GADGET unplugged after %llu bulk bytes, for %u ms\n",
                static_cast<unsigned long long>(loop.BulkBytes()), unplugMs);
    std::fflush(stdout);
    bus.TakeDown();
    clock.SleepMs(unplugMs);
    if (!bus.BringUp(&error)) {
      std::fprintf(stderr, "halvex-gadget: back on the bus: %s\n", error.c_str());
      // Falls through to the common teardown, so a failed return to the bus still removes the
      // gadget.
      status = GadgetLoop::kFailed;
    } else {
      std::printf("HX-GADGET plugged in again\n");
      std::fflush(stdout);
      status = loop.Run();
    }
  }

  bus.TakeDown();
  gadget.Remove();
  std::printf("HX-GADGET stopped setups=%llu bulk_bytes=%llu",
              static_cast<unsigned long long>(loop.SetupRequests()),
              static_cast<unsigned long long>(loop.BulkBytes()));
  if (model != nullptr) {
    std::printf(" commands=%zu bands=%zu printed=%llu printed_digest=%016llx",
                model->Model().Commands().size(), model->Model().Bands().size(),
                static_cast<unsigned long long>(model->PrintedBands()),
                static_cast<unsigned long long>(model->PrintedDigest()));
    for (FaultKind kind : kAllFaultKinds) {
      // Only kinds that fired get a field, so a scripted fault whose count was never reached is
      // absent from the line.
      if (model->Faults().Fired(kind) > 0) {
        std::printf(" %s=%llu", std::string(FaultKindName(kind)).c_str(),
                    static_cast<unsigned long long>(model->Faults().Fired(kind)));
      }
    }
  }
  std::printf("\n");
  // A second kUnplugged also gives 1; exit code 2 is kept for bad options and failed set-up.
  return status == GadgetLoop::kStopped ? 0 : 1;
}
