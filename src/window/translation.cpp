// SPDX-License-Identifier: Apache-2.0
#include "window/translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QWidget>

namespace halvex {

namespace {

// Beside the program's file, in the build tree.
constexpr const char* kBesideProgram = "translations";
// Below each data directory.
constexpr const char* kDataSubfolder = "halvex/translations";

QString CatalogueFile(const QString& folder, const QString& name) {
  return QDir(folder).filePath(QStringLiteral("halvex_") + name + QStringLiteral(".qm"));
}

// A text property is replaced only when its translation differs, so a pass leaves untouched
// what it cannot translate (and does not wake a widget for nothing).
template <typename Get, typename Set>
void Retext(Get get, Set set) {
  const QString text = get();
  if (text.isEmpty()) return;
  const QString translated = TranslateText(text);
  if (translated != text) set(translated);
}

void TranslateWidget(QWidget* widget) {
  if (widget->isWindow())
    Retext([&] { return widget->windowTitle(); },
           [&](const QString& t) { widget->setWindowTitle(t); });
  Retext([&] { return widget->toolTip(); }, [&](const QString& t) { widget->setToolTip(t); });
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    Retext([&] { return label->text(); }, [&](const QString& t) { label->setText(t); });
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    Retext([&] { return button->text(); }, [&](const QString& t) { button->setText(t); });
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    Retext([&] { return group->title(); }, [&](const QString& t) { group->setTitle(t); });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    for (int i = 0; i < combo->count(); ++i)
      Retext([&] { return combo->itemText(i); },
             [&](const QString& t) { combo->setItemText(i, t); });
  } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
    Retext([&] { return menu->title(); }, [&](const QString& t) { menu->setTitle(t); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // Only the hint an empty field shows: the fields' contents are values, not texts.
    Retext([&] { return edit->placeholderText(); },
           [&](const QString& t) { edit->setPlaceholderText(t); });
  }
}

// A message of the core that carries numbers (a limit, a count, the value of a field) has one
// entry for every value: the message with each number replaced by %1, %2, ... in the order they
// come. The core keeps its one English text for the command line and the history; the window
// looks the entry up and puts the message's own numbers back into the translation. A message
// that already holds a '%' is no such message, and one without numbers has no such entry.
QString TranslateNumbered(const QString& source) {
  if (source.contains(QLatin1Char('%'))) return source;
  // A number stands alone or opens a word ("120-byte", "500mm"); the digits inside a name
  // ("K72") are part of the name.
  static const QRegularExpression number(QStringLiteral("(?<!\\w)-?\\d+(?:\\.\\d+)?"));
  QString pattern;
  QStringList numbers;
  qsizetype from = 0;
  for (const QRegularExpressionMatch& match : number.globalMatch(source)) {
    pattern += source.mid(from, match.capturedStart() - from);
    numbers << match.captured();
    pattern += QLatin1Char('%') + QString::number(numbers.size());
    from = match.capturedEnd();
  }
  if (numbers.isEmpty()) return source;
  pattern += source.mid(from);
  const QByteArray utf8 = pattern.toUtf8();
  QString translated = QCoreApplication::translate(kTranslationContext, utf8.constData());
  if (translated == pattern) return source;
  // The numbers hold no '%', so each arg() fills exactly the lowest placeholder left.
  for (const QString& value : numbers) translated = translated.arg(value);
  return translated;
}

}  // namespace

LocaleEnvironment LocaleEnvironment::FromProcess() {
  return {qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
          qEnvironmentVariable("LANG")};
}

QString CatalogueForLocale(const LocaleEnvironment& locale) {
  // An empty variable counts as unset.
  QString value = locale.All;
  if (value.isEmpty()) value = locale.Messages;
  if (value.isEmpty()) value = locale.Lang;
  // language[_territory][.codeset][@modifier]; "C" and "POSIX" name no language of ours.
  value = value.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
  const QString language = value.section(QLatin1Char('_'), 0, 0).toLower();
  const QString territory = value.section(QLatin1Char('_'), 1).toUpper();
  if (language == QLatin1String("zh")) {
    // Ours is Simplified Chinese; Taiwan, Hong Kong and Macao read the traditional script, for
    // which the texts are better left as written than shown in the other script.
    if (territory.isEmpty() || territory == QLatin1String("CN") || territory == QLatin1String("SG"))
      return QStringLiteral("zh_CN");
    return {};
  }
  if (language == QLatin1String("en")) return QStringLiteral("en");
  return {};
}

QStringList TranslationFolders() {
  QStringList folders;
  if (QCoreApplication::instance() != nullptr)
    folders << QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kBesideProgram));
  folders << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                       QLatin1String(kDataSubfolder),
                                       QStandardPaths::LocateDirectory);
  folders << QStringLiteral(HALVEX_TRANSLATIONS_DIR);
  folders.removeDuplicates();
  return folders;
}

WindowTranslator::~WindowTranslator() {
  Remove();
}

void WindowTranslator::Remove() {
  if (!loadedFrom_.isEmpty()) QCoreApplication::removeTranslator(&window_);
  if (toolkitInstalled_) QCoreApplication::removeTranslator(&toolkit_);
  loadedFrom_.clear();
  toolkitInstalled_ = false;
}

bool WindowTranslator::Install(const QString& name, const QStringList& folders) {
  Remove();
  if (name.isEmpty()) return false;
  for (const QString& folder : folders) {
    const QString file = CatalogueFile(folder, name);
    // Loaded by its full name: QTranslator would otherwise fall back to shorter names.
    if (!QFileInfo::exists(file) || !window_.load(file)) continue;
    QCoreApplication::installTranslator(&window_);
    loadedFrom_ = file;
    break;
  }
  if (loadedFrom_.isEmpty()) return false;
  // The toolkit's own texts (the message box's OK, the file dialog) in the same language, where
  // the system has them; English is what the toolkit writes anyway.
  if (name != QLatin1String("en")) {
    const QString toolkit = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                                .filePath(QStringLiteral("qtbase_") + name + QStringLiteral(".qm"));
    if (QFileInfo::exists(toolkit) && toolkit_.load(toolkit))
      toolkitInstalled_ = QCoreApplication::installTranslator(&toolkit_);
  }
  return true;
}

bool WindowTranslator::InstallForLocale() {
  return Install(CatalogueForLocale(LocaleEnvironment::FromProcess()), TranslationFolders());
}

QString TranslateText(const QString& source) {
  if (source.isEmpty()) return source;
  const QByteArray utf8 = source.toUtf8();
  const QString translated = QCoreApplication::translate(kTranslationContext, utf8.constData());
  return translated == source ? TranslateNumbered(source) : translated;
}

QString TranslateText(const char* source) {
  if (source == nullptr || *source == '\0') return {};
  return TranslateText(QString::fromUtf8(source));
}

void TranslateWidgets(QWidget* root) {
  if (root == nullptr) return;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  QSet<QAction*> actions;
  for (QAction* action : root->findChildren<QAction*>()) actions.insert(action);
  for (QWidget* widget : widgets) {
    TranslateWidget(widget);
    for (QAction* action : widget->actions()) actions.insert(action);
  }
  for (QAction* action : actions)
    Retext([&] { return action->text(); }, [&](const QString& t) { action->setText(t); });
}

}  // namespace halvex
