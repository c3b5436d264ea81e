// SPDX-License-Identifier: Apache-2.0
// window_screenshots OUTDIR SAMPLE.prn: runs the operator window over the virtual printer, as
// `halvex --virtual-printer` starts, and writes what it shows:
//   start.png      right after start
//   opened.png     after Open File on SAMPLE.prn, with the file's picture
//   picture.png    the larger picture a click on it opens
//   printing.png   a print under way (the real clock), the bar naming the file
//   question.png   the question the close box asks during a job (answered "Cancel")
//   stopped.png    after Stop
//   completed.png  after a whole job (on the virtual clock, so it takes no time)
//   ended.png      after a job the printer ended (status 0xF0)
//   history.png    the job history of the context menu
// The file dialog is answered with SAMPLE.prn; message boxes are printed and closed. Under Xvfb
// the pictures come from the X server, so they show what a display would. The job history goes
// to OUTDIR, never to the user's.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/clock.h"
#include "settings/step_settings.h"
#include "sim/fault_script.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "window/gated_port.h"
#include "window/halvex_dlg.h"
#include "window/history_view.h"
#include "window/operator_dialogs.h"
#include "window/panel_relay.h"
#include "window/qt_gui_queue.h"
#include "window/translation.h"

namespace {

bool Shoot(QWidget& window, const QString& path) {
  QTest::qWait(300);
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

// Messages are printed and closed; the close question is shown as the window shows it, shot,
// and answered "Cancel".
class ScreenshotMessages final : public halvex::MessageBoxes {
 public:
  explicit ScreenshotMessages(QString questionShot) : questionShot_(std::move(questionShot)) {}
  void Inform(QWidget*, const QString& text) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  }
  bool AskStopAndQuit(QWidget* parent, const QString& text) override {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                    QMessageBox::NoButton, parent);
    box.addButton(QString::fromUtf8(halvex::kStopAndQuitButton), QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.show();
    (void)QTest::qWaitForWindowExposed(&box);
    Shoot(box, questionShot_);
    return false;
  }

 private:
  QString questionShot_;
};

class SampleFile final : public halvex::FileChooser {
 public:
  explicit SampleFile(QString path) : path_(std::move(path)) {}
  QString ChoosePrintFile(QWidget*) override { return path_; }

 private:
  QString path_;
};

// One window over its own virtual printer and core.
struct WindowRun {
  WindowRun(halvex::Clock& clock, const QString& outDir, const QString& sample,
            const char* faults = "")
      : printer(clock, {}, *halvex::FaultScript::Parse(faults, nullptr)),
        port(printer),
        relay(queue),
        system(
            port, clock, relay,
            QFile::encodeName(QDir(outDir).filePath(QStringLiteral("cylinder.ini"))).toStdString()),
        messages(QDir(outDir).filePath(QStringLiteral("question.png"))),
        files(sample),
        window(system, relay, {messages, files, {}, &printer}) {
    system.SetHistoryPath(
        QFile::encodeName(QDir(outDir).filePath(QStringLiteral("history.jsonl"))).toStdString());
    relay.Attach(window);
    window.OnInitDialog();
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
  bool RunUntilIdle(int limitMs = 120'000) {
    QElapsedTimer timer;
    timer.start();
    while (!system.IsIdle() ||
           !window.findChild<QPushButton*>(QString::number(halvex::kIdPrint))->isEnabled()) {
      if (timer.elapsed() > limitMs) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QTest::qWait(100);
    return true;
  }
  QPushButton* Button(int id) { return window.findChild<QPushButton*>(QString::number(id)); }

  halvex::VirtualPrinter printer;
  halvex::GatedPort port;
  halvex::QtGuiQueue queue;
  halvex::PanelRelay relay;
  halvex::PrintSystem system;
  ScreenshotMessages messages;
  SampleFile files;
  halvex::CHalvexDlg window;
};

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
  const QString sample = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(outDir);
  auto path = [&](const char* name) { return QDir(outDir).filePath(QString::fromUtf8(name)); };

  {
    // The real clock: the window as the operator sees a job run.
    halvex::SteadyClock clock;
    WindowRun run(clock, outDir, sample);
    halvex::CHalvexDlg& window = run.window;
    if (!Shoot(window, path("start.png"))) return 1;
    window.OnOpenFile();
    window.WaitForFilePicture(10'000);
    if (!Shoot(window, path("opened.png"))) return 1;
    window.findChild<QWidget*>(QString::number(halvex::kIdFilePicture))->update();
    QTest::mouseClick(window.findChild<QWidget*>(QString::number(halvex::kIdFilePicture)),
                      Qt::LeftButton);
    if (auto* view = window.findChild<QDialog*>(QStringLiteral("picture-view"))) {
      (void)QTest::qWaitForWindowExposed(view);
      if (!Shoot(*view, path("picture.png"))) return 1;
      view->close();
    }
    run.Button(halvex::kIdPrint)->click();
    QTest::qWait(3000);
    if (!Shoot(window, path("printing.png"))) return 1;
    window.close();  // the question, shot and answered "Cancel"
    run.Button(halvex::kIdStop)->click();
    if (!run.RunUntilIdle()) return 1;
    if (!Shoot(window, path("stopped.png"))) return 1;
  }
  {
    // The virtual clock: whole jobs in no time.
    halvex::VirtualClock clock;
    WindowRun run(clock, outDir, sample);
    run.window.OnOpenFile();
    run.Button(halvex::kIdPrint)->click();
    if (!run.RunUntilIdle()) return 1;
    if (!Shoot(run.window, path("completed.png"))) return 1;
  }
  {
    halvex::VirtualClock clock;
    WindowRun run(clock, outDir, sample, "abort@5");
    run.window.OnOpenFile();
    run.Button(halvex::kIdPrint)->click();
    if (!run.RunUntilIdle()) return 1;
    if (!Shoot(run.window, path("ended.png"))) return 1;
    halvex::CHistoryDlg history(run.system.HistoryPath(), &run.window);
    history.show();
    (void)QTest::qWaitForWindowExposed(&history);
    if (!Shoot(history, path("history.png"))) return 1;
  }
  QFile::remove(path("cylinder.ini"));
  QFile::remove(path("history.jsonl"));
  return 0;
}
