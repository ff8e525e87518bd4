// The in-memory log shown in the owner-drawn list IDC_LOG_LIST.
#pragma once

#include "app/Presentation.h"

#include <QAbstractListModel>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

class MainWindow;

// One list item: what produced it, the local time it was added and the line without its time stamp.
struct LogEntry {
    std::int32_t kind;
    std::tm time;
    std::wstring text;
};

constexpr int kMaxLogEntries = 1000;

// The entries of the log list, oldest first; the list view shows them through LogItemDelegate.
class LogListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The formatted line, for accessibility and copying; drawing goes through the entry.
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] const LogEntry* Entry(int row) const;
    // Adds the lines at the end, dropping the oldest beyond kMaxLogEntries, one removal per line added.
    void Append(std::vector<LogEntry> lines);
    void Clear();

  private:
    std::deque<LogEntry> entries;
};

// The entry of a log list index, or null.
[[nodiscard]] const LogEntry* LogEntryAt(const QModelIndex& index);

// Appends one time-stamped line now, after any lines still waiting, dropping the oldest at 1000
// entries. Window thread only.
void AppendLogLine(MainWindow& window, LogKind kind, const std::wstring& text);
// Stamps one line now and adds it a little later together with the lines that follow it: the list is
// then changed and scrolled once per batch, not once per line.
void QueueLogLine(MainWindow& window, LogKind kind, const std::wstring& text);
// Adds the waiting lines to the list.
void FlushLogLines(MainWindow& window);
// The window's timer event for the waiting lines: true when it was the log's timer.
bool OnLogFlushTimer(MainWindow& window, int timerId);
// WM_APP_SERVER_LOG: moves one line from the server's log queue into the list.
void OnServerLog(MainWindow& window);
// Drops every entry and every waiting line (shutdown).
void ClearLogList(MainWindow& window);
// The entries in the list, oldest first (for the window's own checks and tests).
[[nodiscard]] int LogCount(const MainWindow& window);
