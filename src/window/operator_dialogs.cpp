// SPDX-License-Identifier: Apache-2.0
#include "window/operator_dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>

#include "window/translation.h"
#include "window/window_texts.h"

namespace halvex {

void QtMessageBoxes::Inform(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

// Blocks its caller but not the window: the local event loop keeps handling the window's events
// until the box is finished.
void QtMessageBoxes::InformWorker(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  // Not modal: the worker waits for the box, the window does not.
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  // Both the operator's click and CloseWorkerMessage() end in finished, so either one leaves the
  // loop.
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  // The box lives on this stack frame, so the pointer is set only while the loop runs.
  workerBox_ = &box;
  box.show();
  loop.exec();
  workerBox_ = nullptr;
}

// Does nothing when no box is open. Otherwise done() emits finished, and InformWorker() returns
// once its loop has quit.
void QtMessageBoxes::CloseWorkerMessage() {
  if (workerBox_) workerBox_->done(QMessageBox::Ok);
}

bool QtMessageBoxes::AskStopAndQuit(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                  QMessageBox::NoButton, parent);
  QPushButton* stop = box.addButton(TranslateText(kStopAndQuitButton), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  // A slip of Enter or Esc keeps the job printing.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  // Compared by button, since the stop button was added with a text and a role and has no standard
  // code to test for.
  return box.clickedButton() == stop;
}

QString QtFileChooser::ChoosePrintFile(QWidget* parent) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromUtf8(kSettingsOrganisation),
                     QString::fromUtf8(kSettingsApplication));
  // One filter entry, no default suffix, no initial name; the file is only ever read.
  QFileDialog dialog(parent, QString(),
                     settings.value(QString::fromUtf8(kLastFolderKey)).toString(),
                     TranslateText(kPrintFileFilterText));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Room for long print file names and their sizes and dates.
  dialog.resize(dialog.fontMetrics().averageCharWidth() * 120, dialog.fontMetrics().height() * 30);
  // Section 0 holds the file name and gets the most width; a dialog without tree views skips this.
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    view->header()->setMinimumSectionSize(dialog.fontMetrics().averageCharWidth() * 10);
    view->header()->resizeSection(0, dialog.fontMetrics().averageCharWidth() * 60);
  }
  // A cancelled dialog returns before the setting is written, so the remembered folder stays.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().constFirst();
  // Only the folder is kept: "/jobs/a/x.prn" stores "/jobs/a".
  settings.setValue(QString::fromUtf8(kLastFolderKey), QFileInfo(chosen).absolutePath());
  return chosen;
}

}  // namespace halvex
