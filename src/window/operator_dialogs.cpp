#include "window/operator_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace halvex {

void QtMessageBoxes::Inform(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

QString QtFileChooser::ChoosePrintFile(QWidget* parent) {
  // One filter entry, no default suffix, no initial name; the file is only ever read.
  return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                      QStringLiteral("ALL Files(*.prn)"), nullptr,
                                      QFileDialog::ReadOnly);
}

}  // namespace halvex
