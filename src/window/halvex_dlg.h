#pragma once
// The main window: the controls at their dialog-unit positions, the window's initialisation, and
// one handler per operator command. The handlers only translate controls into calls on the
// PrintSystem, which holds every check and refusal; this class is also the panel that the core's
// messages and the worker's progress reach on the window's thread (through the PanelRelay).

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>

#include <filesystem>
#include <memory>

#include "common/operator_panel.h"
#include "jobs/job_control.h"
#include "link/device_watch.h"
#include "system/print_system.h"
#include "window/dialog_units.h"
#include "window/panel_relay.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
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
  // Beside Print: stops the running job or nozzle check.
  kIdStop = 1040,
  // Commands that no control carries.
  kIdFullChannelMaskOff = 1035,
  kIdFullChannelMaskOn = 1036,
};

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
  };

  CHalvexDlg(PrintSystem& system, PanelRelay& relay, Seams seams, QWidget* parent = nullptr);
  ~CHalvexDlg() override;

  // Initialises the window (settings, lists, first device scan) and runs it modally.
  int DoModal();
  void OnInitDialog();

  // A command message by id, as a menu or another program would send it.
  bool OnCommand(int id);

  void OnConnect();
  void OnOpenFile();
  void OnPrint();
  void OnNozzleCheck();
  // Stop: the running job or nozzle check stops, and a message it waits on is closed.
  void OnStop();
  // A printer came or went: the device list is renewed now when idle, else after the worker.
  void OnDevicesChanged();
  void OnFullChannelMaskOff();
  void OnFullChannelMaskOn();
  void OnAbout();

  // OperatorPanel, on the window's thread only (the relay brings the worker's calls here).
  void ShowMessage(const std::string& text) override;
  void SetProgressRange(uint32_t low, uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void WorkerFinished() override;
  // WorkerMessages: the box a worker waits on leaves the window usable.
  void ShowWorkerMessage(const std::string& text) override;

  const DialogUnits& Units() const { return units_; }

  // Closing ends the modal loop; with a worker running it ends the process at once.
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateControls();
  void ShowDeviceScan();
  void ShowMessageText(const QString& text);
  void AfterStart(StartResult result, bool printJob);
  // The bar's text while a print runs: its percentage and the time left.
  void UpdateProgressText();
  struct SideFile;
  OpenFileResult OpenWhileBusy(const std::filesystem::path& path);

  PrintSystem& system_;
  PanelRelay& relay_;
  Seams seams_;
  QFont font_;
  DialogUnits units_;
  QIcon icon_;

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
  bool devicesChangedWhileBusy_ = false;

  std::unique_ptr<SideFile> sideFile_;
  // The progress bar holds int; a row count past its range is shown at a coarser scale.
  int progressShift_ = 0;
};

}  // namespace halvex
