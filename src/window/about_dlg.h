// SPDX-License-Identifier: Apache-2.0
#pragma once
// The About box: the program's name and version.

#include <QDialog>

namespace halvex {

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace halvex
