// SPDX-License-Identifier: Apache-2.0
// The main window as the operator first sees it: title, controls by id, positions from dialog
// units, the fields' styles, the About item and the icon.
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "tests/window/window_fixture.h"
#include "window/about_dlg.h"
#include "window/app_icon.h"

namespace halvex::test {
namespace {

using LayoutTest = WindowTest;

// The expected values are worked out from the metrics of the font in use, so the test does not
// depend on which font the machine supplies.
TEST(DialogUnitsTest, ConvertsWithTheFontsAverageWidthAndHeight) {
  QFont font = DialogFont();
  const DialogUnits units(font);
  const QFontMetrics metrics(font);
  EXPECT_EQ(units.BaseY(), metrics.height());
  EXPECT_GT(units.BaseX(), 0);
  // A quarter of the average width across, an eighth of the height down, rounded.
  EXPECT_EQ(units.X(4), units.BaseX());
  EXPECT_EQ(units.Y(8), units.BaseY());
  // Adding 2, half the divisor, before the division rounds to the nearest pixel. With a BaseX of
  // 7, two units are 14 / 4 = 3.5, and (14 + 2) / 4 gives 4 where plain division would give 3.
  EXPECT_EQ(units.X(2), (units.BaseX() * 2 + 2) / 4);
  // Position and size are converted separately. With a BaseX of 5, X(1) is 1 and X(2) is 3, so a
  // width taken as the difference of two converted edges can be a pixel off.
  EXPECT_EQ(units.ToPixels(353, 54, 59, 26),
            QRect(units.X(353), units.Y(54), units.X(59), units.Y(26)));
}

// Neither OnInitDialog nor show is called here, so the title, the size and the colour have to be
// in place once the window is built.
TEST_F(LayoutTest, TitleSizeAndBackground) {
  EXPECT_EQ(Window().windowTitle(), QStringLiteral(" Quorvane K72 Print manager"));
  // The template's 389 units and the status strip under them.
  EXPECT_EQ(Window().size(), QSize(Window().Units().X(439), Window().Units().Y(399)));
  EXPECT_EQ(Window().minimumSize(), Window().maximumSize()) << "the frame is not resizable";
  EXPECT_EQ(Window().palette().color(QPalette::Window), QColor(242, 242, 242));
  EXPECT_EQ(Window().findChildren<QGroupBox*>().size(), 4);
}

// One row of the control table. The id doubles as the widget's object name in decimal, which is
// how the test finds it.
struct ControlCase {
  const char* Name;
  int Id;
  // Compared through inherits, so a class derived from the named Qt class passes as well.
  const char* ClassName;
  QRect Units;  // x, y, width, height in dialog units
  // Compared for push buttons. For the other kinds it is left empty and not looked at.
  const char* Text;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the struct's namespace. Without it a failure would show the struct as raw bytes.
void PrintTo(const ControlCase& row, std::ostream* out) {
  *out << row.Name;
}

// WindowTest brings the fixture and WithParamInterface adds GetParam, which is how GoogleTest
// gives parameters to a fixture that is already a test class.
class ControlTest : public WindowTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlTest, StandsAtItsDialogUnitsWithItsKindAndText) {
  const ControlCase& c = GetParam();
  // Looked up as a plain QWidget, so a control of the wrong kind is still found and the next check
  // can name its real class.
  QWidget* control = Window().findChild<QWidget*>(QString::number(c.Id));
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->inherits(c.ClassName)) << control->metaObject()->className();
  const DialogUnits& u = Window().Units();
  const QRect expected = u.ToPixels(c.Units.x(), c.Units.y(), c.Units.width(), c.Units.height());
  // pos() is relative to the parent widget. A control moved into a group box would give other
  // numbers here even if it stayed at the same place on the screen.
  EXPECT_EQ(control->pos(), expected.topLeft());
  EXPECT_EQ(control->width(), expected.width());
  // In a dialog template the height of a combo box takes in its dropped-down list, so the 44 units
  // of FeatherType are not the height of the closed box. Its height is therefore left out of the
  // comparison.
  if (!control->inherits("QComboBox")) {
    EXPECT_EQ(control->height(), expected.height());
  }
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    EXPECT_EQ(button->text(), QString::fromUtf8(c.Text));
  }
}

