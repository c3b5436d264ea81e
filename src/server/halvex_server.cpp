// SPDX-License-Identifier: Apache-2.0
#include "server/halvex_server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "history/job_history.h"
#include "link/device_scan.h"
#include "preview/dot_preview.h"
#include "server/commands.h"
#include "server/device_uri.h"
#include "server/dnssd_name.h"
#include "server/job_gate.h"
#include "server/job_values.h"
#include "server/picture_raster.h"
#include "server/server_printer.h"
#include "server/web_pages.h"
#include "settings/step_settings.h"
#include "usb/libusb_port.h"

namespace halvex::server {

namespace {

// Starts every stderr message here and is also the name given to papplSystemCreate.
constexpr const char* kBaseName = "halvex-server";
constexpr const char* kVersion = "1.0.0.1";
constexpr const char* kFooter =
    "Halvex print server: hold a job until the cylinder is mounted, then release it.";
constexpr const char* kMakeAndModel = "Halvex Rotary UV";
constexpr const char* kVirtualName = "virtual";
// The document that asks for a nozzle check (the web page's test page, `nozzle-check`).
constexpr std::string_view kNozzleCheckMagic = "HALVEX-NOZZLE-CHECK\n";

// The IPP attribute names come from the job value table, so that what SetUpDriver declares and
// what RequestOf looks up cannot drift apart.
constexpr const char* kFeatherTypeAttr = kFeatherType.Name;
constexpr const char* kUvLedIntervalAttr = kUvLedInterval.Name;
constexpr const char* kAddWhiteTimesAttr = kAddWhiteTimes.Name;

// One driver serves virtual and USB printers alike. Its entry count is passed by hand as 1 in both
// Main and CreateSystem, so a second entry needs both calls changed.
pappl_pr_driver_t kDrivers[] = {{kDriverName, kMakeAndModel, kDeviceId, nullptr}};

HalvexServer* ServerOf(void* data) {
  return static_cast<HalvexServer*>(data);
}

// The slot travels in the driver data's extension pointer, set by SetUpDriver and cleared by
// PrinterDeleted. The driver data here is a local copy, but the pointer in it leads to the one
// shared slot. Callers check for null before they use it.
PrinterSlot* SlotOf(pappl_printer_t* printer) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  return static_cast<PrinterSlot*>(data.extension);
}

// The comparison is exact and case-sensitive: "yes", "true", "on" and "1" switch an option on,
// while a missing option, "YES" or any other word leaves it off.
bool OptionOn(const char* value) {
  return value != nullptr && (std::strcmp(value, "yes") == 0 || std::strcmp(value, "true") == 0 ||
                              std::strcmp(value, "on") == 0 || std::strcmp(value, "1") == 0);
}

// ---- device schemes: the core's devices, with do-nothing I/O (the PrintSystem does the I/O)

bool ListVirtual(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
  // A default DeviceUri is the virtual printer without a fault script; AddStartPrinters starts
  // from the same default and fills in the faults.
  const std::string uri = FormatDeviceUri(DeviceUri{});
  return cb("Halvex virtual printer", uri.c_str(), kDeviceId, data);
}

// Lists each USB printer by its index in the scan. The result follows PAPPL's listing convention:
// true means the callback chose a device and the listing ends, false means that nothing was chosen
// or USB could not be started.
bool ListUsb(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t err, void* errData) {
  LibUsbPort usb;
  if (!usb.Available()) {
    if (err != nullptr) err(usb.StartError().c_str(), errData);
    return false;
  }
  const int count = usb.DeviceCount();
  for (int i = 0; i < count; ++i) {
    std::string name = "Halvex printer " + std::to_string(i + 1);
    // A printer that cannot be opened is still listed, under its numbered name. The name counts
    // from 1 and the URI from 0: index 0 without a friendly name becomes "Halvex printer 1" with
    // UsbIndex 0.
    if (usb.Open(i) && !usb.FriendlyName().empty()) name = usb.FriendlyName();
    DeviceUri device;
    device.Type = DeviceUri::Kind::Usb;
    device.UsbIndex = i;
    const std::string uri = FormatDeviceUri(device);
    if (cb(name.c_str(), uri.c_str(), kDeviceId, data)) return true;
  }
  return false;
}

// Opening only checks that the URI parses. No handle is made and no printer is touched, so success
// does not mean that the printer is connected; a job finds that out and NoteDevice reports it.
bool OpenDevice(pappl_device_t*, const char* uri, const char*) {
  return ParseDeviceUri(uri, nullptr).has_value();
}
void CloseDevice(pappl_device_t*) {}
ssize_t ReadDevice(pappl_device_t*, void*, size_t) {
  return 0;
}
// Nothing of a job goes through PAPPL's device: the print step writes to the printer itself.
ssize_t WriteDevice(pappl_device_t*, const void*, size_t bytes) {
  // Claims all bytes as written, because a smaller count would look like a device error to PAPPL.
  return static_cast<ssize_t>(bytes);
}
pappl_preason_t DeviceStatus(pappl_device_t*) {
  return PAPPL_PREASON_NONE;
}

// ---- callbacks

pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void* data) {
  return ServerOf(data)->CreateSystem(numOptions, options);
}

