#pragma once
// The window's two kinds of modal question, behind small interfaces so tests can answer them:
// the message box with one OK button, and the open-file dialog for print files.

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
};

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

 private:
  QPointer<QMessageBox> workerBox_;
};

class QtFileChooser final : public FileChooser {
 public:
  QString ChoosePrintFile(QWidget* parent) override;
};

}  // namespace halvex
