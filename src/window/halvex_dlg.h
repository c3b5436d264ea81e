// SPDX-License-Identifier: Apache-2.0
#pragma once
// The main window: the controls at their dialog-unit positions, the window's initialisation, and
// one handler per operator command. The handlers only translate controls into calls on the
// PrintSystem, which holds every check and refusal; this class is also the panel that the core's
// messages and the worker's progress reach on the window's thread (through the PanelRelay).

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "common/operator_panel.h"
#include "jobs/job_commands.h"
#include "link/device_watch.h"
#include "system/print_system.h"
#include "window/dialog_units.h"
#include "window/panel_relay.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;

namespace halvex {

class FileChooser;
class MessageBoxes;

// Control ids of the main window; every control carries its id as its object name.
enum ControlId : int {
  kIdDeviceList = 1000,
  kIdConnect = 1001,
  kIdOpenFile = 1002,
  kIdPrint = 1004,
  kIdNozzleCheck = 1008,
  kIdProgress = 1011,
  kIdFilePath = 1012,
  kIdHeight = 1013,
  kIdPassText = 1014,
  kIdWidth = 1015,
  kIdAddWhiteTimes = 1016,
  kIdSpeedText = 1017,
  kIdDirection = 1027,
  kIdMode = 1028,
  kIdUvLedInterval = 1030,
  kIdFeatherType = 1034,
  // Under Print: stops the running job or nozzle check.
  kIdStop = 1040,
  // The strip under the five texts: how the last job ended or what the running one waits for,
  // and which printer is connected.
  kIdStatus = 1041,
  kIdPrinterState = 1042,
  // Under the path: the file that a Print after the running job would print.
  kIdNextFile = 1043,
  // The picture of the loaded file beside the file row.
  kIdFilePicture = 1044,
  // Commands that no control carries.
  kIdFullChannelMaskOff = 1035,
  kIdFullChannelMaskOn = 1036,
};

// How long a printer whose answer does not change may hold a job before the link ends it.
inline constexpr int64_t kSilentPrinterLimitMs = int64_t{10} * 60 * 1000;

// The bar's time left in the operator's language: "estimating…" without an estimate, else
// "m:ss left" (h:mm:ss past an hour), rounded up as the command line writes it.
QString TimeLeftText(std::optional<int64_t> remainingUs);

inline constexpr const char* kWindowTitle = " Quorvane K72 Print manager";
inline constexpr const char* kAboutItemText = "关于 Halvex(&A)...";

class CHalvexDlg final : public QDialog, public OperatorPanel, public WorkerMessages {
  Q_OBJECT

 public:
  // What the window needs from outside: the core, the relay that carries the worker's calls to
  // this window, and the seams for its modal questions.
  struct Seams {
    MessageBoxes& Messages;
    FileChooser& Files;
    // Called when the window closes while a worker runs; ends the process. Tests replace it.
    std::function<void()> EndWithRunningWorker;
    // Printers plugged in or removed, where the platform reports them (none: not followed).
    DeviceWatch* Devices = nullptr;
    // After "Stop and quit", how long the job's end steps may take (real time) before the
    // program quits anyway and the job is recorded as interrupted.
    int QuitBoundMs = 5000;
    // The link's answer limit: a printer whose answer has not changed for this long (on the
    // link's clock, not counting a message the operator has open) has stopped answering, and
    // the link ends the job with its end steps.
    int64_t AnswerLimitMs = kSilentPrinterLimitMs;
  };

  CHalvexDlg(PrintSystem& system, PanelRelay& relay, Seams seams, QWidget* parent = nullptr);
  ~CHalvexDlg() override;

  // Shows the window, initialises it (settings, lists, first device scan, so a message of the
  // scan stands over the window), opens `file` as Open File would when one is given, and runs
  // the window modally.
  int DoModal(const QString& file = {});
  void OnInitDialog();

  // A command message by id, as a menu or another program would send it.
  bool OnCommand(int id);

  void OnConnect();
  void OnOpenFile();
  // Open File on a path chosen already (the file dialog's answer, or the command line's file).
  void OpenChosenFile(const QString& chosen);
  void OnPrint();
  void OnNozzleCheck();
  // Stop: the running job or nozzle check stops, and a message it waits on is closed.
  void OnStop();
  // A printer came or went: the device list is renewed now when idle, else after the worker.
  void OnDevicesChanged();
  void OnFullChannelMaskOff();
  void OnFullChannelMaskOn();
  void OnAbout();
  // "Job history" of the context menu: the last records in a table.
  void OnJobHistory();

