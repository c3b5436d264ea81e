// The window tests run on Qt's offscreen platform: no display is needed, and with a font
// installed the widgets measure and draw text as on screen.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Halvex"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