// Matches the manufacturer field with its closing semicolon, so "MFG:Halvex;" fits and a longer
// name such as "MFG:Halvex2;" does not. AddStartPrinters calls this too, so a change to kDeviceId
// that loses this field would stop the start printers from being added.
const char* AutoAddCallback(const char*, const char*, const char* deviceId, void*) {
  if (deviceId != nullptr && std::strstr(deviceId, "MFG:Halvex;") != nullptr) return kDriverName;
  return nullptr;
}

bool DriverCallback(pappl_system_t*, const char* driverName, const char* deviceUri, const char*,
                    pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs, void* data) {
  return ServerOf(data)->SetUpDriver(driverName, deviceUri, driverData, driverAttrs);
}

// Runs once PAPPL has made the printer object; SetUpDriver has built the slot by then, but its
// gate thread starts only from here.
void CreateCallback(pappl_printer_t* printer, void* data) {
  ServerOf(data)->PrinterCreated(printer);
}

void EventCallback(pappl_system_t*, pappl_printer_t* printer, pappl_job_t*, pappl_event_t event,
                   void* data) {
  ServerOf(data)->Event(printer, event);
}

// Recognizes a document by its first bytes. The length is checked before memcmp because a header
// may be shorter than the 20 bytes of the nozzle-check text. A null result leaves the type
// undecided by us, and a document that stays application/octet-stream ends in
// UnknownDocumentFilter.
const char* MimeCallback(const unsigned char* header, size_t size, void*) {
  if (size >= kNozzleCheckMagic.size() &&
      std::memcmp(header, kNozzleCheckMagic.data(), kNozzleCheckMagic.size()) == 0)
    return kNozzleCheckFormat;
  if (LooksLikePrintFile(std::span<const uint8_t>(header, size))) return kPrnFormat;
  return nullptr;
}

// The job's values as the window's edits would hold them: the core's Print step checks them
// and refuses values outside their ranges with its own messages. PAPPL 1.3 takes vendor job
// attributes without looking at their ranges, so this is where they are refused.
PrintRequest RequestOf(const pappl_pr_options_t* options) {
  PrintRequest request;
  const int count = options->num_vendor;
  // An attribute the client did not send counts as "0", the same value that SetUpDriver declares
  // as the printer default.
  auto text = [&](const char* name) {
    const char* value = cupsGetOption(name, count, options->vendor);
    return std::string(value != nullptr ? value : "0");
  };
  request.UvLedIntervalText = text(kUvLedIntervalAttr);
  request.AddWhiteTimesText = text(kAddWhiteTimesAttr);
  // The feather type is needed as an index, so it is parsed here, while the other two values go on
  // as text for the Print step to check.
  const std::optional<long> feather = WholeNumber(text(kFeatherTypeAttr).c_str());
  // Text that is no whole number and a number outside Low to High both become -2. RunPrint refuses
  // a negative index before the Print step is called.
  request.FeatherTypeIndex =
      feather && *feather >= kFeatherType.Low && *feather <= kFeatherType.High
          ? static_cast<int>(*feather)
          : -2;
  return request;
}

