// SPDX-License-Identifier: Apache-2.0
// The window's texts in the three locales an operator meets: C (as written), Simplified Chinese
// and English. The catalogues are the ones the build compiled from the tree's .ts files.
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QXmlStreamReader>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string_view>

#include "history/job_history.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/job_plan.h"
#include "jobs/job_control.h"
#include "jobs/time_left.h"
#include "link/device_scan.h"
#include "link/printer_link.h"
#include "settings/geometry_fits.h"
#include "tests/support/prn_writer.h"
#include "tests/support/recording_panel.h"
#include "tests/window/window_fixture.h"
#include "window/about_dlg.h"
#include "window/history_view.h"
#include "window/translation.h"
#include "window/window_texts.h"

// A failed comparison of two texts shows the texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace halvex::test {
namespace {

const QString kQmDir = QStringLiteral(HALVEX_QM_DIR);
const QString kTsDir = QStringLiteral(HALVEX_TS_DIR);
const QString kWindowSourceDir = QStringLiteral(HALVEX_WINDOW_SOURCE_DIR);

#define SKIP_WITHOUT_CATALOGUES() \
  if (kQmDir.isEmpty()) GTEST_SKIP() << "built without Qt's LinguistTools: no catalogues"

QString U(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool HasChinese(const QString& text) {
  static const QRegularExpression kHan(QStringLiteral("\\p{Han}"));
  return kHan.match(text).hasMatch();
}

// ---- Which catalogue the locale chooses -------------------------------------------------------

struct LocaleCase {
  const char* Name;
  const char* All;
  const char* Messages;
  const char* Lang;
  const char* Catalogue;
};

void PrintTo(const LocaleCase& row, std::ostream* out) {
  *out << row.Name;
}

class CatalogueForLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(CatalogueForLocaleTest, FirstSetVariableChoosesTheLanguage) {
  const LocaleCase& c = GetParam();
  const LocaleEnvironment locale{QString::fromUtf8(c.All), QString::fromUtf8(c.Messages),
                                 QString::fromUtf8(c.Lang)};
  EXPECT_EQ(CatalogueForLocale(locale), QString::fromUtf8(c.Catalogue));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CatalogueForLocaleTest,
    ::testing::Values(LocaleCase{"Unset", "", "", "", ""}, LocaleCase{"C", "", "", "C", ""},
                      LocaleCase{"Posix", "", "", "POSIX", ""},
                      LocaleCase{"CUtf8", "", "", "C.UTF-8", ""},
                      LocaleCase{"ChineseUtf8", "", "", "zh_CN.UTF-8", "zh_CN"},
                      LocaleCase{"ChineseGb18030", "", "", "zh_CN.GB18030", "zh_CN"},
                      LocaleCase{"ChineseSingapore", "", "", "zh_SG.UTF-8", "zh_CN"},
                      LocaleCase{"ChineseBare", "", "", "zh", "zh_CN"},
                      // The traditional script: no catalogue of ours, the texts as written.
                      LocaleCase{"ChineseTaiwan", "", "", "zh_TW.UTF-8", ""},
                      LocaleCase{"ChineseHongKong", "", "", "zh_HK.UTF-8", ""},
                      LocaleCase{"EnglishUs", "", "", "en_US.UTF-8", "en"},
                      LocaleCase{"EnglishGbModifier", "", "", "en_GB.ISO-8859-15@euro", "en"},
                      LocaleCase{"German", "", "", "de_DE.UTF-8", ""},
                      LocaleCase{"AllBeforeLang", "C", "", "zh_CN.UTF-8", ""},
                      LocaleCase{"AllBeforeMessages", "zh_CN.UTF-8", "en_US.UTF-8", "C", "zh_CN"},
                      LocaleCase{"MessagesBeforeLang", "", "en_US.UTF-8", "zh_CN.UTF-8", "en"},
                      LocaleCase{"MessagesCBeforeLang", "", "C", "en_US.UTF-8", ""}));

// ---- The window and its messages in each locale ----------------------------------------------

// What the operator reads in one locale.
struct ShownCase {
  const char* Name;
  const char* Locale;  // LC_ALL
  const char* Title;
  const char* PrintButton;
  const char* FeatherLabel;
  const char* SharpEdges;
  const char* AboutItem;
  const char* AboutTitle;
  const char* AboutVersion;
  const char* OpenFileFirst;
  const char* Resolution;
  const char* QueryInterrupt;
};

void PrintTo(const ShownCase& row, std::ostream* out) {
  *out << row.Name;
}

class TranslatedWindowTest : public WindowTest, public ::testing::WithParamInterface<ShownCase> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_CATALOGUES();
    const QString catalogue = CatalogueForLocale({QString::fromUtf8(GetParam().Locale), {}, {}});
    // The C locale has no catalogue: nothing is installed and the texts stay as written.
    EXPECT_EQ(translator_.Install(catalogue, {kQmDir}), !catalogue.isEmpty());
  }

