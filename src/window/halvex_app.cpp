// SPDX-License-Identifier: Apache-2.0
#include "window/halvex_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "history/job_history.h"
#include "settings/step_settings.h"
#include "sim/fault_script.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "usb/libusb_port.h"
#include "window/gated_port.h"
#include "window/halvex_dlg.h"
#include "window/operator_dialogs.h"
#include "window/panel_relay.h"
#include "window/qt_gui_queue.h"
#include "window/translation.h"

namespace halvex {

// Turns the command line into a running operator window, reading it twice. The first pass, before
// QApplication exists, answers help, version and usage errors; the second reads what the toolkit
// has left and decides which printer is used and which file is opened. The printer, gate, relay,
// core and window are then built as locals of InitInstance, each handed to those that need it, and
// DoModal runs until the window closes. If a worker has to be left behind at closing, the window's
// callback ends the process here instead of returning through their destructors.
void EndAroundRunningWorker(GatedPort& port, PanelRelay& relay) {
  // The gate shuts before the relay lets the worker go; in the other order a released worker could
  // still send to the printer.
  port.Shut();
  relay.Shutdown();
  // _Exit does not flush the stdio buffers, so pending output of all streams is written out here.
  std::fflush(nullptr);
  // No destructor runs: the records the worker is using stay valid until the process is gone.
  std::_Exit(0);
}

namespace {

constexpr const char* kHelpHint = "Try 'halvex --help' for more information.\n";

// Both callers pass the second positional argument, so the message names the first one too many.
// The status 2 is that of the other command line refusals.
int RefuseStrayArgument(const QString& argument) {
  std::fprintf(stderr, "halvex: unexpected argument '%s' (one print file at most)\n%s",
               qPrintable(argument), kHelpHint);
  return 2;
}

// Options that the toolkit takes for itself (QApplication removes them from the arguments).
bool IsToolkitOption(const QString& name) {
  // The names stand without dashes, as the parser's unknownOptionNames() gives them.
  static const QStringList kToolkit = {QStringLiteral("platform"),
                                       QStringLiteral("platformpluginpath"),
                                       QStringLiteral("platformtheme"),
                                       QStringLiteral("plugin"),
                                       QStringLiteral("qwindowgeometry"),
                                       QStringLiteral("qwindowtitle"),
                                       QStringLiteral("qwindowicon"),
                                       QStringLiteral("reverse"),
                                       QStringLiteral("session"),
                                       QStringLiteral("style"),
                                       QStringLiteral("stylesheet"),
                                       QStringLiteral("widgetcount"),
                                       QStringLiteral("display"),
                                       QStringLiteral("geometry"),
                                       QStringLiteral("font"),
                                       QStringLiteral("name"),
                                       QStringLiteral("title"),
                                       QStringLiteral("visual"),
                                       QStringLiteral("nograb"),
                                       QStringLiteral("dograb"),
                                       QStringLiteral("sync")};
  return kToolkit.contains(name);
}

}  // namespace

// Gives 2 for a refused command line and 0 otherwise, whatever became of the jobs printed in the
// window.
int CHalvexApp::InitInstance(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("Halvex"));
  QApplication::setApplicationVersion(QStringLiteral(HALVEX_VERSION));
  {
    // --help, --version and a mistyped option are answered before the toolkit starts, so they
    // work without a display.
    QCommandLineParser early;
    // Reads "-platform" as the one name "platform", not as a row of one-letter options;
    // IsToolkitOption can only match whole names.
    early.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    early.setApplicationDescription(QStringLiteral("The print manager's operator window."));
    const QCommandLineOption help = early.addHelpOption();
    const QCommandLineOption version = early.addVersionOption();
    early.addOption(QCommandLineOption(
        QStringLiteral("virtual-printer"),
        QStringLiteral("Use the virtual printer on the real clock instead of a USB printer.")));
    early.addOption(QCommandLineOption(QStringLiteral("faults"),
                                       QStringLiteral("Fault script for the virtual printer."),
                                       QStringLiteral("SCRIPT")));
    early.addPositionalArgument(QStringLiteral("FILE.prn"),
                                QStringLiteral("A print file to open as Open File does."),
                                QStringLiteral("[FILE.prn]"));
    QStringList arguments;
    // Starts at 0 because the parser takes the first entry for the program's name and skips it.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // parse() only reports failure, where process() would print and exit by itself; the cases
    // below choose the answer.
    const bool parsed = early.parse(arguments);
    // Asked before the parse result is looked at, so "--bogus --help" still prints the help and
    // returns 0.
    if (early.isSet(help)) {
      // Without an application object the parser cannot name the program.
      QString text = early.helpText();
      text.replace(QStringLiteral("<executable_name>"), QStringLiteral("halvex"));
      if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
      std::fputs(qPrintable(text), stdout);
      return 0;
    }
    if (early.isSet(version)) {
      std::printf("Halvex %s\n", HALVEX_VERSION);
      return 0;
    }
    if (!parsed) {
      // "-platform offscreen" fails this parse with the single unknown name "platform" and may go
      // on; adding "--bogus" makes it a refusal.
      bool onlyToolkit = true;
      for (const QString& name : early.unknownOptionNames())
        onlyToolkit = onlyToolkit && IsToolkitOption(name);
      // A "--faults" without its SCRIPT fails with no unknown name at all. The loop then leaves
      // onlyToolkit true, and the test for an empty list catches it.
      if (!onlyToolkit || early.unknownOptionNames().isEmpty()) {
        std::fprintf(stderr, "halvex: %s\n%s", qPrintable(early.errorText()), kHelpHint);
        return 2;
      }
    }
    // One print file at most. With a toolkit option among the arguments its value may look like
    // a file, so then the count is made once the toolkit has taken its own, below.
    if (parsed && early.positionalArguments().size() > 1)
      return RefuseStrayArgument(early.positionalArguments().at(1));
    const bool withFaults = early.isSet(QStringLiteral("faults"));
    if (withFaults && !early.isSet(QStringLiteral("virtual-printer"))) {
      std::fprintf(stderr, "halvex: --faults needs --virtual-printer\n");
      return 2;
    }
    // The script is parsed here only for its errors and the result is dropped; the one the printer
    // uses is parsed again below.
    std::string error;
    if (withFaults &&
        !FaultScript::Parse(early.value(QStringLiteral("faults")).toStdString(), &error)) {
      std::fprintf(stderr, "halvex: --faults: %s\n", error.c_str());
      return 2;
    }
  }
  // QApplication keeps a reference to argc, so argc and argv must outlive it; as parameters of
  // this method they do.
  QApplication application(argc, argv);
  // The window's texts in the language of the locale (LC_ALL, LC_MESSAGES, LANG).
  WindowTranslator translator;
  translator.InstallForLocale();

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The print manager's operator window."));
  // Help and version are declared again only so that the parser knows them; a request for either
  // has already returned above.
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption virtualPrinter(
      QStringLiteral("virtual-printer"),
      QStringLiteral("Use the virtual printer on the real clock instead of a USB printer."));
  const QCommandLineOption faults(QStringLiteral("faults"),
                                  QStringLiteral("Fault script for the virtual printer."),
                                  QStringLiteral("SCRIPT"));
  parser.addOption(virtualPrinter);
  parser.addOption(faults);
  parser.addPositionalArgument(QStringLiteral("FILE.prn"),
                               QStringLiteral("A print file to open as Open File does."),
                               QStringLiteral("[FILE.prn]"));
  // Stricter than the first pass: the toolkit's options are gone by now, so any unknown name is an
  // error.
  if (!parser.parse(QApplication::arguments())) {
    std::fprintf(stderr, "halvex: %s\n%s", qPrintable(parser.errorText()), kHelpHint);
    return 2;
  }
  if (parser.isSet(faults) && !parser.isSet(virtualPrinter)) {
    std::fprintf(stderr, "halvex: --faults needs --virtual-printer\n");
    return 2;
  }
  // With "-platform offscreen job.prn" the first pass saw two positional arguments; here only
  // "job.prn" is left, so the count is right.
  const QStringList printFiles = parser.positionalArguments();
  if (printFiles.size() > 1) return RefuseStrayArgument(printFiles.at(1));
  // The file is opened by path as the file dialog would give it: absolute, from where the
  // program was started.
  const QString file =
      printFiles.isEmpty() ? QString() : QFileInfo(printFiles.constFirst()).absoluteFilePath();

