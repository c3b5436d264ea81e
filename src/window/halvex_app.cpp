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
#include <variant>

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

// What the command line asks of the window.
struct WindowOptions {
  bool VirtualPrinter = false;
  FaultScript Faults;
  // Absolute, from where the program was started, as the file dialog gives a path; empty: none.
  QString File;
  // Options of the toolkit were among the arguments: the toolkit takes them, then the rest is
  // read again.
  bool ToolkitOptions = false;
};

// The window's options, declared and read in this one place. Before the toolkit has taken its
// own options (`toolkitTaken` false) one of those is no mistake. Gives the exit status instead
// when the program ends here: --help, --version, or a mistake (said on stderr).
std::variant<int, WindowOptions> ReadOptions(const QStringList& arguments, bool toolkitTaken) {
  QCommandLineParser parser;
  // The toolkit's options are single-dash words (-style, -platform): read as such, each is one
  // unknown option of its own name.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral("The print manager's operator window."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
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
  const bool parsed = parser.parse(arguments);
  if (parser.isSet(help)) {
    // Without an application object the parser cannot name the program.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("halvex"));
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    std::fputs(qPrintable(text), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("Halvex %s\n", HALVEX_VERSION);
    return 0;
  }
  WindowOptions options;
  if (!parsed) {
    bool onlyToolkit = !toolkitTaken;
    for (const QString& name : parser.unknownOptionNames())
      onlyToolkit = onlyToolkit && IsToolkitOption(name);
    if (!onlyToolkit || parser.unknownOptionNames().isEmpty()) {
      std::fprintf(stderr, "halvex: %s\n%s", qPrintable(parser.errorText()), kHelpHint);
      return 2;
    }
    options.ToolkitOptions = true;
  }
  // One print file at most. With a toolkit option among the arguments its value may look like a
  // file, so then the count waits until the toolkit has taken its own.
  const QStringList printFiles = parser.positionalArguments();
  if (parsed && printFiles.size() > 1) return RefuseStrayArgument(printFiles.at(1));
  options.VirtualPrinter = parser.isSet(virtualPrinter);
  if (parser.isSet(faults)) {
    if (!options.VirtualPrinter) {
      std::fprintf(stderr, "halvex: --faults needs --virtual-printer\n");
      return 2;
    }
    std::string error;
    std::optional<FaultScript> script =
        FaultScript::Parse(parser.value(faults).toStdString(), &error);
    if (!script) {
      std::fprintf(stderr, "halvex: --faults: %s\n", error.c_str());
      return 2;
    }
    options.Faults = std::move(*script);
  }
  if (parsed && !printFiles.isEmpty())
    options.File = QFileInfo(printFiles.constFirst()).absoluteFilePath();
  return options;
}

}  // namespace

int CHalvexApp::InitInstance(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("Halvex"));
  QApplication::setApplicationVersion(QStringLiteral(HALVEX_VERSION));
  // --help, --version and a mistyped option are answered before the toolkit starts, so they work
  // without a display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  std::variant<int, WindowOptions> read = ReadOptions(arguments, false);
  if (const int* status = std::get_if<int>(&read)) return *status;
  QApplication application(argc, argv);
  // The window's texts in the language of the locale (LC_ALL, LC_MESSAGES, LANG).
  WindowTranslator translator;
  translator.InstallForLocale();
  if (std::get<WindowOptions>(read).ToolkitOptions) {
    read = ReadOptions(QApplication::arguments(), true);
    if (const int* status = std::get_if<int>(&read)) return *status;
  }
  WindowOptions& options = std::get<WindowOptions>(read);

  SteadyClock clock;
  std::unique_ptr<UsbPort> device;
  DeviceWatch* watch = nullptr;
  if (options.VirtualPrinter) {
    VirtualPrinterSettings settings;
    // A window session may run for hours: keep the virtual printer's records small.
    settings.KeepTransferLog = false;
    auto printer = std::make_unique<VirtualPrinter>(clock, settings, std::move(options.Faults));
    watch = printer.get();
    device = std::move(printer);
  } else {
    auto usb = std::make_unique<LibUsbPort>();
    watch = usb.get();
    device = std::move(usb);
  }
  GatedPort port(*device);

  QtGuiQueue queue;
  PanelRelay relay(queue);
  PrintSystem system(port, clock, relay, kSettingsPath);
  system.SetHistoryPath(DefaultHistoryPath());
  QtMessageBoxes messages;
  QtFileChooser files;
  CHalvexDlg window(
      system, relay,
      {messages, files, [&port, &relay] { EndAroundRunningWorker(port, relay); }, watch});
  relay.Attach(window);
  window.DoModal(options.File);
  return 0;
}

}  // namespace halvex
