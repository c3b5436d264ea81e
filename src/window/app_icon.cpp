// SPDX-License-Identifier: Apache-2.0
#include "window/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace halvex {

// Paints the icon back to front on a transparent square, so each later shape covers what it
// overlaps: tile, cylinder, ink bands, near end, then print head and jets. Coordinates are fixed
// for a 128-pixel image and do not follow kAppIconSize.
QImage DrawAppIcon() {
  QImage image(kAppIconSize, kAppIconSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, and the tile leaves a margin and rounded corners
  // uncovered.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  // Tile.
  QLinearGradient tile(0, 0, 0, kAppIconSize);
  tile.setColorAt(0, QColor(58, 62, 70));
  tile.setColorAt(1, QColor(24, 26, 30));
  painter.setPen(Qt::NoPen);
  painter.setBrush(tile);
  painter.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);

  // The cylinder lies across the tile: body, then the bands of ink, then its near end.
  const QRectF body(22, 62, 84, 40);
  QLinearGradient shade(0, body.top(), 0, body.bottom());
  shade.setColorAt(0, QColor(236, 238, 240));
  shade.setColorAt(0.5, QColor(200, 204, 210));
  shade.setColorAt(1, QColor(140, 146, 154));
  painter.setBrush(shade);
  painter.drawRect(body);
  painter.drawEllipse(QRectF(body.right() - 10, body.top(), 20, body.height()));

  const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 222, 0),
                         QColor(30, 30, 30)};
  // Bands start at x = 34, 50, 66 and 82, each 12 wide with gaps of 4. They fit between the end
  // ellipses, which reach to 32 and begin at 96.
  for (int i = 0; i < 4; ++i) {
    painter.setBrush(inks[i]);
    painter.drawRect(QRectF(34 + i * 16, body.top(), 12, body.height()));
  }
  painter.setBrush(QColor(250, 250, 250));
  painter.drawEllipse(QRectF(body.left() - 10, body.top(), 20, body.height()));
  painter.setBrush(QColor(120, 126, 134));
  painter.drawEllipse(QRectF(body.left() - 4, body.top() + 14, 8, 12));

  // The print head above, with its UV lamp glowing.
  painter.setBrush(QColor(160, 166, 176));
  painter.drawRoundedRect(QRectF(40, 24, 48, 22), 4, 4);
  painter.setBrush(QColor(150, 90, 255));
  painter.drawRect(QRectF(46, 46, 36, 4));
  QPainterPath jets;
  for (int i = 0; i < 4; ++i) {
    const qreal x = 50 + i * 9;
    jets.addRect(QRectF(x, 52, 2, 6));
  }
  painter.setBrush(QColor(150, 90, 255, 180));
  painter.drawPath(jets);
  // Ends painting before the image is returned, so no painter is still active on it.
  painter.end();
  return image;
}

}  // namespace halvex