// While the link shows a message (the cable, a reopen that keeps failing) instead of the
// progress, the printer says so in its state reasons too; PAPPL 1.3 has no printer state
// message of our own, so the text itself is the job's state message.
JobWatch WatchOf(pappl_job_t* job) {
  // Both callbacks keep the raw job pointer, so the watch must not be used after the PAPPL
  // callback that was given the job has returned.
  JobWatch watch;
  watch.Canceled = [job] { return papplJobIsCanceled(job); };
  // The closure remembers the last text it showed, which is why it is mutable: empty and repeated
  // texts are dropped, so a job's message and the printer's reasons are set only on a change.
  watch.Progress = [job, last = std::string()](const std::string& text) mutable {
    if (text.empty() || text == last) return;
    last = text;
    papplJobSetMessage(job, "%s", text.c_str());
    // Progress is told from a message by its first character. A text such as "12 of 40" clears the
    // OTHER reason, and one that starts with a letter sets it. A progress text that began with
    // anything but a digit would mark the printer as having a problem.
    const bool progress = text.front() >= '0' && text.front() <= '9';
    papplPrinterSetReasons(papplJobGetPrinter(job),
                           progress ? PAPPL_PREASON_NONE : PAPPL_PREASON_OTHER,
                           progress ? PAPPL_PREASON_OTHER : PAPPL_PREASON_NONE);
  };
  return watch;
}

// No printer at the job's start: the queue's printer is offline until a job finds it again.
void NoteDevice(pappl_job_t* job, const JobReport& report) {
  // Only a refusal with one of these two exact messages counts as a missing printer. Any other end
  // clears OFFLINE, and also the OTHER reason that WatchOf may have left set, so no stale state
  // outlives the job.
  const bool missing = report.End == JobEnd::Refused && (report.Message == kConnectCableMessage ||
                                                         report.Message == kNoDeviceMessage);
  papplPrinterSetReasons(
      papplJobGetPrinter(job), missing ? PAPPL_PREASON_OFFLINE : PAPPL_PREASON_NONE,
      missing ? PAPPL_PREASON_OTHER : PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);
}

// A capture that could not be written whole says so in the log after every job, so the engineer
// who reads it does not take a cut capture for the whole story; the job itself is not affected.
void NoteCapture(pappl_job_t* job, const JobReport& report) {
  if (report.CaptureError.empty()) return;
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The capture is not whole: %s",
              report.CaptureError.c_str());
}

// The end of a job in PAPPL's terms: true lets PAPPL complete it (or cancel it, when its client
// canceled it); false aborts it with the message set here.
bool EndJob(pappl_job_t* job, const JobReport& report) {
  // The two failing groups differ in the reason the client sees: an end by the printer or a
  // failure is "aborted by system", while a refusal blames the document or its values. A new
  // JobEnd without a case here falls through to the final return and aborts the job without a
  // message.
  switch (report.End) {
    case JobEnd::Completed:
      papplJobSetMessage(job, "Printed: %u bands.", static_cast<unsigned>(report.Bands));
      return true;
    case JobEnd::Stopped:
      papplJobSetMessage(job, "%s", report.Message.c_str());
      return true;
    case JobEnd::EndedByPrinter:
    case JobEnd::Failed:
      papplJobSetMessage(job, "%s", report.Message.c_str());
      papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
      return false;
    case JobEnd::Refused:
      papplJobSetMessage(job, "%s", report.Message.c_str());
      papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
      return false;
  }
  return false;
}

// The Print step on `file`, with the job's values (refused when they are out of range).
JobReport RunPrint(pappl_job_t* job, pappl_pr_options_t* options, const char* file,
                   PrinterSlot& slot) {
  const char* user = papplJobGetUsername(job);
  const PrintRequest request = RequestOf(options);
  JobReport report;
  // Checked before Print is called, because the index no longer carries the text the client sent;
  // the report is filled in as a refusal, so NoteDevice and EndJob treat it like one from the
  // Print step.
  if (request.FeatherTypeIndex < 0) {
    report.End = JobEnd::Refused;
    report.Message = std::string(kFeatherTypeRangeMessage);
  } else {
    report = slot.Printer().Print(file, request, papplJobGetID(job), user != nullptr ? user : "",
                                  WatchOf(job));
  }
  return report;
}

