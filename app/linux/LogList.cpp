#include "app/linux/LogList.h"

#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "app/linux/MainWindow.h"
#include "ui/linux/OwnerDraw.h"

#include <QListView>

namespace {

// Lines stamped but not yet in the list. Window thread only, like the list itself.
std::vector<LogEntry> g_pendingLines;

// Lines wait at most this long, so a stream of texts costs one scroll and one paint per interval
// rather than per line. Timers come after posted events and paints, so it never holds up input.
constexpr int kFlushDelay = 50;
// A flood keeps the list moving all the same: a batch never grows past this many lines.
constexpr std::size_t kMaxBatch = 200;
int g_flushTimerId = 0;

void Stamp(LogKind kind, const std::wstring& text)
{
    LogEntry line{kind, {}, text};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &line.time);
    g_pendingLines.push_back(std::move(line));
}

void StopFlushTimer(MainWindow& window)
{
    if (g_flushTimerId != 0) {
        window.killTimer(g_flushTimerId);
        g_flushTimerId = 0;
    }
}

LogListModel* ModelOf(const MainWindow& window)
{
    auto* list = window.ItemAs<QListView>(IDC_LOG_LIST);
    return list != nullptr ? dynamic_cast<LogListModel*>(list->model()) : nullptr;
}

} // namespace

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    const LogEntry* entry = Entry(index.row());
    if (entry == nullptr || role != Qt::DisplayRole) {
        return {};
    }
    return QString::fromStdWString(FormatLogLine(*entry));
}

const LogEntry* LogListModel::Entry(int row) const
{
    if (row < 0 || row >= static_cast<int>(entries.size())) {
        return nullptr;
    }
    return &entries[static_cast<std::size_t>(row)];
}

void LogListModel::Append(std::vector<LogEntry> lines)
{
    if (lines.empty()) {
        return;
    }
    const std::size_t kept = std::min(lines.size(), static_cast<std::size_t>(kMaxLogEntries));
    const std::size_t total = entries.size() + kept;
    const std::size_t dropped = total > kMaxLogEntries ? std::min(total - kMaxLogEntries, entries.size()) : 0;
    if (dropped > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(dropped) - 1);
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(dropped));
        endRemoveRows();
    }
    const int first = static_cast<int>(entries.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(kept) - 1);
    for (std::size_t i = lines.size() - kept; i < lines.size(); ++i) {
        entries.push_back(std::move(lines[i]));
    }
    endInsertRows();
}

void LogListModel::Clear()
{
    beginResetModel();
    entries.clear();
    endResetModel();
}

const LogEntry* LogEntryAt(const QModelIndex& index)
{
    const auto* model = dynamic_cast<const LogListModel*>(index.model());
    return model != nullptr ? model->Entry(index.row()) : nullptr;
}

void FlushLogLines(MainWindow& window)
{
    if (g_pendingLines.empty()) {
        return;
    }
    StopFlushTimer(window);
    std::vector<LogEntry> lines;
    lines.swap(g_pendingLines);
    auto* list = window.ItemAs<QListView>(IDC_LOG_LIST);
    LogListModel* model = ModelOf(window);
    if (list == nullptr || model == nullptr) {
        return;
    }
    model->Append(std::move(lines));
    // The newest line in view, also when the user had scrolled back to older ones.
    list->scrollToBottom();
}

void AppendLogLine(MainWindow& window, LogKind kind, const std::wstring& text)
{
    Stamp(kind, text);
    FlushLogLines(window);
}

void QueueLogLine(MainWindow& window, LogKind kind, const std::wstring& text)
{
    Stamp(kind, text);
    if (g_pendingLines.size() >= kMaxBatch) {
        FlushLogLines(window);
    } else if (g_flushTimerId == 0) {
        g_flushTimerId = window.startTimer(kFlushDelay);
        if (g_flushTimerId == 0) {
            FlushLogLines(window); // no timer to be had: no batching either
        }
    }
}

bool OnLogFlushTimer(MainWindow& window, int timerId)
{
    if (timerId == 0 || timerId != g_flushTimerId) {
        return false;
    }
    FlushLogLines(window);
    return true;
}

void OnServerLog(MainWindow& window)
{
    if (window.core == nullptr || !window.core->popLog) {
        return;
    }
    std::string line;
    if (!window.core->popLog(line)) {
        return;
    }
    QueueLogLine(window, LogInfo, ShortenLogText(Utf8ToWide(line)));
}

void ClearLogList(MainWindow& window)
{
    g_pendingLines.clear();
    StopFlushTimer(window);
    if (LogListModel* model = ModelOf(window)) {
        model->Clear();
    }
}

int LogCount(const MainWindow& window)
{
    const LogListModel* model = ModelOf(window);
    return model != nullptr ? model->rowCount() : 0;
}
