// window_screenshots OUTDIR SAMPLE.prn: runs the operator window over the virtual printer (on
// the real clock), as `halvex --virtual-printer` starts, and writes what it shows right after
// start (start.png) and after Open File on SAMPLE.prn (opened.png). The file dialog is answered
// with SAMPLE.prn; message boxes are printed and closed. Under Xvfb the pictures come from the
// X server, so they show what a display would.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "common/clock.h"
#include "settings/step_settings.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "window/gated_port.h"
#include "window/halvex_dlg.h"
#include "window/operator_dialogs.h"
#include "window/panel_relay.h"
#include "window/qt_gui_queue.h"
#include "window/translation.h"

namespace {

class PrintedMessages final : public halvex::MessageBoxes {
 public:
  void Inform(QWidget*, const QString& text) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  }
};

class SampleFile final : public halvex::FileChooser {
 public:
  explicit SampleFile(QString path) : path_(std::move(path)) {}
  QString ChoosePrintFile(QWidget*) override { return path_; }

 private:
  QString path_;
};

bool Shoot(QWidget& window, const QString& path) {
  QTest::qWait(200);
  QPixmap picture;
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    picture = window.screen()->grabWindow(window.winId());
  } else {
    picture = window.grab();
  }
  if (!picture.save(path, "PNG")) {
    std::fprintf(stderr, "window_screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Halvex"));
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_screenshots OUTDIR SAMPLE.prn\n");
    return 2;
  }
  // In the locale's language, as halvex shows it (LANG=zh_CN.UTF-8 scripts/screenshot).
  halvex::WindowTranslator translator;
  translator.Install(halvex::CatalogueForLocale(halvex::LocaleEnvironment::FromProcess()),
                     {QStringLiteral(HALVEX_QM_DIR)});
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(outDir);

  halvex::SteadyClock clock;
  halvex::VirtualPrinter printer(clock);
  halvex::GatedPort port(printer);
  halvex::QtGuiQueue queue;
  halvex::PanelRelay relay(queue);
  // A settings file of its own, so a screenshot never writes the machine's.
  const QString settings = QDir(outDir).filePath(QStringLiteral("cylinder.ini"));
  halvex::PrintSystem system(port, clock, relay, QFile::encodeName(settings).toStdString());
  PrintedMessages messages;
  SampleFile sample(QString::fromLocal8Bit(argv[2]));
  halvex::CHalvexDlg window(system, relay, {messages, sample, {}});
  relay.Attach(window);

  window.OnInitDialog();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  if (!Shoot(window, QDir(outDir).filePath(QStringLiteral("start.png")))) return 1;
  window.OnOpenFile();
  if (!Shoot(window, QDir(outDir).filePath(QStringLiteral("opened.png")))) return 1;
  QFile::remove(settings);
  return 0;
}