bool PrintFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
  PrinterSlot* slot = SlotOf(papplJobGetPrinter(job));
  const char* file = papplJobGetFilename(job);
  if (slot == nullptr || file == nullptr) return false;
  slot->JobStarts();
  const JobReport report = RunPrint(job, options, file, *slot);
  slot->HandOverNext();
  NoteDevice(job, report);
  NoteCapture(job, report);
  return EndJob(job, report);
}

bool NozzleCheckFilter(pappl_job_t* job, pappl_device_t*, void*) {
  PrinterSlot* slot = SlotOf(papplJobGetPrinter(job));
  if (slot == nullptr) return false;
  slot->JobStarts();
  papplJobSetImpressions(job, 1);
  const char* user = papplJobGetUsername(job);
  const JobReport report = slot->Printer().NozzleCheck(user != nullptr ? user : "", WatchOf(job));
  slot->HandOverNext();
  NoteDevice(job, report);
  NoteCapture(job, report);
  if (report.End == JobEnd::Completed) {
    papplJobSetImpressionsCompleted(job, 1);
    papplJobSetMessage(job, "Nozzle check printed.");
    return true;
  }
  return EndJob(job, report);
}

// The web page's "Print Test Page": a nozzle check, as the window's button.
const char* TestPageCallback(pappl_printer_t* printer, char* buffer, size_t size) {
  // The printer's ID keeps the file names of several printers apart: printer 3 gets
  // "nozzle-check-3". The file holds only the nozzle-check text, which MimeCallback recognizes
  // when the page is submitted as a job.
  char name[64];
  std::snprintf(name, sizeof name, "nozzle-check-%d", papplPrinterGetID(printer));
  const int fd = papplPrinterOpenFile(printer, buffer, size, nullptr, name, "txt", "w");
  if (fd < 0) return nullptr;
  // A short write counts as a failure: a truncated text would not be recognized as a nozzle check,
  // so no file name is returned.
  const bool written = write(fd, kNozzleCheckMagic.data(), kNozzleCheckMagic.size()) ==
                       static_cast<ssize_t>(kNozzleCheckMagic.size());
  close(fd);
  return written ? buffer : nullptr;
}

// A document typed application/octet-stream whose start is no print file: refused with a
// message, nothing sent.
bool UnknownDocumentFilter(pappl_job_t* job, pappl_device_t*, void*) {
  papplJobSetMessage(job, "The document is not a print file (%s).", kPrnFormat);
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  if (PrinterSlot* slot = SlotOf(papplJobGetPrinter(job))) {
    slot->JobStarts();
    slot->HandOverNext();
  }
  return false;
}

// Without an authentication service PAPPL lets anyone who reaches the web pages administer.
// When the server listens beyond this machine without one, administration stays with local
// clients; printing is left to PAPPL's own rules.
http_status_t LocalAdminOnly(pappl_client_t* client, const char* group, gid_t, void* data) {
  const std::string& admin = *static_cast<std::string*>(data);
  // A request without a group name is treated as administration, the stricter reading. A named
  // group counts as administration only when it equals the admin group, to which the data pointer
  // leads.
  const bool forAdmin = group == nullptr || admin == group;
  if (!forAdmin) return HTTP_STATUS_CONTINUE;
  http_addr_t* address = httpGetAddress(papplClientGetHTTP(client));
  if (address != nullptr && httpAddrLocalhost(address)) return HTTP_STATUS_CONTINUE;
  return HTTP_STATUS_FORBIDDEN;
}

// There is nothing to flash or beep: the identify request only leaves a line in the log.
void IdentifyCallback(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: %s", message != nullptr ? message : "");
}

void DeleteCallback(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
  // The delete callback has no data pointer of its own; the slot knows its server.
  auto* slot = static_cast<PrinterSlot*>(data->extension);
  // The extension is null once PrinterDeleted has run, so a second call for the same data does
  // nothing.
  if (slot == nullptr) return;
  if (slot->Server() != nullptr) slot->Server()->PrinterDeleted(printer, data);
}

}  // namespace

bool PrintSpooledFile(pappl_job_t* job, pappl_pr_options_t* options, const char* file) {
  PrinterSlot* slot = SlotOf(papplJobGetPrinter(job));
  if (slot == nullptr || file == nullptr) return false;
  const JobReport report = RunPrint(job, options, file, *slot);
  NoteDevice(job, report);
  NoteCapture(job, report);
  return EndJob(job, report);
}

