// SPDX-License-Identifier: Apache-2.0
#pragma once
// The window's modal questions, behind small interfaces so tests can answer them: the message
// box with one OK button, the question before quitting during a job, and the open-file dialog
// for print files.

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace halvex {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A modal box with the application's name as caption and one OK button; returns when closed.
  virtual void Inform(QWidget* parent, const QString& text) = 0;
  // The same box for a message a worker waits on, but the window stays usable while it is open,
  // so the operator can still press Stop. Returns when the operator closes it or when
  // CloseWorkerMessage() closes it (on the window's thread).
  virtual void InformWorker(QWidget* parent, const QString& text) { Inform(parent, text); }
  virtual void CloseWorkerMessage() {}
  // The close box or Esc while a job runs: true for "Stop and quit", false for "Cancel" (the
  // job goes on).
  virtual bool AskStopAndQuit(QWidget* parent, const QString& text) = 0;
};

inline constexpr const char* kStopAndQuitQuestion = "A job is printing. Stop it and quit?";
inline constexpr const char* kStopAndQuitButton = "Stop and quit";

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The full path of the chosen print file; empty when the operator cancels.
  virtual QString ChoosePrintFile(QWidget* parent) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
 public:
  void Inform(QWidget* parent, const QString& text) override;
  void InformWorker(QWidget* parent, const QString& text) override;
  void CloseWorkerMessage() override;
  bool AskStopAndQuit(QWidget* parent, const QString& text) override;

 private:
  QPointer<QMessageBox> workerBox_;
};

// The folder of the last chosen file is kept in the user's settings (QSettings) and offered
// again, also after a restart.
class QtFileChooser final : public FileChooser {
 public:
  QString ChoosePrintFile(QWidget* parent) override;
};

// Where the file dialog's folder is kept: the organisation and application of QSettings.
inline constexpr const char* kSettingsOrganisation = "halvex";
inline constexpr const char* kSettingsApplication = "halvex";
inline constexpr const char* kLastFolderKey = "files/last-folder";

}  // namespace halvex
