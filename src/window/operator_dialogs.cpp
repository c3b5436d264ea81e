#include "window/operator_dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>

namespace halvex {

void QtMessageBoxes::Inform(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void QtMessageBoxes::InformWorker(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  // Not modal: the worker waits for the box, the window does not.
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  workerBox_ = &box;
  box.show();
  loop.exec();
  workerBox_ = nullptr;
}

void QtMessageBoxes::CloseWorkerMessage() {
  if (workerBox_) workerBox_->done(QMessageBox::Ok);
}

QString QtFileChooser::ChoosePrintFile(QWidget* parent) {
  // One filter entry, no default suffix, no initial name; the file is only ever read.
  return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                      QStringLiteral("ALL Files(*.prn)"), nullptr,
                                      QFileDialog::ReadOnly);
}

}  // namespace halvex