void HandOverAfterJob(pappl_job_t* job) {
  if (PrinterSlot* slot = SlotOf(papplJobGetPrinter(job))) slot->HandOverNext();
}

void NoteJobStart(pappl_job_t* job) {
  if (PrinterSlot* slot = SlotOf(papplJobGetPrinter(job))) slot->JobStarts();
}

HalvexServer::HalvexServer() = default;

// Ends the signal thread if CreateSystem started one. stopSignals_ must be set before the signal
// is sent: sigwait then returns, the thread sees the flag and leaves without asking for a
// shutdown. The signal is blocked in that thread, so it is taken by sigwait and does not kill the
// process.
HalvexServer::~HalvexServer() {
  if (signalThread_.joinable()) {
    stopSignals_ = true;
    pthread_kill(signalThread_.native_handle(), SIGTERM);
    signalThread_.join();
  }
}

void HalvexServer::WatchSignals() {
  // Every thread made from here on (PAPPL's and ours) inherits the mask: only this thread
  // takes the two signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // The thread sleeps in sigwait, so its work runs as ordinary code and may take a mutex, which a
  // signal handler may not. It keeps its own copy of the signal set, because the local one is gone
  // when this method returns.
  signalThread_ = std::thread([this, signals] {
    while (!stopSignals_) {
      int which = 0;
      if (sigwait(&signals, &which) != 0 || stopSignals_) break;
      // Set before the gates are woken, so that each gate finds the request in its next pass. The
      // lock keeps PrinterDeleted from freeing a slot while it is being woken.
      terminate_ = true;
      std::lock_guard lock(slotsMutex_);
      for (auto& [printer, slot] : slots_) slot->Wake();
    }
  });
}

int HalvexServer::Main(int argc, char* argv[]) {
  // Both schemes before anything else: the sub-commands list devices too.
  papplDeviceAddScheme(std::string(kVirtualScheme).c_str(), PAPPL_DEVTYPE_CUSTOM_LOCAL, ListVirtual,
                       OpenDevice, CloseDevice, ReadDevice, WriteDevice, DeviceStatus, nullptr);
  papplDeviceAddScheme(std::string(kUsbScheme).c_str(), PAPPL_DEVTYPE_USB, ListUsb, OpenDevice,
                       CloseDevice, ReadDevice, WriteDevice, DeviceStatus, nullptr);
  // Handled before papplMainloop, which takes just one extra sub-command of an application; that
  // place is used by "release".
  if (argc >= 2 && std::strcmp(argv[1], "nozzle-check") == 0)
    return RunNozzleCheckCommand(argc, argv);
  return papplMainloop(argc, argv, kVersion, kFooter, 1, kDrivers, AutoAddCallback, DriverCallback,
                       "release", RunReleaseCommand, SystemCallback, PrintExtraUsage, this);
}

