// SPDX-License-Identifier: Apache-2.0
// Open File from the window: the file dialog's answer, the core's judgement and the five texts.
#include <QTest>

#include "tests/support/prn_writer.h"
#include "tests/window/window_fixture.h"

namespace halvex::test {
namespace {

// OpenFile of the fixture answers the file dialog with a path, and the tests then read the
// messages, the path field and the five texts. OnInitDialog is not called here, so opening a file
// must not depend on it.
class OpenFileTest : public WindowTest {
 protected:
  // A small accepted file: 8 passes, 1,000 bytes a row (1,000 x 4 dots, 141 mm), 1,440 rows.
  std::filesystem::path WriteFile(const char* name, uint32_t yResolution = 1440) {
    PrnHeader header = EightPassHeader(1'000, 1'440);
    header.YResolution = yResolution;
    const std::filesystem::path path = dir_ / name;
    // No row is filled, since nothing is printed in these tests and the values they check come
    // from the header.
    PrnWriter(header).WriteTo(path);
    return path;
  }

  // Gathered in one list, so a test can compare all five before and after a step at once.
  std::vector<QString> FiveTexts() {
    return {Text(kIdPassText), Text(kIdHeight), Text(kIdWidth), Text(kIdDirection), Text(kIdMode)};
  }
};

TEST_F(OpenFileTest, AcceptedFileShowsItsPathAndTexts) {
  const auto path = WriteFile("job.prn");
  OpenFile(path);
  EXPECT_TRUE(messages_.Texts.empty());
  EXPECT_EQ(Text(kIdFilePath).toStdString(), path.string());
  EXPECT_EQ(Text(kIdPassText), QStringLiteral("8  pass"));
  EXPECT_FALSE(Text(kIdHeight).isEmpty());
  EXPECT_FALSE(Text(kIdWidth).isEmpty());
  EXPECT_EQ(Text(kIdDirection), QStringLiteral("unidirectional"));
  EXPECT_EQ(Text(kIdMode), QStringLiteral("KCMY"));
  // The core reads the same header the window shows.
  EXPECT_EQ(system_.OpenJobFile(path).Header.PassCount, 8);
}

TEST_F(OpenFileTest, FourPassFileIsRejectedButItsTextsAreShown) {
  OpenFile(WriteFile("four.prn", 720));
  EXPECT_EQ(messages_.Texts, std::vector<std::string>{"Rotory print only supply 8PASS"});
  // A refusal empties the path, which is what Print goes by, while the five texts still describe
  // the refused file.
  EXPECT_TRUE(Text(kIdFilePath).isEmpty());
  EXPECT_EQ(Text(kIdPassText), QStringLiteral("4  pass"));
  EXPECT_EQ(Text(kIdMode), QStringLiteral("KCMY"));
}

TEST_F(OpenFileTest, CancelledDialogChangesNothing) {
  const auto path = WriteFile("job.prn");
  OpenFile(path);
  const auto before = FiveTexts();
  // An empty path is what the file chooser returns on Cancel.
  files_.Paths.push_back(QString());
  Control<QPushButton>(kIdOpenFile)->click();
  // One for the first file and one for the cancelled dialog, which proves that the second click
  // did ask.
  EXPECT_EQ(files_.Asked, 2);
  EXPECT_EQ(Text(kIdFilePath).toStdString(), path.string());
  EXPECT_EQ(FiveTexts(), before);
  EXPECT_TRUE(messages_.Texts.empty());
}

TEST_F(OpenFileTest, FileThatCannotBeOpenedKeepsItsPathWithoutAMessage) {
  OpenFile(WriteFile("job.prn"));
  const auto before = FiveTexts();
  const auto missing = dir_ / "gone.prn";
  OpenFile(missing);
  EXPECT_TRUE(messages_.Texts.empty());
  // Unlike a refused file, one that cannot be opened leaves its path in the field, while the five
  // texts stay those of the file before.
  EXPECT_EQ(Text(kIdFilePath).toStdString(), missing.string());
  EXPECT_EQ(FiveTexts(), before);
}

TEST_F(OpenFileTest, EnterInAnEditRunsNoCommand) {
  Window().show();
  // Focus and key presses need an active window, hence the wait before the field is used.
  QApplication::setActiveWindow(&Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  Edit(kIdUvLedInterval)->setFocus();
  QTest::keyClick(Edit(kIdUvLedInterval), Qt::Key_Return);
  // Enter in a dialog can press a default button. No file dialog and no message show that it
  // pressed none here.
  EXPECT_EQ(files_.Asked, 0);
  EXPECT_TRUE(messages_.Texts.empty());
  EXPECT_TRUE(Window().isVisible());

  // On a focused button, Enter clicks it.
  files_.Paths.push_back(QString());
  // The empty answer is queued before the key press, because the press itself asks for the file.
  Control<QPushButton>(kIdOpenFile)->setFocus();
  QTest::keyClick(Control<QPushButton>(kIdOpenFile), Qt::Key_Return);
  EXPECT_EQ(files_.Asked, 1);
}

TEST_F(OpenFileTest, ResolutionMessageComesFromTheCoreOnTheWindowThread) {
  PrnHeader header = EightPassHeader(1'000, 1'440);
  header.XResolution = 600;
  PrnWriter(header).WriteTo(dir_ / "odd.prn");
  OpenFile(dir_ / "odd.prn");
  ASSERT_FALSE(messages_.Texts.empty());
  // The first message is compared, not the last, so a later message about the refusal would not
  // disturb the check. The line break at the end belongs to the text.
  EXPECT_EQ(messages_.Texts.front(), "请选择正确图象模式!\n");
  EXPECT_TRUE(Text(kIdFilePath).isEmpty()) << "the file is refused after its message";
}

}  // namespace
}  // namespace halvex::test