// The last argument makes the Name part of the test's name, so each Name must be unique, not empty
// and made of letters and digits. The same holds for the other two tables below.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, ControlTest,
    ::testing::Values(ControlCase{"OpenFile", 1002, "QPushButton", {353, 54, 59, 26}, "Open File"},
                      ControlCase{"FilePath", 1012, "QLineEdit", {102, 57, 239, 20}, ""},
                      ControlCase{"Print", 1004, "QPushButton", {353, 90, 57, 25}, "Print"},
                      ControlCase{"Progress", 1011, "QProgressBar", {103, 94, 238, 21}, ""},
                      ControlCase{"UvLedInterval", 1030, "QLineEdit", {349, 166, 57, 17}, ""},
                      ControlCase{"AddWhiteTimes", 1016, "QLineEdit", {349, 194, 57, 15}, ""},
                      ControlCase{"FeatherType", 1034, "QComboBox", {166, 179, 101, 44}, ""},
                      ControlCase{
                          "NozzleCheck", 1008, "QPushButton", {105, 298, 92, 26}, "Nozzle Check"},
                      ControlCase{"Connect", 1001, "QPushButton", {365, 289, 50, 17}, "Connect"},
                      ControlCase{"DeviceList", 1000, "QComboBox", {275, 312, 141, 24}, ""},
                      ControlCase{"PassText", 1014, "QLineEdit", {21, 368, 30, 12}, ""},
                      // Wider than the template's 37 units, so an eight-letter mode reads in full.
                      ControlCase{"Mode", 1028, "QLineEdit", {99, 368, 43, 12}, ""},
                      ControlCase{"Width", 1015, "QLineEdit", {167, 368, 40, 12}, ""},
                      ControlCase{"Height", 1013, "QLineEdit", {237, 368, 40, 12}, ""},
                      ControlCase{"Direction", 1027, "QLineEdit", {329, 368, 51, 12}, ""},
                      ControlCase{"SpeedText", 1017, "QLineEdit", {393, 368, 45, 12}, ""}),
    [](const ::testing::TestParamInfo<ControlCase>& row) { return std::string(row.param.Name); });

TEST_F(LayoutTest, FieldStyles) {
  // Read-only, so the path reads in the normal text colour.
  EXPECT_TRUE(Edit(kIdFilePath)->isEnabled());
  EXPECT_TRUE(Edit(kIdFilePath)->isReadOnly());
  // These fields show values and take none: without a frame and read-only, they look like plain
  // text beside their labels.
  for (int id : {kIdPassText, kIdMode, kIdWidth, kIdHeight, kIdDirection, kIdSpeedText}) {
    EXPECT_TRUE(Edit(id)->isReadOnly()) << id;
    EXPECT_FALSE(Edit(id)->hasFrame()) << id;
  }
  // isHidden tells that the field itself was hidden. The window is not shown in this test, so
  // isVisible would be false for any control and prove nothing.
  EXPECT_TRUE(Edit(kIdSpeedText)->isHidden());
  EXPECT_TRUE(Edit(kIdUvLedInterval)->hasFrame());
  EXPECT_FALSE(Edit(kIdUvLedInterval)->isReadOnly());
  EXPECT_FALSE(Control<QProgressBar>(kIdProgress)->isTextVisible());
  EXPECT_TRUE(Control<QComboBox>(kIdDeviceList)->isEditable());
  EXPECT_TRUE(Control<QComboBox>(kIdFeatherType)->isEditable());
}

// UV LED Interval and Add White Times take digits only, up to 255: typed letters, signs and
// larger numbers never get in, so nothing turns into 0 without a word.
struct TypedCase {
  // Typed holds the keys sent one after the other, Kept the text that must be in the field
  // afterwards.
  const char* Name;
  const char* Typed;
  const char* Kept;
};

void PrintTo(const TypedCase& row, std::ostream* out) {
  *out << row.Name;
}

class DigitsFieldTest : public WindowTest, public ::testing::WithParamInterface<TypedCase> {};

// Each key is judged against the text it would produce, and a refused key leaves the field as it
// was. For "300" the field goes to 3, then 30; the last 0 would make 300, above 255, so 30 stays.
TEST_P(DigitsFieldTest, KeepsOnlyWhatPrintsAsTyped) {
  for (int id : {kIdUvLedInterval, kIdAddWhiteTimes}) {
    QLineEdit* edit = Edit(id);
    // Emptied first, so that a value already in the field does not mix with the typed keys.
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(GetParam().Typed));
    EXPECT_EQ(edit->text(), QString::fromUtf8(GetParam().Kept)) << id;
  }
}

