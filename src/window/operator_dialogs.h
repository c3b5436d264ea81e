#pragma once
// The window's two kinds of modal question, behind small interfaces so tests can answer them:
// the message box with one OK button, and the open-file dialog for print files.

#include <QString>

class QWidget;

namespace halvex {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A modal box with the application's name as caption and one OK button; returns when closed.
  virtual void Inform(QWidget* parent, const QString& text) = 0;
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
};

class QtFileChooser final : public FileChooser {
 public:
  QString ChoosePrintFile(QWidget* parent) override;
};

}  // namespace halvex
