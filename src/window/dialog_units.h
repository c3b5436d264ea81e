// SPDX-License-Identifier: Apache-2.0
#pragma once
// Positions of the window's controls are given in dialog units, which scale with the dialog's
// font: a quarter of the font's average character width across, an eighth of its height down.

#include <QFont>
#include <QRect>

namespace halvex {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  // Average character width and character height of the font, in pixels.
  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }
  int X(int units) const;
  int Y(int units) const;
  QRect ToPixels(int x, int y, int width, int height) const;

 private:
  int baseX_;
  int baseY_;
};

// The window's font: Tahoma 9 pt where it is installed, else the nearest sans font.
QFont DialogFont();

}  // namespace halvex