// A refused key does not end the typing: in "2A5" the A is dropped and the 5 still follows the 2,
// giving 25. The rows 255 and 300 stand on either side of the upper limit.
INSTANTIATE_TEST_SUITE_P(
    Typed, DigitsFieldTest,
    ::testing::Values(TypedCase{"Digits", "42", "42"}, TypedCase{"Letters", "abc", ""},
                      TypedCase{"LettersBetweenDigits", "2A5", "25"},
                      TypedCase{"Highest", "255", "255"}, TypedCase{"AboveTheByte", "300", "30"},
                      TypedCase{"Negative", "-1", "1"}, TypedCase{"FourDigits", "1234", "123"},
                      TypedCase{"Blank", " 7", "7"}),
    [](const ::testing::TestParamInfo<TypedCase>& row) { return std::string(row.param.Name); });

TEST_F(LayoutTest, LabelsCarryTheirTexts) {
  QStringList texts;
  // The texts are gathered first and then searched, so neither the order of the labels nor a text
  // that occurs twice matters.
  for (QLabel* label : Window().findChildren<QLabel*>()) texts << label->text();
  for (const char* text :
       {"UV LED Interval", "Add White Times", "Eclosion intensity", "Nozzle Check",
        "Prints pattern that lets you check whether", "print head nozzles are clogged",
        "Device Connect",
        "USB data interface:", "DPI:", "Print mode:", "Width:", "Height:", "Print direction:"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  }
}

TEST_F(LayoutTest, NoControlCarriesTheChannelMaskCommands) {
  // The search is for widgets. The action found further down carries the same name, but a QAction
  // is not a QWidget and does not count here.
  EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("1035")), nullptr);
  EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("1036")), nullptr);
  EXPECT_TRUE(Window().OnCommand(kIdFullChannelMaskOn));
  EXPECT_EQ(system_.FullChannelMask(), 1);
  // The mask was set to 1 just before, so the 0 afterwards shows that the action itself reached
  // the command.
  Window().findChild<QAction*>(QStringLiteral("1035"))->trigger();
  EXPECT_EQ(system_.FullChannelMask(), 0);
  // An id without a command gives false, where a handled one gives true.
  EXPECT_FALSE(Window().OnCommand(1099));
}

TEST(AppIconTest, IsOne128By128Image) {
  const QImage icon = DrawAppIcon();
  EXPECT_EQ(icon.size(), QSize(128, 128));
  // Without an alpha channel every pixel reads as opaque, and the corner check below could not
  // pass.
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "rounded corners are transparent";
  EXPECT_EQ(icon.pixelColor(64, 64).alpha(), 255);
}

// The About box is modal: it is checked and closed from inside its own loop.
std::string CheckAndCloseAbout() {
  auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
  // The returned text ends up in the caller's comparison, so a box that did not open is named in
  // the failure.
  if (about == nullptr) return "no About box";
  QLabel* version = about->findChild<QLabel*>(QStringLiteral("version"));
  const std::string text = version ? version->text().toStdString() : "";
  // Accepted even when the version label is missing. Otherwise the box's loop would go on and the
  // test would not return.
  about->accept();
  return text;
}

TEST_F(LayoutTest, AboutItemInTheContextMenuAndOnF1) {
  Window().OnInitDialog();
  Window().show();
  // Qt delivers a shortcut to the active window, so F1 would do nothing before the activation has
  // gone through.
  QApplication::setActiveWindow(&Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  QAction* about = nullptr;
  for (QAction* action : Window().actions())
    if (action->text() == QString::fromUtf8("关于 Halvex(&A)...")) about = action;
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(Window().contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_EQ(about->shortcut(), QKeySequence(Qt::Key_F1));

  std::string seen;
  // The timer has to be set before the key press, because the press does not return until the box
  // closes. The timer then fires inside the box's own loop.
  QTimer::singleShot(0, [&] { seen = CheckAndCloseAbout(); });
  QTest::keyClick(&Window(), Qt::Key_F1);
  EXPECT_EQ(seen, "Halvex, Version 1.0.0.1");

  // Cleared so that the second check cannot pass on the text left from the first.
  seen.clear();
  QTimer::singleShot(0, [&] { seen = CheckAndCloseAbout(); });
  about->trigger();  // as the context menu does
  EXPECT_EQ(seen, "Halvex, Version 1.0.0.1");
}

TEST(OperatorDialogsTest, MessageBoxHasOneOkButtonAndTheApplicationsName) {
  QWidget parent;
  QString caption;
  qsizetype buttons = 0;
  QString text;
  // The values are copied out while the box is open, and the checks run after Inform has returned.
  // The click on OK at the end is what lets it return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    caption = box->windowTitle();
    buttons = box->buttons().size();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  QtMessageBoxes().Inform(&parent, QStringLiteral("Please connect the USB cable."));
  EXPECT_EQ(caption, QStringLiteral("Halvex"));
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(text, QStringLiteral("Please connect the USB cable."));
}

TEST(OperatorDialogsTest, FileDialogOffersPrintFilesAndACancelGivesNothing) {
  QWidget parent;
  QStringList filters;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    // Rejecting the dialog is the operator's Cancel, which the chooser must report as an empty
    // path.
    dialog->reject();
  });
  EXPECT_TRUE(QtFileChooser().ChoosePrintFile(&parent).isEmpty());
  EXPECT_EQ(filters, QStringList{QStringLiteral("ALL Files(*.prn)")});
}

