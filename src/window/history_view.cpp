#include "window/history_view.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "history/job_history.h"

namespace halvex {

namespace {

// "2025-01-31T08:15:02.123Z" as "2025-01-31 08:15:02".
QString ShortTime(const std::string& iso) {
  if (iso.size() < 19) return QString::fromStdString(iso);
  std::string text = iso.substr(0, 19);
  text[10] = ' ';
  return QString::fromStdString(text);
}

QString Duration(int64_t ms) {
  const int64_t seconds = ms < 0 ? 0 : ms / 1000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return QString::fromLatin1(text);
}

// The file, then a refusal's message on one line (its Chinese and English halves joined).
QString FileNote(const HistoryRecord& r) {
  QString note = r.FilePath.empty() ? QStringLiteral("-") : QString::fromStdString(r.FilePath);
  if (!r.Message.empty())
    note += QStringLiteral(": ") +
            QString::fromStdString(r.Message).replace(QLatin1Char('\n'), QStringLiteral(" / "));
  return note;
}

}  // namespace

CHistoryDlg::CHistoryDlg(const std::filesystem::path& path, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("history"));
  setWindowTitle(QStringLiteral("Job history"));
  auto* layout = new QVBoxLayout(this);
  table_ = new QTableWidget(this);
  table_->setColumnCount(7);
  table_->setHorizontalHeaderLabels({QStringLiteral("Started (UTC)"), QStringLiteral("Kind"),
                                     QStringLiteral("Result"), QStringLiteral("Printed"),
                                     QStringLiteral("Skipped"), QStringLiteral("Time"),
                                     QStringLiteral("File")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  layout->addWidget(table_);
  layout->addWidget(note_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (path.empty()) {
    note_->setText(QStringLiteral("No job history is kept (no home folder)."));
  } else {
    const HistoryReadResult read = HistoryFile(path).ReadLast(kHistoryViewRecords);
    const QString file = QString::fromStdString(path.string());
    if (!read.Error.empty()) {
      note_->setText(QString::fromStdString(read.Error));
    } else if (read.Missing || read.Records.empty()) {
      note_->setText(QStringLiteral("No jobs recorded yet (%1)").arg(file));
    } else if (read.UnreadableLines > 0) {
      note_->setText(QStringLiteral("%1 line(s) of %2 are no job record and were left out")
                         .arg(read.UnreadableLines)
                         .arg(file));
    } else {
      note_->setText(file);
    }
    table_->setRowCount(static_cast<int>(read.Records.size()));
    int row = 0;
    for (const HistoryRecord& r : read.Records) {
      const QStringList cells = {ShortTime(r.StartTime),
                                 QString::fromStdString(r.Kind),
                                 QString::fromUtf8(HistoryResultName(r.Result).data(),
                                                   qsizetype(HistoryResultName(r.Result).size())),
                                 QString::number(r.BandsPrinted),
                                 QString::number(r.BandsSkipped),
                                 Duration(r.PrinterTimeMs),
                                 FileNote(r)};
      for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        if (column >= 3 && column <= 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(row, column, item);
      }
      ++row;
    }
    table_->resizeColumnsToContents();
    if (row > 0) table_->scrollToItem(table_->item(row - 1, 0));
  }
  resize(860, 360);
}

}  // namespace halvex