pappl_system_t* HalvexServer::CreateSystem(int numOptions, cups_option_t* options) {
  WatchSignals();
  const auto count = numOptions;
  auto option = [&](const char* name) { return cupsGetOption(name, count, options); };

  pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_WARN;
  if (const char* value = option("log-level")) {
    const std::string_view v = value;
    if (v == "fatal") logLevel = PAPPL_LOGLEVEL_FATAL;
    if (v == "error") logLevel = PAPPL_LOGLEVEL_ERROR;
    if (v == "info") logLevel = PAPPL_LOGLEVEL_INFO;
    if (v == "debug") logLevel = PAPPL_LOGLEVEL_DEBUG;
  }
  // Web interface and its log page; TLS and remote administration only when asked for.
  auto soptions =
      static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                    PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS);
  if (const char* value = option("server-options")) {
    for (std::string_view rest = value; !rest.empty();) {
      const size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item == "web-remote") soptions |= PAPPL_SOPTIONS_WEB_REMOTE;
      if (item == "web-security") soptions |= PAPPL_SOPTIONS_WEB_SECURITY;
      if (item == "web-tls") soptions |= PAPPL_SOPTIONS_WEB_TLS;
      if (item == "tls") soptions &= static_cast<pappl_soptions_t>(~PAPPL_SOPTIONS_NO_TLS);
      if (item == "dnssd-host") soptions |= PAPPL_SOPTIONS_DNSSD_HOST;
      if (item == "raw-socket") soptions |= PAPPL_SOPTIONS_RAW_SOCKET;
    }
  }
  int port = 0;
  if (const char* value = option("server-port")) {
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end != '\0' || n < 0 || n > 65535) {
      std::fprintf(stderr, "%s: bad server-port '%s'\n", kBaseName, value);
      return nullptr;
    }
    port = static_cast<int>(n);
  }

  settings_.VirtualPrinter = OptionOn(option("virtual-printer"));
  if (const char* value = option("faults")) settings_.Faults = value;
  if (const char* value = option("capture")) settings_.Capture = value;
  settings_.StepSettings = kSettingsPath;
  if (const char* value = option("settings")) settings_.StepSettings = value;
  settings_.AutoRelease = OptionOn(option("auto-release"));
  settings_.VirtualClock = OptionOn(option("virtual-clock"));
  settings_.PreviewLimitMb = kDefaultPreviewLimitMb;
  if (const char* value = option("preview-limit-mb")) {
    const std::optional<long> n = WholeNumber(value);
    if (!n || *n < 0) {
      std::fprintf(stderr, "%s: bad preview-limit-mb '%s' (a number of MB)\n", kBaseName, value);
      return nullptr;
    }
    settings_.PreviewLimitMb = static_cast<uint64_t>(*n);
  }
  if (!settings_.Faults.empty() && !settings_.VirtualPrinter) {
    std::fprintf(stderr, "%s: faults= needs virtual-printer=yes\n", kBaseName);
    return nullptr;
  }

  // The spool and the state file belong to the server's user alone.
  if (const char* value = option("spool-directory")) {
    spool_ = value;
  } else {
    const std::filesystem::path history = DefaultHistoryPath();
    spool_ = history.empty() ? std::filesystem::path(papplGetTempDir()) / "halvex-server"
                             : history.parent_path() / "server";
  }
  std::error_code ec;
  std::filesystem::create_directories(spool_, ec);
  if (::chmod(spool_.c_str(), 0700) != 0) {
    std::fprintf(stderr, "%s: cannot use the spool directory %s\n", kBaseName, spool_.c_str());
    return nullptr;
  }
  stateFile_ = (spool_ / "halvex-server.state").string();

  pappl_system_t* system =
      papplSystemCreate(soptions, kBaseName, port, "_print,_universal", spool_.c_str(),
                        option("log-file"), logLevel, option("auth-service"), false);
  if (system == nullptr) return nullptr;
  if (std::string why; !DnssdAvailable(&why)) {
    std::fprintf(stderr, "%s: the printers are not advertised by DNS-SD (avahi-daemon: %s)\n",
                 kBaseName, why.c_str());
  }
  adminGroup_ = option("admin-group") != nullptr ? option("admin-group") : "lpadmin";
  papplSystemSetAdminGroup(system, adminGroup_.c_str());
  if (const char* value = option("server-hostname")) papplSystemSetHostName(system, value);
  if (option("private-server") == nullptr) {
    // Only this machine unless the operator names the addresses to listen on ("*" for all).
    const char* listen = option("listen-hostname");
    const bool beyondLocalhost = listen != nullptr && std::strcmp(listen, "localhost") != 0;
    if (beyondLocalhost && option("auth-service") == nullptr)
      papplSystemSetAuthCallback(system, "Basic", LocalAdminOnly, &adminGroup_);
    if (!papplSystemAddListeners(system, listen != nullptr ? listen : "localhost")) {
      std::fprintf(stderr, "%s: cannot listen on %s port %d\n", kBaseName,
                   listen != nullptr ? listen : "localhost", port);
      papplSystemDelete(system);
      return nullptr;
    }
  }
  papplSystemSetPrinterDrivers(system, 1, kDrivers, AutoAddCallback, CreateCallback, DriverCallback,
                               this);
  papplSystemSetMIMECallback(system, MimeCallback, this);
  papplSystemAddMIMEFilter(system, kNozzleCheckFormat, kPrnFormat, NozzleCheckFilter, this);
  papplSystemAddMIMEFilter(system, "application/octet-stream", kPrnFormat, UnknownDocumentFilter,
                           this);
  papplSystemSetEventCallback(system, EventCallback, this);
  papplSystemSetFooterHTML(system, kFooter);

  papplSystemLoadState(system, stateFile_.c_str());
  papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                             const_cast<char*>(stateFile_.c_str()));
  AddStartPrinters(system);
  return system;
}