// The question before quitting during a job: "Stop and quit" or "Cancel", and a slip of Enter or
// Esc keeps printing.
struct QuestionCase {
  const char* Name;
  int Key;              // 0: click the button named below instead
  const char* Clicked;  // the button's text
  // The answer expected from AskStopAndQuit: true means stop the job and quit.
  bool Quits;
};

void PrintTo(const QuestionCase& row, std::ostream* out) {
  *out << row.Name;
}

class StopAndQuitQuestionTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(StopAndQuitQuestionTest, AnswersAsTheOperatorChose) {
  const QuestionCase& c = GetParam();
  QWidget parent;
  QString text;
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    text = box->text();
    for (QAbstractButton* button : box->buttons()) buttons << button->text();
    if (c.Key != 0) {
      // The key goes to the box and not to a button, so the box's default and escape buttons
      // decide. Both key rows expect false, so neither key may lead to "Stop and quit".
      QTest::keyClick(box, static_cast<Qt::Key>(c.Key));
      return;
    }
    // A button's text can carry a mnemonic mark, as in "&Cancel". It is removed from a copy before
    // the comparison, so the button itself is not changed.
    for (QAbstractButton* button : box->buttons())
      if (button->text().remove(QLatin1Char('&')) == QString::fromUtf8(c.Clicked)) button->click();
  });
  const bool quits =
      QtMessageBoxes().AskStopAndQuit(&parent, QString::fromUtf8(kStopAndQuitQuestion));
  EXPECT_EQ(quits, c.Quits);
  EXPECT_EQ(text, QStringLiteral("A job is printing. Stop it and quit?"));
  // An assertion on the count comes first: two buttons, so there is no third way out of the
  // question.
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_TRUE(buttons.contains(QStringLiteral("Stop and quit")));
}

INSTANTIATE_TEST_SUITE_P(Answers, StopAndQuitQuestionTest,
                         ::testing::Values(QuestionCase{"StopAndQuit", 0, "Stop and quit", true},
                                           QuestionCase{"Cancel", 0, "Cancel", false},
                                           QuestionCase{"Escape", Qt::Key_Escape, "", false},
                                           QuestionCase{"Enter", Qt::Key_Return, "", false}),
                         [](const ::testing::TestParamInfo<QuestionCase>& row) {
                           return std::string(row.param.Name);
                         });

// The file dialog opens where the last file was chosen, also in a new program run (the folder
// is kept in the user's settings, which the tests keep in a folder of their own).
TEST(OperatorDialogsTest, FileDialogRemembersTheFolderOfTheLastFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "jobs");
  const QString file = QString::fromStdString((dir / "jobs" / "a.prn").string());
  { QFile(file).open(QIODevice::WriteOnly); }
  QWidget parent;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->selectFile(file);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  // Both sides go through QFileInfo, so a difference in how the path is written does not count.
  EXPECT_EQ(QFileInfo(QtFileChooser().ChoosePrintFile(&parent)).absoluteFilePath(),
            QFileInfo(file).absoluteFilePath());

  QString opened;
  // This second dialog is cancelled after its folder is read, so the folder seen is the one it
  // opened with.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    opened = dialog->directory().absolutePath();
    dialog->reject();
  });
  EXPECT_TRUE(QtFileChooser().ChoosePrintFile(&parent).isEmpty());
  EXPECT_EQ(opened, QFileInfo(file).absolutePath()) << "a new chooser, as after a restart";
}

}  // namespace
}  // namespace halvex::test
