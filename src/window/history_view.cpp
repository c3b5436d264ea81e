// SPDX-License-Identifier: Apache-2.0
#include "window/history_view.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <string_view>

#include "history/history_table.h"
#include "history/job_history.h"
#include "window/translation.h"
#include "window/window_texts.h"

namespace halvex {

namespace {

// "2025-01-31T08:15:02.123Z" as "2025-01-31 08:15:02".
QString ShortTime(const std::string& iso) {
  // Anything shorter than 19 characters is shown as it stands; the check also keeps index 10 below
  // inside the string.
  if (iso.size() < 19) return QString::fromStdString(iso);
  std::string text = iso.substr(0, 19);
  // Index 10 is the "T" between date and time. Nothing is converted to local time, so the cell
  // stays in UTC as the column heading says.
  text[10] = ' ';
  return QString::fromStdString(text);
}

// "m:ss", "h:mm:ss" past an hour, as the history table writes it.
QString Duration(int64_t ms) {
  return QString::fromStdString(HistoryDuration(ms));
}

// The file, then a refusal's message on one line (its Chinese and English halves joined where
// the operator's language is neither or no catalogue has the message).
QString FileNote(const HistoryRecord& r) {
  QString note = r.FilePath.empty() ? QStringLiteral("-") : QString::fromStdString(r.FilePath);
  if (!r.Message.empty()) {
    // Translated before the line break is replaced: the catalogue is searched by the whole source
    // text, so a message already joined with " / " would not match an entry written with its line
    // break.
    QString message = TranslateText(QString::fromStdString(r.Message));
    note += QStringLiteral(": ") + message.replace(QLatin1Char('\n'), QStringLiteral(" / "));
  }
  return note;
}

// The record's kind and result as the command line writes them ("print", "completed"), in the
// operator's language.
QString Word(std::string_view word) {
  // The length is passed along because a string_view need not end in a null character.
  return TranslateText(QString::fromUtf8(word.data(), qsizetype(word.size())));
}

}  // namespace

// Builds the box and reads the history once; records added later do not show in an open box. The
// widgets have the dialog as parent, directly or through the layout, and go with it.
CHistoryDlg::CHistoryDlg(const std::filesystem::path& path, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("history"));
  setWindowTitle(TranslateText(kJobHistoryText));
  auto* layout = new QVBoxLayout(this);
  table_ = new QTableWidget(this);
  QStringList columns;
  for (const char* column : kHistoryColumns) columns << TranslateText(column);
  table_->setColumnCount(static_cast<int>(columns.size()));
  table_->setHorizontalHeaderLabels(columns);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  layout->addWidget(table_);
  layout->addWidget(note_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // A Close button has the reject role, so pressing it arrives as rejected, not accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (path.empty()) {
    note_->setText(TranslateText(kNoHistoryKeptText));
  } else {
    const HistoryReadResult read = HistoryFile(path).ReadLast(kHistoryViewRecords);
    const QString file = QString::fromStdString(path.string());
    // One note is shown, the first case that fits: with three unreadable lines and no record it
    // says that no jobs are recorded, not that lines were left out.
    if (!read.Error.empty()) {
      note_->setText(QString::fromStdString(read.Error));
    } else if (read.Missing || read.Records.empty()) {
      note_->setText(TranslateText(kNoJobsYetText).arg(file));
    } else if (read.UnreadableLines > 0) {
      // The count goes in before the file: each arg() fills the lowest numbered marker left, so a
      // "%1" inside a file name put in first would be taken for a marker.
      note_->setText(TranslateText(kLinesLeftOutText).arg(read.UnreadableLines).arg(file));
    } else {
      note_->setText(file);
    }
    // The rows must exist before setItem() can place a cell in them.
    table_->setRowCount(static_cast<int>(read.Records.size()));
    int row = 0;
    for (const HistoryRecord& r : read.Records) {
      // The cells follow the order of kHistoryColumns; a change to one needs the same change in
      // the other.
      const QStringList cells = {ShortTime(r.StartTime),
                                 Word(r.Kind),
                                 Word(HistoryResultName(r.Result)),
                                 QString::number(r.BandsPrinted),
                                 QString::number(r.BandsSkipped),
                                 Duration(r.PrinterTimeMs),
                                 FileNote(r)};
      for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        // Columns 3 to 5 are the two band counts and the time, lined up on the right as numbers.
        if (column >= 3 && column <= 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(row, column, item);
      }
      ++row;
    }
    table_->resizeColumnsToContents();
    // The newest record is in the last row. After 20 records row is 20 and the last item is in row
    // 19; with no records there is no item to scroll to.
    if (row > 0) table_->scrollToItem(table_->item(row - 1, 0));
  }
  resize(860, 360);
}

}  // namespace halvex