// Adds the virtual printer, if asked for, and then one queue for each USB printer found. Creating
// a printer runs SetUpDriver and PrinterCreated before papplPrinterCreate returns, so its gate is
// running by then.
void HalvexServer::AddStartPrinters(pappl_system_t* system) {
  auto add = [system](const std::string& uri, const char* name) {
    // The URI is the identity of a printer, not its name. The faults are part of the virtual
    // printer's DeviceUri.
    if (papplSystemFindPrinter(system, nullptr, 0, uri.c_str()) != nullptr) return;
    const char* driver = AutoAddCallback(name, uri.c_str(), kDeviceId, nullptr);
    if (driver == nullptr) return;
    if (pappl_printer_t* printer =
            papplPrinterCreate(system, 0, name, driver, kDeviceId, uri.c_str())) {
      // The first printer added becomes the default only when none is set, so a default restored
      // from the state file stays.
      if (papplSystemGetDefaultPrinterID(system) == 0)
        papplSystemSetDefaultPrinterID(system, papplPrinterGetID(printer));
    }
  };
  if (settings_.VirtualPrinter) {
    DeviceUri device;
    device.Faults = settings_.Faults;
    add(FormatDeviceUri(device), kVirtualName);
  }
  // Every printer of the device table on the USB bus, one queue each.
  struct Found {
    std::vector<std::string> Uris;
  } found;
  // The URIs are collected first and the printers made afterwards, when the listing has returned
  // and ListUsb has let go of its USB port.
  papplDeviceList(
      PAPPL_DEVTYPE_USB,
      [](const char*, const char* uri, const char*, void* data) {
        // The 11 characters are the scheme with its colon; they leave out USB devices listed by
        // other schemes. Returning false keeps the listing going to the last device.
        if (std::strncmp(uri, "halvex-usb:", 11) == 0)
          static_cast<Found*>(data)->Uris.emplace_back(uri);
        return false;
      },
      &found, nullptr, nullptr);
  // The names follow the order of the scan: the first URI gets "usb1", the second "usb2". A URI
  // that already has a printer still uses up its number, and that printer keeps the name it has.
  for (size_t i = 0; i < found.Uris.size(); ++i)
    add(found.Uris[i], ("usb" + std::to_string(i + 1)).c_str());
}

