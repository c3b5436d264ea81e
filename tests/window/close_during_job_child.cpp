// SPDX-License-Identifier: Apache-2.0
// window_close_child MODE DIR: the window over the virtual printer behind a port that holds the
// worker for good at its first bulk transfer (MODE "bulk") or at a status read once the job has
// begun (MODE "status"). When the worker is held, the window is closed as the operator would,
// who answers "Stop and quit": the stopped job cannot end, so the window quits after its bound.
// Every request that reaches the printer is written to stdout as a line, and "closing" just
// before the close, so the test can see that nothing more is sent and how long the end takes.
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/clock.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "tests/support/prn_writer.h"
#include "window/gated_port.h"
#include "window/halvex_app.h"
#include "window/halvex_dlg.h"
#include "window/operator_dialogs.h"
#include "window/panel_relay.h"
#include "window/qt_gui_queue.h"

namespace halvex {
namespace {

// How long the window waits for the stopped job's end steps before it quits anyway.
constexpr int kQuitBoundMs = 1500;

void Say(const std::string& line) {
  const std::string text = line + "\n";
  // Unbuffered, so every line is out before the process may end.
  [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Logs every request and holds the calling thread for good at the chosen one.
class HoldingPort final : public UsbPort {
 public:
  HoldingPort(UsbPort& device, bool holdBulk) : device_(device), holdBulk_(holdBulk) {}

  void ArmStatusHold() { armed_ = true; }
  bool Holding() const { return holding_; }

  int DeviceCount() override { return device_.DeviceCount(); }
  bool Open(int index) override { return device_.Open(index); }
  bool Reopen() override {
    Say("send reopen");
    return device_.Reopen();
  }
  bool IsOpen() const override { return device_.IsOpen(); }
  std::string FriendlyName() const override { return device_.FriendlyName(); }
  bool IsSuperSpeed() const override { return device_.IsSuperSpeed(); }
  bool IsHighSpeed() const override { return device_.IsHighSpeed(); }
  UsbAddress Address() const override { return device_.Address(); }
  uint8_t BulkOutEndpoint() const override { return device_.BulkOutEndpoint(); }
  UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                       uint32_t timeoutMs) override {
    Say("send command");
    return device_.ControlOut(request, data, timeoutMs);
  }
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override {
    Say("send status");
    if (!holdBulk_ && armed_) HoldForGood();
    return device_.ControlInByte(request, byte, timeoutMs);
  }
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    Say("send bulk");
    if (holdBulk_) HoldForGood();
    return device_.BulkOut(data, timeoutMs);
  }

 private:
  void HoldForGood() {
    holding_ = true;
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait(lock, [] { return false; });
  }

  UsbPort& device_;
  const bool holdBulk_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> holding_{false};
};

class AnyMessage final : public MessageBoxes {
 public:
  void Inform(QWidget*, const QString& text) override { Say("message " + text.toStdString()); }
  // The operator answers "Stop and quit".
  bool AskStopAndQuit(QWidget*, const QString&) override { return true; }
};

class OneFile final : public FileChooser {
 public:
  explicit OneFile(QString path) : path_(std::move(path)) {}
  QString ChoosePrintFile(QWidget*) override { return path_; }

 private:
  QString path_;
};

int Run(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Halvex"));
  if (argc != 3) return 2;
  const bool holdBulk = std::strcmp(argv[1], "bulk") == 0;
  const std::filesystem::path dir = argv[2];
  const std::filesystem::path file = dir / "job.prn";
  test::PrnWriter writer(test::EightPassHeader(1'000, 2'880));
  // Dots in every row, so no band is skipped as blank and the first band goes out at once.
  for (uint32_t row = 0; row < 2'880; ++row) writer.FillPlaneRow(row, 2, 0x55);
  writer.WriteTo(file);

  // The printer's times pass at once; the close itself runs on real time.
  VirtualClock clock;
  VirtualPrinter printer(clock);
  HoldingPort holding(printer, holdBulk);
  GatedPort port(holding);
  QtGuiQueue queue;
  PanelRelay relay(queue);
  PrintSystem system(port, clock, relay, dir / "cylinder.ini");
  system.SetHistoryPath(dir / "history.jsonl");
  AnyMessage messages;
  OneFile files(QString::fromStdString(file.string()));
  CHalvexDlg window(system, relay,
                    {messages, files, [&port, &relay] { EndAroundRunningWorker(port, relay); },
                     nullptr, kQuitBoundMs});
  relay.Attach(window);
  window.OnInitDialog();
  window.show();
  window.OnOpenFile();
  holding.ArmStatusHold();
  window.OnPrint();
  if (system.IsIdle()) {
    Say("not started");
    return 3;
  }
  while (!holding.Holding()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  Say("closing");
  window.close();
  // The window waits for the stopped job, which never ends here: its bound ends the process.
  application.exec();
  Say("close returned");
  return 4;
}

}  // namespace
}  // namespace halvex

int main(int argc, char** argv) {
  return halvex::Run(argc, argv);
}
