// SPDX-License-Identifier: Apache-2.0
#include "window/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace halvex {

namespace {

// Rounds a * b / c to the nearest integer, as the dialog manager's conversion does.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  return static_cast<int>((product >= 0 ? product + c / 2 : product - c / 2) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width over the 52 Latin letters, rounded to the nearest pixel.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = metrics.height();
}

int DialogUnits::X(int units) const {
  return MulDiv(units, baseX_, 4);
}
int DialogUnits::Y(int units) const {
  return MulDiv(units, baseY_, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  // Position and size are converted each on its own, as the dialog manager creates controls.
  return QRect(X(x), Y(y), X(width), Y(height));
}

QFont DialogFont() {
  QFont font;
  // Where Tahoma is missing, the next choice is a humanist sans of about Tahoma's width (the
  // labels are sized for it; a wider face cuts their ends off) that also has the Chinese texts.
  font.setFamilies(QStringList{QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                               QStringLiteral("DejaVu Sans")});
  font.setPointSize(9);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace halvex
