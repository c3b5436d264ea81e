// SPDX-License-Identifier: Apache-2.0
#pragma once
// The application icon, drawn by our own code: a cylinder under a print head, with the four
// colour inks as bands. The same drawing gives the window's icon and the packaged PNG.

#include <QImage>

namespace halvex {

inline constexpr int kAppIconSize = 128;

// A 128 x 128 ARGB image. Shapes only, no text, so it draws without a running application.
QImage DrawAppIcon();

}  // namespace halvex
