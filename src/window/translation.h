// SPDX-License-Identifier: Apache-2.0
#pragma once
// The window's texts in the operator's language. The texts as the window and the core write them
// (English, Chinese, or a Chinese line and an English line) are the source strings; a catalogue
// per language, chosen by the locale, turns them into that language at display time. Where no
// catalogue applies (the C locale, a language we have none for, a text without an entry) the
// text shows as written.

#include <QString>
#include <QStringList>
#include <QTranslator>

class QWidget;

namespace halvex {

// The one context of every entry in the catalogues.
inline constexpr const char* kTranslationContext = "Halvex";

// The locale variables that choose the language of messages, as the process has them.
struct LocaleEnvironment {
  QString All;       // LC_ALL
  QString Messages;  // LC_MESSAGES
  QString Lang;      // LANG

  static LocaleEnvironment FromProcess();
};

// The catalogue the locale asks for: "zh_CN" (Simplified Chinese), "en", or empty when none of
// ours applies. The first variable that is set wins (LC_ALL, then LC_MESSAGES, then LANG).
QString CatalogueForLocale(const LocaleEnvironment& locale);

// Where catalogues are looked for, first first: beside the program (the build tree), the data
// directories (XDG_DATA_HOME, XDG_DATA_DIRS), and the directory the program was installed with.
QStringList TranslationFolders();

// Holds the window's catalogue (and the toolkit's own for the same language, where installed)
// in the application for as long as it lives.
class WindowTranslator {
 public:
  WindowTranslator() = default;
  ~WindowTranslator();
  WindowTranslator(const WindowTranslator&) = delete;
  WindowTranslator& operator=(const WindowTranslator&) = delete;

  // Loads catalogue `name` ("zh_CN", "en") from the first of `folders` that holds it and
  // installs it. False, with nothing installed, for an empty name or when no folder has it.
  bool Install(const QString& name, const QStringList& folders);
  // The locale's catalogue from the usual folders.
  bool InstallForLocale();

  // The file the catalogue was loaded from; empty when none is installed.
  const QString& LoadedFrom() const { return loadedFrom_; }

 private:
  void Remove();

  QTranslator window_;
  QTranslator toolkit_;
  QString loadedFrom_;
  bool toolkitInstalled_ = false;
};

// `source` in the installed catalogue's language; `source` itself where there is no entry.
QString TranslateText(const QString& source);
// The same for a text the window keeps as UTF-8 (its titles, menu items and run-time texts).
QString TranslateText(const char* source);

// Replaces every text of `root` and the widgets and actions under it (window titles, labels,
// buttons, group boxes, list items, menus and actions, tool tips) by its translation. Texts
// without an entry stay; a second pass changes nothing more.
void TranslateWidgets(QWidget* root);

}  // namespace halvex