// Fills PAPPL's driver data for a new or restored printer and builds the slot behind it. A false
// result, for an unknown driver, a URI that does not parse or a printer that cannot be made, means
// that PAPPL gets no driver for it.
bool HalvexServer::SetUpDriver(const char* driverName, const char* deviceUri,
                               pappl_pr_driver_data_t* data, ipp_t** attrs) {
  if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) return false;
  std::string error;
  const std::optional<DeviceUri> device =
      ParseDeviceUri(deviceUri != nullptr ? deviceUri : "", &error);
  if (!device) {
    std::fprintf(stderr, "%s: %s\n", kBaseName, error.c_str());
    return false;
  }
  ServerPrinterOptions options;
  options.Settings = settings_.StepSettings;
  options.History = DefaultHistoryPath();
  options.VirtualClock = settings_.VirtualClock;
  // One capture file for the server: the first virtual printer writes it.
  if (device->Type == DeviceUri::Kind::Virtual && !settings_.Capture.empty() && !captureTaken_) {
    options.Capture = settings_.Capture;
    captureTaken_ = true;
  }
  std::unique_ptr<ServerPrinter> printer = ServerPrinter::Make(*device, options, &error);
  if (!printer) {
    std::fprintf(stderr, "%s: %s: %s\n", kBaseName, deviceUri, error.c_str());
    return false;
  }
  // Owned through data->extension from here on, as a raw pointer because PAPPL's structure is
  // plain C. PrinterDeleted frees it, reached through delete_cb.
  auto* slot = new PrinterSlot(std::move(printer), settings_.AutoRelease, this);

  data->extension = slot;
  data->delete_cb = DeleteCallback;
  data->printfile_cb = PrintFileCallback;
  data->testpage_cb = TestPageCallback;
  data->identify_cb = IdentifyCallback;
  data->format = kPrnFormat;
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", kMakeAndModel);
  data->ppm = 1;
  data->ppm_color = 1;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->borderless = true;
  data->left_right = 0;
  data->bottom_top = 0;
  // The width of the print is the file's (50 to 500 mm); the media sizes only describe it.
  data->num_media = 3;
  data->media[0] = "custom_min_50x10mm";
  data->media[1] = "custom_max_500x2000mm";
  data->media[2] = "om_cylinder_80x200mm";
  std::snprintf(data->media_default.size_name, sizeof data->media_default.size_name, "%s",
                "om_cylinder_80x200mm");
  // PAPPL counts media sizes in hundredths of a millimetre: 80 mm is 8000 and 200 mm is 20000.
  // They must agree with the size name set above.
  data->media_default.size_width = 8000;
  data->media_default.size_length = 20000;
  std::snprintf(data->media_default.source, sizeof data->media_default.source, "%s", "main-roll");
  std::snprintf(data->media_default.type, sizeof data->media_default.type, "%s", "other");
  // A copy of the default media, so it must come after all of its fields are set.
  data->media_ready[0] = data->media_default;
  data->num_source = 1;
  data->source[0] = "main-roll";
  data->num_type = 1;
  data->type[0] = "other";
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

  // The operator's values of the window, as job attributes with printer defaults.
  data->num_vendor = 3;
  data->vendor[0] = kFeatherTypeAttr;
  data->vendor[1] = kUvLedIntervalAttr;
  data->vendor[2] = kAddWhiteTimesAttr;
  // The attributes may already have been made by the caller; they are added to then, not replaced.
  if (*attrs == nullptr) *attrs = ippNew();
  // Declares a range and a default of 0 for each operator value. Clients learn the limits from it,
  // but the values of a job are checked again when it runs.
  for (const JobValue& value : kJobValues) {
    ippAddRange(*attrs, IPP_TAG_PRINTER, (std::string(value.Name) + "-supported").c_str(),
                value.Low, value.High);
    ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER,
                  (std::string(value.Name) + "-default").c_str(), 0);
  }
  // Pictures and rendered pages: resolutions, colour modes, the print mode, raster callbacks.
  DeclarePictureRaster(data, *attrs);
  return true;
}

void HalvexServer::PrinterCreated(pappl_printer_t* printer) {
  PrinterSlot* slot = SlotOf(printer);
  if (slot == nullptr) return;
  {
    std::lock_guard lock(slotsMutex_);
    slots_[printer] = slot;
  }
  // The operator's auto-release setting of this printer, kept beside PAPPL's state.
  slot->KeepAutoReleaseIn(spool_ / ("auto-release-" + std::to_string(papplPrinterGetID(printer))));
  PreviewOptions previews;
  previews.StepSettings = settings_.StepSettings;
  previews.LimitMb = settings_.PreviewLimitMb;
  previews.PrinterId = papplPrinterGetID(printer);
  slot->StartPreviews(std::move(previews));
  slot->Attach(printer);
  AddPrinterPages(printer, *slot);
  NameService(printer);
}

void HalvexServer::PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
  auto* slot = static_cast<PrinterSlot*>(data->extension);
  {
    // Removed from the map first, so that neither Event nor the signal thread can reach the slot
    // any more. The lock is released before the delete, which waits for the gate thread: that
    // thread calls into PAPPL, and an event raised there would need the same mutex.
    std::lock_guard lock(slotsMutex_);
    slots_.erase(printer);
  }
  data->extension = nullptr;
  // Ends the gate and the running job (a stop), then the printer's system.
  delete slot;
}

void HalvexServer::Event(pappl_printer_t* printer, pappl_event_t) {
  // PAPPL holds its locks here: only wake the gate.
  std::lock_guard lock(slotsMutex_);
  // An event without a printer concerns the whole system, so every gate takes a look.
  if (printer == nullptr) {
    for (auto& [p, slot] : slots_) slot->Wake();
    return;
  }
  // A printer that is not in the map, because it is still being created or already being deleted,
  // is ignored. Wake only sets a flag and notifies, so the gate's work runs in its own thread
  // after this returns.
  if (auto it = slots_.find(printer); it != slots_.end()) it->second->Wake();
}

}  // namespace halvex::server
