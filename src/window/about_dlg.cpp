// SPDX-License-Identifier: Apache-2.0
#include "window/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "window/app_icon.h"
#include "window/translation.h"
#include "window/window_texts.h"

namespace halvex {

// Builds a modal box with the scaled application icon beside the version text and an OK button
// below, which closes it through accept. The widgets are children of the dialog, which deletes
// them.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("100"));
  setWindowTitle(TranslateText(kAboutTitleText));
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap::fromImage(DrawAppIcon())
                      .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  auto* name =
      new QLabel(TranslateText(kAboutVersionText).arg(QStringLiteral(HALVEX_VERSION)), this);
  name->setObjectName(QStringLiteral("version"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  // Created without a parent; addLayout below hands it to the outer layout.
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addSpacing(12);
  row->addWidget(name, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  TranslateWidgets(this);
  // Comes last because the size hint follows from the texts and layout; fixed earlier, longer
  // texts could be cut off.
  setFixedSize(sizeHint());
}

}  // namespace halvex