  // Places the window inside its screen's available area with its title bar visible; where the
  // whole window does not fit, it takes what there is and its content scrolls.
  void FitToScreen();
  // The status strip's two texts.
  QString StatusText() const;
  QString PrinterStateText() const;
  // Whether the picture of the loaded file is shown (not the decoration), and the picture.
  bool HasFilePicture() const { return !filePicture_.isNull(); }
  const QImage& FilePictureImage() const { return filePicture_; }
  // Waits (running the event loop) until the picture being built is shown; tests and tools.
  bool WaitForFilePicture(int limitMs);

  // OperatorPanel, on the window's thread only (the relay brings the worker's calls here).
  void ShowMessage(const std::string& text) override;
  void SetProgressRange(uint32_t low, uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void WorkerFinished() override;
  // WorkerMessages: the box a worker waits on leaves the window usable.
  void ShowWorkerMessage(const std::string& text) override;

  const DialogUnits& Units() const { return units_; }

  // Closing ends the modal loop. With a worker running it asks first: "Stop and quit" stops the
  // job and quits once its end steps are done (or after QuitBoundMs, ending around the worker);
  // "Cancel" keeps printing.
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls();
  void ShowDeviceScan();
  void ShowMessageText(const QString& text);
  void AfterStart(StartResult result, bool printJob);
  // The bar's text while a print runs: its percentage, the printing file and the time left (or
  // that the job waits for the printer, or finishes its tail bands, or that the link's answer
  // watch is ending it).
  void UpdateProgressText();
  // Whether the running job waits for the printer (a message, a resume, no answer for a while).
  bool JobWaits();
  void SetStatus(const QString& text);
  void ShowPrinterState();
  // The status of the job that just ended, from the record the core closed for it.
  QString OutcomeText() const;
  void StartFilePicture(const QString& path);
  void StopFilePicture();
  void ShowFilePicture(QImage picture);
  void OpenFilePictureView();
  void QuitAfterStop(int result);

  PrintSystem& system_;
  PanelRelay& relay_;
  Seams seams_;
  QFont font_;
  DialogUnits units_;
  QIcon icon_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;

  // The bound controls, in the order they are bound.
  QComboBox* deviceList_ = nullptr;
  QLineEdit* filePath_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLineEdit* height_ = nullptr;
  QLineEdit* width_ = nullptr;
  QLineEdit* speedText_ = nullptr;
  QLineEdit* passText_ = nullptr;
  QLineEdit* addWhiteTimes_ = nullptr;
  QLineEdit* direction_ = nullptr;
  QLineEdit* mode_ = nullptr;
  QLineEdit* uvLedInterval_ = nullptr;
  QComboBox* featherType_ = nullptr;
  QPushButton* printButton_ = nullptr;
  QPushButton* nozzleCheckButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QTimer* timeLeftTimer_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* printerState_ = nullptr;
  QLabel* nextFile_ = nullptr;
  QWidget* pictureView_ = nullptr;
  bool devicesChangedWhileBusy_ = false;

  // The running worker, as the window saw it start.
  bool printRunning_ = false;
  bool checkRunning_ = false;
  QString printingName_;
  QPointer<QWidget> focusBeforeJob_;
  int64_t jobSignUs_ = 0;           // the job's start, or the end of a message it waited on
  uint64_t resumesAtProgress_ = 0;  // ready resumes of the link when the bar last moved
  bool waitedSinceProgress_ = false;
  QString jobStatus_;      // what the status strip last said about the running job
  QString workerMessage_;  // the message the worker waits on, while it is open
  // "Stop and quit" was answered: the window quits when the worker hands back.
  bool quitting_ = false;
  int quitResult_ = 0;
  bool placed_ = false;

  // The picture of the loaded file, built on a thread of its own.
  QImage filePicture_;
  std::thread pictureThread_;
  std::shared_ptr<std::atomic<bool>> pictureCancel_;
  uint64_t pictureGeneration_ = 0;
  bool pictureBuilding_ = false;

  // The progress bar holds int; a row count past its range is shown at a coarser scale.
  int progressShift_ = 0;
};

}  // namespace halvex
