// SPDX-License-Identifier: Apache-2.0
#pragma once
// A whole window over a fresh core, with the modal questions answered by the test: messages are
// recorded and closed at once, the file dialog gives the paths the test queued.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "tests/support/temp_dir.h"
#include "window/gated_port.h"
#include "window/halvex_dlg.h"
#include "window/operator_dialogs.h"
#include "window/panel_relay.h"
#include "window/qt_gui_queue.h"

namespace halvex::test {

class AnsweredMessages final : public MessageBoxes {
 public:
  void Inform(QWidget*, const QString& text) override {
    Texts.push_back(text.toStdString());
    if (OnMessage) OnMessage(text.toStdString());
  }
  // With HoldWorkerBoxes a worker's box stays open, running the window's loop, until
  // CloseWorkerMessage (the window's Stop) or CloseHeldBox (the operator's OK) closes it.
  void InformWorker(QWidget* parent, const QString& text) override {
    if (!HoldWorkerBoxes) return Inform(parent, text);
    Texts.push_back(text.toStdString());
    QEventLoop loop;
    held_ = &loop;
    if (OnMessage) OnMessage(text.toStdString());
    if (held_ != nullptr) loop.exec();
    held_ = nullptr;
  }
  void CloseWorkerMessage() override {
    ++ClosedByStop;
    CloseHeldBox();
  }
  void CloseHeldBox() {
    if (held_ != nullptr) held_->quit();
    held_ = nullptr;
  }
  bool BoxOpen() const { return held_ != nullptr; }
  bool AskStopAndQuit(QWidget*, const QString& text) override {
    Questions.push_back(text.toStdString());
    if (OnQuestion) OnQuestion();
    return AnswerStopAndQuit;
  }

  std::vector<std::string> Texts;
  std::vector<std::string> Questions;
  bool AnswerStopAndQuit = true;
  std::function<void()> OnQuestion;
  std::function<void(const std::string&)> OnMessage;
  bool HoldWorkerBoxes = false;
  int ClosedByStop = 0;

 private:
  QEventLoop* held_ = nullptr;
};

class QueuedFiles final : public FileChooser {
 public:
  QString ChoosePrintFile(QWidget*) override {
    ++Asked;
    if (Paths.empty()) return {};
    QString next = Paths.front();
    Paths.pop_front();
    return next;
  }
  std::deque<QString> Paths;  // an empty entry is a cancelled dialog
  int Asked = 0;
};

// The window over the virtual printer on a virtual clock: a whole job takes milliseconds.
class WindowTest : public ::testing::Test {
 protected:
  // `answerLimitMs`: the link's answer limit the window sets, how long a printer that no longer
  // answers may hold a job.
  explicit WindowTest(VirtualPrinterSettings printer = {}, FaultScript faults = {},
                      int64_t answerLimitMs = kSilentPrinterLimitMs)
      : printer_(clock_, std::move(printer), std::move(faults)), answerLimitMs_(answerLimitMs) {
    relay_.Attach(*window_);
  }
  ~WindowTest() override {
    // A test that ends with a worker still running lets it finish before the core goes.
    RunUntil([&] { return system_.IsIdle(); });
  }

  CHalvexDlg& Window() { return *window_; }
  template <typename T>
  T* Control(int id) {
    return window_->findChild<T*>(QString::number(id));
  }
  QLineEdit* Edit(int id) { return Control<QLineEdit>(id); }
  QString Text(int id) { return Edit(id)->text(); }

  // Opens `path` through the Open File button, as the operator would.
  void OpenFile(const std::filesystem::path& path) {
    files_.Paths.push_back(QString::fromStdString(path.string()));
    Control<QPushButton>(kIdOpenFile)->click();
  }

  // Runs the window's event loop until `done` holds; false after `limitMs` of real time.
  bool RunUntil(const std::function<bool()>& done, int limitMs = 20'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > limitMs) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  TempDir dir_;
  VirtualClock clock_;
  VirtualPrinter printer_;
  GatedPort port_{printer_};
  AnsweredMessages messages_;
  QueuedFiles files_;
  QtGuiQueue queue_;
  PanelRelay relay_{queue_};
  PrintSystem system_{port_, clock_, relay_, dir_ / "cylinder.ini"};
  int endedAroundWorker_ = 0;
  int64_t answerLimitMs_;
  // The window follows the virtual printer's cable, as it follows libusb's hotplug events.
  std::unique_ptr<CHalvexDlg> window_ = std::make_unique<CHalvexDlg>(
      system_, relay_,
      CHalvexDlg::Seams{messages_, files_, [this] { ++endedAroundWorker_; }, &printer_,
                        kQuitBoundMs, answerLimitMs_});
  static constexpr int kQuitBoundMs = 5000;
};

}  // namespace halvex::test