  // Locals are destroyed in reverse order, so what is passed on by reference must be declared
  // above its user. The window goes first and can still unwatch the device in its destructor.
  SteadyClock clock;
  std::unique_ptr<UsbPort> device;
  // A second, non-owning view of the object that device owns; it is valid only as long as device
  // is.
  DeviceWatch* watch = nullptr;
  if (parser.isSet(virtualPrinter)) {
    // Without --faults the script stays as default-constructed.
    FaultScript script;
    if (parser.isSet(faults)) {
      std::string error;
      std::optional<FaultScript> parsed =
          FaultScript::Parse(parser.value(faults).toStdString(), &error);
      if (!parsed) {
        std::fprintf(stderr, "halvex: --faults: %s\n", error.c_str());
        return 2;
      }
      script = *parsed;
    }
    VirtualPrinterSettings settings;
    // A window session may run for hours: keep the virtual printer's records small.
    settings.KeepTransferLog = false;
    auto printer = std::make_unique<VirtualPrinter>(clock, settings, std::move(script));
    // Taken before the move below, which leaves printer null.
    watch = printer.get();
    device = std::move(printer);
  } else {
    auto usb = std::make_unique<LibUsbPort>();
    watch = usb.get();
    device = std::move(usb);
  }
  // The core gets this gate and not the device, so shutting it cuts off the core's transfers
  // whichever printer is behind it.
  GatedPort port(*device);

  QtGuiQueue queue;
  PanelRelay relay(queue);
  PrintSystem system(port, clock, relay, kSettingsPath);
  // Set before DoModal, since no job can start until the window runs.
  system.SetHistoryPath(DefaultHistoryPath());
  QtMessageBoxes messages;
  QtFileChooser files;
  // The callback holds port and relay by reference; both are declared above the window and outlive
  // it.
  CHalvexDlg window(
      system, relay,
      {messages, files, [&port, &relay] { EndAroundRunningWorker(port, relay); }, watch});
  // The window needs the relay to be built, so the relay learns of the window only afterwards.
  // This must come before DoModal, where opening a file can already send a message through the
  // relay.
  relay.Attach(window);
  // An empty file name opens nothing; the window then starts without a job file.
  window.DoModal(file);
  return 0;
}

}  // namespace halvex