  QAction* AboutAction() { return Window().findChild<QAction*>(QStringLiteral("about")); }

  WindowTranslator translator_;
};

TEST_P(TranslatedWindowTest, WidgetsAndMessagesInTheLocalesLanguage) {
  const ShownCase& c = GetParam();
  // The labels carry no ids; the one beside the FeatherType list is found by its place.
  QLabel* featherLabel = nullptr;
  const QRect featherLabelAt = Window().Units().ToPixels(106, 182, 56, 14);
  for (QLabel* label : Window().findChildren<QLabel*>())
    if (label->geometry() == featherLabelAt) featherLabel = label;
  ASSERT_NE(featherLabel, nullptr);

  Window().OnInitDialog();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "after the window is built" : "after a second pass");
    if (pass == 1) TranslateWidgets(&Window());
    EXPECT_EQ(Window().windowTitle(), QString::fromUtf8(c.Title));
    EXPECT_EQ(Control<QPushButton>(kIdPrint)->text(), QString::fromUtf8(c.PrintButton));
    EXPECT_EQ(featherLabel->text(), QString::fromUtf8(c.FeatherLabel));
    EXPECT_EQ(Control<QComboBox>(kIdFeatherType)->currentText(), QString::fromUtf8(c.SharpEdges));
    ASSERT_NE(AboutAction(), nullptr);
    EXPECT_EQ(AboutAction()->text(), QString::fromUtf8(c.AboutItem));
  }

  CAboutDlg about(&Window());
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8(c.AboutTitle));
  QLabel* version = about.findChild<QLabel*>(QStringLiteral("version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QString::fromUtf8(c.AboutVersion));

  // A refusal of the core, as the operator meets it: Print before any file was opened.
  messages_.Texts.clear();
  Control<QPushButton>(kIdPrint)->click();
  // What the core hands to the panel (a file's resolution, a worker's recovery), in a box.
  Window().ShowMessage(std::string(kResolutionMessage));
  Window().ShowWorkerMessage(std::string(kQueryInterruptMessage));
  EXPECT_THAT(messages_.Texts,
              ::testing::ElementsAre(c.OpenFileFirst, c.Resolution, c.QueryInterrupt));
}

TEST_P(TranslatedWindowTest, TheListItemStillSelectsFeatherTypeZero) {
  Window().OnInitDialog();
  // Print looks the list's text up among its items: the translated item is still item 0.
  QComboBox* feather = Control<QComboBox>(kIdFeatherType);
  EXPECT_EQ(feather->findText(feather->currentText(), Qt::MatchExactly), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TranslatedWindowTest,
    ::testing::Values(
        ShownCase{"C", "C", " Quorvane K72 Print manager", "Print", "Eclosion intensity",
                  "Sharp edges", "关于 Halvex(&A)...", "关于 Halvex",
                  "Halvex, Version " HALVEX_VERSION, "Please Open.prn file first.",
                  "请选择正确图象模式!\n",
                  "查询中断，请检查USB电缆是否连接良好,并等待打印恢复.\nQuery interrupt, please "
                  "check the USB cable and Wait until print recovery."},
        ShownCase{"SimplifiedChinese", "zh_CN.UTF-8", " Quorvane K72 打印管理器", "打印",
                  "羽化强度", "锐利边缘", "关于 Halvex(&A)...", "关于 Halvex",
                  "Halvex，版本 " HALVEX_VERSION, "请先打开 .prn 文件。", "请选择正确图象模式!\n",
                  "查询中断，请检查USB电缆是否连接良好,并等待打印恢复."},
        ShownCase{"English", "en_US.UTF-8", " Quorvane K72 Print manager", "Print",
                  "Eclosion intensity", "Sharp edges", "&About Halvex...", "About Halvex",
                  "Halvex, Version " HALVEX_VERSION, "Please Open.prn file first.",
                  "Please choose the correct image mode!\n",
                  "Query interrupt, please check the USB cable and Wait until print recovery."}));

// ---- The texts the window writes while it runs, in each locale ---------------------------------

// What the operator reads in one locale over a job that the printer holds with a message and
// the operator then stops, after asking to close the window and keeping the job.
struct RunTimeCase {
  const char* Name;
  const char* Locale;  // LC_ALL
  const char* PrinterState;
  const char* DeviceItem;
  const char* Direction;
  const char* HeldStatus;  // the strip while the job waits on the link's message
  const char* HeldLeft;    // the end of the bar's text meanwhile
  const char* Question;
  const char* Stopped;  // %1: the job's bands
  const char* HistoryTitle;
  const char* KindColumn;
  const char* Kind;
  const char* Result;
};

void PrintTo(const RunTimeCase& row, std::ostream* out) {
  *out << row.Name;
}

class TranslatedRunTimeTest : public WindowTest, public ::testing::WithParamInterface<RunTimeCase> {
 protected:
  TranslatedRunTimeTest()
      : WindowTest({}, *FaultScript::Parse("bulk-fail@3,reopen-fail@1", nullptr)) {
    system_.SetHistoryPath(dir_ / "data" / "history.jsonl");
    messages_.HoldWorkerBoxes = true;
  }
  void SetUp() override {
    SKIP_WITHOUT_CATALOGUES();
    const QString catalogue = CatalogueForLocale({QString::fromUtf8(GetParam().Locale), {}, {}});
    EXPECT_EQ(translator_.Install(catalogue, {kQmDir}), !catalogue.isEmpty());
  }
  std::filesystem::path WriteFile() {
    constexpr uint32_t kRows = 2'880;
    PrnWriter writer(EightPassHeader(1'000, kRows));
    for (uint32_t row = 0; row < kRows; ++row) writer.FillPlaneRow(row, 2, 0x55);
    const std::filesystem::path path = dir_ / "job.prn";
    writer.WriteTo(path);
    return path;
  }

  WindowTranslator translator_;
};

TEST_P(TranslatedRunTimeTest, StripQuestionAndHistoryInTheLocalesLanguage) {
  const RunTimeCase& c = GetParam();
  Window().OnInitDialog();
  Window().show();
  EXPECT_EQ(Window().PrinterStateText(), QString::fromUtf8(c.PrinterState));
  // Connect scans again: the list and the strip are written anew, in the same language.
  Control<QPushButton>(kIdConnect)->click();
  EXPECT_EQ(Window().PrinterStateText(), QString::fromUtf8(c.PrinterState));
  EXPECT_EQ(Control<QComboBox>(kIdDeviceList)->itemText(0), QString::fromUtf8(c.DeviceItem));
  OpenFile(WriteFile());
  EXPECT_EQ(Text(kIdDirection), QString::fromUtf8(c.Direction));

  QString held, heldBar;
  messages_.OnMessage = [&](const std::string&) {
    QTimer::singleShot(0, [&] {
      held = Window().StatusText();
      heldBar = Control<QProgressBar>(kIdProgress)->text();
      // The close box while the job waits: asked, answered Cancel, the job goes on.
      messages_.AnswerStopAndQuit = false;
      Window().reject();
      Control<QPushButton>(kIdStop)->click();
    });
  };
  Control<QPushButton>(kIdPrint)->click();
  ASSERT_TRUE(
      RunUntil([&] { return system_.IsIdle() && Control<QPushButton>(kIdPrint)->isEnabled(); }));
  EXPECT_EQ(held, QString::fromUtf8(c.HeldStatus));
  EXPECT_TRUE(heldBar.contains(QStringLiteral("job.prn"))) << heldBar.toStdString();
  EXPECT_TRUE(heldBar.endsWith(QString::fromUtf8(c.HeldLeft))) << heldBar.toStdString();
  EXPECT_THAT(messages_.Questions, ::testing::ElementsAre(c.Question));
  const JobPlan& job = system_.Plan();
  const uint32_t total = (job.RowCount + job.FeedRows - 1) / job.FeedRows + job.TailBandCount;
  EXPECT_EQ(Window().StatusText(), QString::fromUtf8(c.Stopped).arg(total));

  QString title;
  QStringList header, last;
  QTimer::singleShot(0, [&] {
    auto* history = qobject_cast<CHistoryDlg*>(QApplication::activeModalWidget());
    if (history == nullptr) return;
    title = history->windowTitle();
    QTableWidget* table = history->Table();
    for (int column = 0; column < table->columnCount(); ++column)
      header << table->horizontalHeaderItem(column)->text();
    if (table->rowCount() > 0)
      for (int column = 0; column < table->columnCount(); ++column)
        last << table->item(table->rowCount() - 1, column)->text();
    history->reject();
  });
  Window().findChild<QAction*>(QStringLiteral("history"))->trigger();
  EXPECT_EQ(title, QString::fromUtf8(c.HistoryTitle));
  ASSERT_EQ(header.size(), 7);
  EXPECT_EQ(header[1], QString::fromUtf8(c.KindColumn));
  ASSERT_EQ(last.size(), 7);
  EXPECT_EQ(last[1], QString::fromUtf8(c.Kind));
  EXPECT_EQ(last[2], QString::fromUtf8(c.Result));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TranslatedRunTimeTest,
    ::testing::Values(
        RunTimeCase{"C", "C", "Virtual printer, high speed", "Virtual printer", "unidirectional",
                    "Data interrupt, please check the USB cable and Wait until print recovery.",
                    "waiting for the printer", "A job is printing. Stop it and quit?",
                    "Stopped at band 3 of %1", "Job history", "Kind", "print", "stopped"},
        RunTimeCase{"SimplifiedChinese", "zh_CN.UTF-8", "虚拟打印机，高速", "虚拟打印机", "单向",
                    "数据中断，请检查USB电缆是否连接良好,并等待打印恢复.", "等待打印机",
                    "正在打印作业。要停止并退出吗？", "停止于第 3 个条带（共 %1 个）", "作业记录",
                    "类型", "打印", "已停止"},
        RunTimeCase{"English", "en_US.UTF-8", "Virtual printer, high speed", "Virtual printer",
                    "unidirectional",
                    "Data interrupt, please check the USB cable and Wait until print recovery.",
                    "waiting for the printer", "A job is printing. Stop it and quit?",
                    "Stopped at band 3 of %1", "Job history", "Kind", "print", "stopped"}));

// The bar's time left: as the command line writes it where no catalogue applies (rounded up to
// the second, hours past an hour), and in Chinese with the catalogue.
TEST(TimeLeftTextTest, AsTheCommandLineWritesItAndInChinese) {
  const std::optional<int64_t> cases[] = {std::nullopt,
                                          0,
                                          1,
                                          999'999,
                                          1'000'000,
                                          59'500'000,
                                          61'000'001,
                                          3'599'000'001,
                                          3'600'000'000,
                                          int64_t{100'000} * 1'000'000};
  for (const std::optional<int64_t>& us : cases) {
    SCOPED_TRACE(us ? std::to_string(*us) : std::string("none"));
    EXPECT_EQ(TimeLeftText(us), U(FormatTimeLeft(us)));
  }
  SKIP_WITHOUT_CATALOGUES();
  WindowTranslator translator;
  ASSERT_TRUE(translator.Install(QStringLiteral("zh_CN"), {kQmDir}));
  EXPECT_EQ(TimeLeftText(std::nullopt), QString::fromUtf8("正在估算…"));
  EXPECT_EQ(TimeLeftText(61'000'001), QString::fromUtf8("剩余 1:02"));
  EXPECT_EQ(TimeLeftText(3'600'000'000), QString::fromUtf8("剩余 1:00:00"));
}

// The toolkit's boxes that the window fills: the question's own button and the file filter.
TEST(TranslatedBoxesTest, TheQuestionsButtonAndTheFileFilterInChinese) {
  SKIP_WITHOUT_CATALOGUES();
  WindowTranslator translator;
  ASSERT_TRUE(translator.Install(QStringLiteral("zh_CN"), {kQmDir}));
  QWidget parent;
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    for (QAbstractButton* button : box->buttons()) buttons << button->text();
    box->reject();
  });
  EXPECT_FALSE(QtMessageBoxes().AskStopAndQuit(&parent, TranslateText(kStopAndQuitQuestion)));
  EXPECT_TRUE(buttons.contains(QString::fromUtf8("停止并退出")))
      << buttons.join(u'|').toStdString();

  QStringList filters;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    dialog->reject();
  });
  EXPECT_TRUE(QtFileChooser().ChoosePrintFile(&parent).isEmpty());
  EXPECT_EQ(filters, QStringList{QString::fromUtf8("所有文件(*.prn)")});
}

// ---- Every text has its translation ----------------------------------------------------------

// A text in the other language than the catalogue's turns into the catalogue's language; a text
// in the catalogue's language stays; a Chinese line with an English line becomes one of them.
void ExpectTranslatedFor(const QString& catalogue, const QString& source) {
  SCOPED_TRACE(source.toStdString());
  const QString shown = TranslateText(source);
  const QStringList lines = source.split(QLatin1Char('\n'));
  const bool bilingual =
      lines.size() == 2 && HasChinese(lines[0]) && !HasChinese(lines[1]) && !lines[1].isEmpty();
  const QString file = QStringLiteral("halvex_") + catalogue + QStringLiteral(".ts");
  if (catalogue == QLatin1String("zh_CN")) {
    if (bilingual)
      EXPECT_EQ(shown, lines[0]) << "add the Chinese line alone to " << file.toStdString();
    else if (HasChinese(source))
      EXPECT_EQ(shown, source);
    else
      EXPECT_NE(shown, source) << "no Chinese translation in " << file.toStdString();
  } else {
    if (bilingual)
      EXPECT_EQ(shown, lines[1]) << "add the English line alone to " << file.toStdString();
    else if (HasChinese(source))
      EXPECT_FALSE(HasChinese(shown)) << "no English translation in " << file.toStdString();
    else
      EXPECT_EQ(shown, source);
  }
}

class CatalogueTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_CATALOGUES();
    ASSERT_TRUE(translator_.Install(QString::fromUtf8(GetParam()), {kQmDir}));
  }
  WindowTranslator translator_;
};

TEST_P(CatalogueTest, CoversEveryMessageOfTheCore) {
  for (std::string_view message :
       {kResolutionMessage, kTooWideMessage, kTooNarrowMessage, kNot8PassMessage, kPrintBusyMessage,
        kNozzleCheckBusyMessage, kConnectCableMessage, kOpenFileFirstMessage,
        kUvLedIntervalRangeMessage, kAddWhiteTimesRangeMessage, kNoDeviceMessage,
        kDataInterruptMessage, kQueryInterruptMessage, kCommandInterruptMessage})
    ExpectTranslatedFor(QString::fromUtf8(GetParam()), U(message));
}

// Every text the built window and its About box show, read back in the C locale: a new label or
// button without an entry in the catalogues shows here.
TEST_P(CatalogueTest, CoversEveryTextOfTheWindow) {
  // The window as written: built and initialised before any pass could translate it.
  translator_.Install({}, {});
  Window().OnInitDialog();
  QStringList texts;
  // The status strip and the next file's line are written at run time from the templates that
  // CoversEveryRunTimeTextOfTheWindow checks; what they hold here is one filled-in instance.
  const QSet<QString> runTime = {QString::number(kIdStatus), QString::number(kIdPrinterState),
                                 QString::number(kIdNextFile)};
  const auto collect = [&texts, &runTime](QWidget* root) {
    texts << root->windowTitle();
    for (QLabel* label : root->findChildren<QLabel*>())
      if (!runTime.contains(label->objectName())) texts << label->text();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) texts << button->text();
    for (QGroupBox* group : root->findChildren<QGroupBox*>()) texts << group->title();
    for (QAction* action : root->findChildren<QAction*>()) texts << action->text();
  };
  collect(&Window());
  CAboutDlg about(&Window());
  texts << about.windowTitle();
  // The version line is written from its own source with the number put in; the OK button is
  // the toolkit's, translated by the toolkit's catalogue.
  for (QLabel* label : about.findChildren<QLabel*>())
    if (label->objectName() != QLatin1String("version")) texts << label->text();
  texts << Control<QComboBox>(kIdFeatherType)->itemText(0);
  texts << QString::fromUtf8(kAboutVersionText);
  texts.removeAll(QString());
  texts.removeDuplicates();
  ASSERT_GT(texts.size(), 15);

  ASSERT_TRUE(translator_.Install(QString::fromUtf8(GetParam()), {kQmDir}));
  for (const QString& text : texts) ExpectTranslatedFor(QString::fromUtf8(GetParam()), text);
}

// The texts the window writes while it runs (the status strip, the bar, the close question, the
// history box), as templates before their numbers and names are put in, and the words of the
// core that the window shows as they come (the history's kinds and results, the print
// direction, the virtual printer's name).
TEST_P(CatalogueTest, CoversEveryRunTimeTextOfTheWindow) {
  QStringList texts;
  for (const char* text : kWindowRunTimeTexts) texts << QString::fromUtf8(text);
  ASSERT_EQ(texts.size(), static_cast<qsizetype>(std::size(kWindowRunTimeTexts)));
  texts << U(VirtualPrinterSettings{}.Name);
  for (std::string_view kind : {kHistoryPrintKind, kHistoryNozzleCheckKind}) texts << U(kind);
  for (HistoryResult result :
       {HistoryResult::Completed, HistoryResult::EndedByPrinter, HistoryResult::Stopped,
        HistoryResult::Refused, HistoryResult::Interrupted, HistoryResult::Failed})
    texts << U(HistoryResultName(result));
  for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
    PrnHeader h = EightPassHeader(1'000, 1);
    h.PrintDirection = direction;
    const std::filesystem::path path = dir_ / ("direction" + std::to_string(direction) + ".prn");
    PrnWriter(h).WriteTo(path);
    JobFile file;
    ASSERT_TRUE(file.Open(path));
    JobHeaderReader reader(file, Window());
    reader.ReadJobHeader();
    texts << U(reader.FormatJobSummary().DirectionText);
  }
  for (const QString& text : texts) ExpectTranslatedFor(QString::fromUtf8(GetParam()), text);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, CatalogueTest, ::testing::Values("zh_CN", "en"));

// The window's sources write the operator's texts through the constants the catalogues cover:
// a text typed straight into a QStringLiteral would show in English in every locale. The command
// line's texts (halvex_app.cpp) go to stderr and stay English; the icon tool shows nothing; the
// window's font (dialog_units.cpp) is chosen by family names.
TEST(WindowSourcesTest, WriteNoOperatorTextOutsideTheCatalogues) {
  static const QRegularExpression kLiteral(QStringLiteral(
      R"re((?:QStringLiteral|QString::fromUtf8|QLatin1String|QObject::tr)\("((?:[^"\\]|\\.)*)")re"));
  static const QRegularExpression kLetter(QStringLiteral("[A-Za-z\\p{Han}]"));
  static const QRegularExpression kProse(QStringLiteral("\\p{Han}|[A-Za-z]\\W*\\s|^[A-Z][a-z]"));
  // Not texts an operator reads as words of the window: the program's name (the banner, the
  // boxes' caption) and a style sheet.
  const QSet<QString> allowed = {QStringLiteral("Halvex"),
                                 QStringLiteral("QLineEdit { padding: 0px; }")};
  const QStringList files =
      QDir(kWindowSourceDir).entryList({QStringLiteral("*.cpp")}, QDir::Files, QDir::Name);
  ASSERT_TRUE(files.contains(QStringLiteral("halvex_dlg.cpp")));
  for (const QString& name : files) {
    if (name == QLatin1String("halvex_app.cpp") || name == QLatin1String("make_icon.cpp") ||
        name == QLatin1String("dialog_units.cpp"))
      continue;
    QFile file(QDir(kWindowSourceDir).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString source = QString::fromUtf8(file.readAll());
    for (const auto& match : kLiteral.globalMatch(source)) {
      const QString text = match.captured(1);
      if (allowed.contains(text) || !kLetter.match(text).hasMatch()) continue;
      EXPECT_FALSE(kProse.match(text).hasMatch())
          << name.toStdString() << " writes \"" << text.toStdString()
          << "\" outside the catalogues: make it a constant of window_texts.h with its entries";
    }
  }
}

// ---- The .ts files as Qt Linguist keeps them ---------------------------------------------------

TEST(TranslationSourcesTest, EveryEntryIsFinishedAndKeepsItsPlaceholders) {
  const QStringList files =
      QDir(kTsDir).entryList({QStringLiteral("halvex_*.ts")}, QDir::Files, QDir::Name);
  ASSERT_EQ(files,
            QStringList({QStringLiteral("halvex_en.ts"), QStringLiteral("halvex_zh_CN.ts")}));
  static const QRegularExpression kPlaceholder(QStringLiteral("%\\d"));
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    QFile file(QDir(kTsDir).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QSet<QString> sources;
    QString context, source;
    int messages = 0;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == QLatin1String("TS")) {
        EXPECT_EQ(name, QStringLiteral("halvex_") + xml.attributes().value("language").toString() +
                            QStringLiteral(".ts"));
      } else if (xml.name() == QLatin1String("name")) {
        context = xml.readElementText();
        EXPECT_EQ(context, QString::fromUtf8(kTranslationContext));
      } else if (xml.name() == QLatin1String("source")) {
        source = xml.readElementText();
        ++messages;
        EXPECT_FALSE(sources.contains(source)) << "twice: " << source.toStdString();
        sources.insert(source);
      } else if (xml.name() == QLatin1String("translation")) {
        const QString type = xml.attributes().value("type").toString();
        const QString translation = xml.readElementText();
        SCOPED_TRACE(source.toStdString());
        EXPECT_TRUE(type.isEmpty()) << "an entry marked " << type.toStdString();
        EXPECT_FALSE(translation.isEmpty());
        EXPECT_NE(translation, source) << "an entry that changes nothing";
        QStringList inSource, inTranslation;
        for (const auto& m : kPlaceholder.globalMatch(source)) inSource << m.captured();
        for (const auto& m : kPlaceholder.globalMatch(translation)) inTranslation << m.captured();
        inSource.sort();
        inTranslation.sort();
        EXPECT_EQ(inSource, inTranslation);
        EXPECT_EQ(source.endsWith(QLatin1Char('\n')), translation.endsWith(QLatin1Char('\n')));
      }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(messages, 0);
  }
}

// ---- The core's messages with numbers in them ------------------------------------------------

// A message of the core as the core writes it, and what the window shows for it in Chinese: the
// catalogue holds one entry with the numbers as %1, %2, ..., and the message's own numbers go
// back in, in the places (and the order) the translation gives them.
struct NumberedCase {
  const char* Name;
  std::string Message;
  const char* Chinese;
};

// A job whose pass geometry fits, with one field changed so that it does not.
std::string Refusal(void (*change)(JobPlan&)) {
  JobPlan job;
  job.ImageMode = 1;
  job.BandRows = 89;
  job.SplitRow = 0;
  job.MaskRows = 30;
  job.FeedRows = 59;
  job.KeptRows = 649;
  job.RowBytes = 3550;
  job.PixelColumns = 14200;
  change(job);
  job.Describe();
  return GeometryFits(job).value_or("the geometry fits");
}

// The answer limit's message, as the job writes it when the printer's answer stops changing.
std::string NoAnswer(const char* span) {
  return std::string("The printer stopped answering: its answer did not change for ") + span +
         " of printer time. The job was ended.";
}

class NumberedMessageTest : public ::testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedMessageTest, ChineseWithTheMessagesNumbersAndAsWrittenElsewhere) {
  SKIP_WITHOUT_CATALOGUES();
  const QString message = U(GetParam().Message);
  WindowTranslator translator;
  EXPECT_EQ(TranslateText(message), message) << "no catalogue installed";
  ASSERT_TRUE(translator.Install(QStringLiteral("zh_CN"), {kQmDir}));
  EXPECT_EQ(TranslateText(message), QString::fromUtf8(GetParam().Chinese));
  ASSERT_TRUE(translator.Install(QStringLiteral("en"), {kQmDir}));
  EXPECT_EQ(TranslateText(message), message);
}

INSTANTIATE_TEST_SUITE_P(
    CoreMessages, NumberedMessageTest,
    ::testing::Values(
        NumberedCase{"AnswerLimitInMinutes", NoAnswer("10 minutes"),
                     "打印机停止应答：它的应答在 10 分钟的打印机时间内没有变化。作业已结束。"},
        NumberedCase{"AnswerLimitOneMinute", NoAnswer("1 minute"),
                     "打印机停止应答：它的应答在 1 分钟的打印机时间内没有变化。作业已结束。"},
        NumberedCase{"AnswerLimitInSeconds", NoAnswer("90 seconds"),
                     "打印机停止应答：它的应答在 90 秒的打印机时间内没有变化。作业已结束。"},
        NumberedCase{"FileCameUpShort",
                     "The print file came up short during the print: 708 rows expected, 236 "
                     "found. The job was ended.",
                     "打印过程中打印文件的数据不足：应有 708 行，只找到 236 行。作业已结束。"},
        NumberedCase{"HeaderTooShort",
                     [] {
                       JobFile file;
                       RecordingPanel panel;
                       return JobHeaderReader(file, panel).CheckJobLimits().value_or("");
                     }(),
                     "文件只有 0 字节，不够 prn 文件 120 字节的文件头，请重新生成 prn 文件再打印"},
        NumberedCase{"BandRowsNegative", Refusal([](JobPlan& j) { j.BandRows = -1; }),
                     "打印道的几何参数超出条带缓冲区：BandRows -1 不在 0 到 90 "
                     "之间（条带通道的行数）。作业未开始。"},
        // The translation names the image mode (%4) first.
        NumberedCase{"SplitRowOfATwoLayerMode", Refusal([](JobPlan& j) {
                       j.ImageMode = 5;
                       j.SplitRow = 90;
                       j.MaskRows = 0;
                     }),
                     "打印道的几何参数超出条带缓冲区：图像模式 5 的 SplitRow 90 不在 0 到 89 "
                     "之间。作业未开始。"},
        NumberedCase{"SourceWindow", Refusal([](JobPlan& j) { j.KeptRows = 2822; }),
                     "打印道的几何参数超出条带缓冲区：KeptRows 2822 加 FeedRows 59 大于源窗口的 "
                     "2880 行。作业未开始。"},
        NumberedCase{"OneBitPerDot", Refusal([](JobPlan& j) {
                       j.RowBytes = 1000;
                       j.PixelColumns = 8000;
                     }),
                     "打印道的几何参数超出条带缓冲区：PixelColumns 8000 大于 4 x RowBytes "
                     "1000（只能打印每个点 2 位的文件）。作业未开始。"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Texts that are no numbered message of the core keep what the catalogue has for them, or stay
// as written: an exact entry wins over the numbered one, a name keeps its digits, a template
// with placeholders is never taken for a message, and a number the catalogue has no entry
// around leaves the text as it is.
TEST(NumberedMessageTest, OnlyMessagesWithAnEntryChange) {
  SKIP_WITHOUT_CATALOGUES();
  WindowTranslator translator;
  ASSERT_TRUE(translator.Install(QStringLiteral("zh_CN"), {kQmDir}));
  EXPECT_EQ(TranslateText(U(kUvLedIntervalRangeMessage)),
            QString::fromUtf8("UV 灯间隔必须是 0 到 255 之间的整数。"));
  EXPECT_EQ(TranslateText(QStringLiteral("Printing %1")), QString::fromUtf8("正在打印 %1"));
  for (const QString& text :
       {QStringLiteral("Printed 3 of 7 bands"), QStringLiteral("K72"),
        QStringLiteral("The print file came up short during the print: 1 rows expected, %2 found. "
                       "The job was ended."),
        QStringLiteral("The printer stopped answering: its answer did not change for 10 minutes "
                       "of printer time.")})
    EXPECT_EQ(TranslateText(text), text);
}

// ---- Finding the catalogues --------------------------------------------------------------------

// Sets a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (old_) {
      qputenv(name_, *old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

TEST(WindowTranslatorTest, FoundUnderTheDataDirectoryForTheProcesssLocale) {
  SKIP_WITHOUT_CATALOGUES();
  TempDir dir;
  const QString data = QString::fromStdString(dir.Path().string());
  const QString folder = data + QStringLiteral("/halvex/translations");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::copy(kQmDir + QStringLiteral("/halvex_en.qm"),
                          folder + QStringLiteral("/halvex_en.qm")));
  ScopedEnv home("XDG_DATA_HOME", QFile::encodeName(data));
  ScopedEnv all("LC_ALL", "");
  ScopedEnv messages("LC_MESSAGES", "en_US.UTF-8");
  ScopedEnv lang("LANG", "zh_CN.UTF-8");

  EXPECT_TRUE(TranslationFolders().contains(folder));
  {
    WindowTranslator translator;
    ASSERT_TRUE(translator.InstallForLocale());
    EXPECT_EQ(translator.LoadedFrom(), folder + QStringLiteral("/halvex_en.qm"));
    EXPECT_EQ(TranslateText(U(kAboutItemText)), QStringLiteral("&About Halvex..."));
  }
  // Gone with the translator.
  EXPECT_EQ(TranslateText(U(kAboutItemText)), U(kAboutItemText));
}

TEST(WindowTranslatorTest, NothingInstalledWithoutACatalogue) {
  WindowTranslator translator;
  EXPECT_FALSE(translator.Install({}, {kQmDir}));
  TempDir empty;
  EXPECT_FALSE(
      translator.Install(QStringLiteral("zh_CN"), {QString::fromStdString(empty.Path().string())}));
  EXPECT_TRUE(translator.LoadedFrom().isEmpty());
  EXPECT_EQ(TranslateText(QStringLiteral("Print")), QStringLiteral("Print"));
  EXPECT_EQ(TranslateText(QString()), QString());
}

TEST(WindowTranslatorTest, AnotherCatalogueReplacesTheFirst) {
  SKIP_WITHOUT_CATALOGUES();
  WindowTranslator translator;
  ASSERT_TRUE(translator.Install(QStringLiteral("zh_CN"), {kQmDir}));
  EXPECT_EQ(TranslateText(QStringLiteral("Print")), QString::fromUtf8("打印"));
  ASSERT_TRUE(translator.Install(QStringLiteral("en"), {kQmDir}));
  EXPECT_EQ(TranslateText(QStringLiteral("Print")), QStringLiteral("Print"));
  EXPECT_EQ(TranslateText(U(kAboutItemText)), QStringLiteral("&About Halvex..."));
}

}  // namespace
}  // namespace halvex::test
