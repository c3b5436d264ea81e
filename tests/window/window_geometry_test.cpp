// SPDX-License-Identifier: Apache-2.0
// The window on a 1024 x 768 screen, at the scale factor the test runs with (QT_SCALE_FACTOR 1
// and 1.5, see CMakeLists.txt): its frame lies inside the screen's available area with the title
// bar on the screen, it is never full screen, and every control can be reached, by scrolling
// where the page does not fit.
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tests/window/window_fixture.h"

namespace halvex::test {
namespace {

using GeometryTest = WindowTest;

TEST_F(GeometryTest, FitsTheScreenAndEveryControlCanBeReached) {
  Window().OnInitDialog();
  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  // The second fit, once the frame is known.
  QTest::qWait(250);

  QScreen* screen = Window().screen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
  ASSERT_NEAR(pixels.width(), 1024, 2) << "the test's screen";
  ASSERT_NEAR(pixels.height(), 768, 2);
  const QRect frame = Window().frameGeometry();
  RecordProperty("scale", std::to_string(screen->devicePixelRatio()));
  RecordProperty("frame", std::to_string(frame.width()) + "x" + std::to_string(frame.height()));
  EXPECT_TRUE(available.contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " in "
      << available.width() << "x" << available.height();
  EXPECT_GE(frame.top(), available.top()) << "the title bar is on the screen";
  EXPECT_GT(Window().geometry().top(), frame.top()) << "the screen's windows have a title bar";
  EXPECT_FALSE(Window().isFullScreen());
  EXPECT_FALSE(Window().isMaximized());

  auto* scroll = Window().findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const QSize page = scroll->widget()->size();
  const QSize view = scroll->viewport()->size();
  // What does not fit can be scrolled to, all of it.
  EXPECT_GE(view.width() + scroll->horizontalScrollBar()->maximum(), page.width());
  EXPECT_GE(view.height() + scroll->verticalScrollBar()->maximum(), page.height());
  const bool fits = page.width() <= available.width() && page.height() <= available.height() - 40;
  if (fits) {
    EXPECT_EQ(view, page) << "no scrolling where the page fits";
  }

  for (int id :
       {kIdOpenFile, kIdPrint, kIdStop, kIdNozzleCheck, kIdConnect, kIdDeviceList, kIdUvLedInterval,
        kIdAddWhiteTimes, kIdFeatherType, kIdDirection, kIdStatus, kIdPrinterState}) {
    QWidget* control = Control<QWidget>(id);
    ASSERT_NE(control, nullptr) << id;
    // Scrolled as far as it takes to bring the control's far edges into view.
    const QRect onPage(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
    scroll->horizontalScrollBar()->setValue(onPage.right() + 1 - view.width());
    scroll->verticalScrollBar()->setValue(onPage.bottom() + 1 - view.height());
    const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
        << "control " << id << " at " << shown.x() << "," << shown.y() << " " << shown.width()
        << "x" << shown.height() << " in " << view.width() << "x" << view.height();
  }
}

}  // namespace
}  // namespace halvex::test
