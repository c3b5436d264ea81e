// SPDX-License-Identifier: Apache-2.0
#pragma once
// "Job history": the last jobs and nozzle checks of the job history in a table, the same records
// and columns as `halvex-cli history` lists, newest last, in a box of its own.

#include <QDialog>
#include <filesystem>

class QLabel;
class QTableWidget;

namespace halvex {

// How many records the window lists, as the command line does by default.
inline constexpr size_t kHistoryViewRecords = 20;

class CHistoryDlg final : public QDialog {
  Q_OBJECT

 public:
  // Reads the last records of the history at `path` (empty: none is kept).
  CHistoryDlg(const std::filesystem::path& path, QWidget* parent);

  QTableWidget* Table() const { return table_; }
  // "No jobs recorded yet", or a word about lines left out or a file that cannot be read.
  QLabel* Note() const { return note_; }

 private:
  QTableWidget* table_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace halvex
