// SPDX-License-Identifier: Apache-2.0
// The window tests run on Qt's offscreen platform: no display is needed, and with a font
// installed the widgets measure and draw text as on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A test that needs a screen of its own names it here (the presets set QT_QPA_PLATFORM for
  // every test, over a test's own).
  if (!qEnvironmentVariableIsEmpty("HALVEX_TEST_QPA"))
    qputenv("QT_QPA_PLATFORM", qgetenv("HALVEX_TEST_QPA"));
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Halvex"));
  // The user's settings (the file dialog's folder) go to the test's own folder, never $HOME.
  const QString tmp = qEnvironmentVariable("HALVEX_TEST_TMP", QDir::tempPath());
  const QString settings =
      tmp + QStringLiteral("/qsettings-") + QString::number(QCoreApplication::applicationPid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  QDir(settings).removeRecursively();
  return result;
}
