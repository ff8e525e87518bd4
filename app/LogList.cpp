#include "app/LogList.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "server/SimpleHttpServer.h"

#include <memory>
#include <vector>

namespace {

struct PendingLine {
    LogKind kind;
    SYSTEMTIME time;
    std::wstring text;
};

// Lines stamped but not yet in the list. Window thread only, like the list itself.
std::vector<PendingLine> g_pendingLines;

// Lines wait at most this long, so a stream of texts costs one scroll and one paint per interval
// rather than per line. A timer is the last thing the message loop hands out, after every posted
// message and paint, so it never holds up input or the server's messages.
constexpr UINT kFlushDelay = 50;
// A flood keeps the list moving all the same: a batch never grows past this many lines.
constexpr std::size_t kMaxBatch = 200;
bool g_flushTimerSet = false;

void Stamp(LogKind kind, const std::wstring& text)
{
    PendingLine line{kind, {}, text};
    GetLocalTime(&line.time);
    g_pendingLines.push_back(std::move(line));
}

} // namespace

void FlushLogLines(HWND window)
{
    if (g_pendingLines.empty()) {
        return;
    }
    if (g_flushTimerSet) {
        KillTimer(window, kLogFlushTimer);
        g_flushTimerSet = false;
    }
    std::vector<PendingLine> lines;
    lines.swap(g_pendingLines);
    HWND list = GetDlgItem(window, IDC_LOG_LIST);
    if (list == nullptr) {
        return;
    }
    // Each change to a visible owner-drawn list redraws and scrolls it at once; with drawing off the
    // whole batch costs one scroll and one paint.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    LRESULT last = LB_ERR;
    for (PendingLine& line : lines) {
        if (count >= kMaxLogEntries) {
            delete reinterpret_cast<LogEntry*>(SendMessageW(list, LB_GETITEMDATA, 0, 0));
            SendMessageW(list, LB_DELETESTRING, 0, 0);
            --count;
        }
        auto entry = std::make_unique<LogEntry>();
        entry->kind = line.kind;
        entry->time = line.time;
        entry->text = std::move(line.text);
        // Without LBS_HASSTRINGS the value is stored as the item's data and nothing else.
        const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.get()));
        if (index == LB_ERR || index == LB_ERRSPACE) {
            continue;
        }
        (void)entry.release(); // owned by the list item from here on
        ++count;
        last = index;
    }
    if (last != LB_ERR) {
        SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(last), 0);
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void AppendLogLine(HWND window, LogKind kind, const std::wstring& text)
{
    Stamp(kind, text);
    FlushLogLines(window);
}

void QueueLogLine(HWND window, LogKind kind, const std::wstring& text)
{
    Stamp(kind, text);
    if (g_pendingLines.size() >= kMaxBatch) {
        FlushLogLines(window);
    } else if (!g_flushTimerSet) {
        g_flushTimerSet = SetTimer(window, kLogFlushTimer, kFlushDelay, nullptr) != 0;
        if (!g_flushTimerSet) {
            FlushLogLines(window); // no timer to be had: no batching either
        }
    }
}

LRESULT OnLogFlushTimer(HWND window)
{
    FlushLogLines(window);
    return 0;
}

LRESULT OnServerLog(HWND window)
{
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server == nullptr) {
        return 0;
    }
    std::string line;
    if (!server->PopLog(line)) {
        return 0;
    }
    QueueLogLine(window, LogInfo, ShortenLogText(Utf8ToWide(line)));
    return 0;
}

void ClearLogList(HWND window)
{
    g_pendingLines.clear();
    if (g_flushTimerSet) {
        KillTimer(window, kLogFlushTimer);
        g_flushTimerSet = false;
    }
    HWND list = GetDlgItem(window, IDC_LOG_LIST);
    if (list == nullptr) {
        return;
    }
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        delete reinterpret_cast<LogEntry*>(SendMessageW(list, LB_GETITEMDATA, 0, 0));
        SendMessageW(list, LB_DELETESTRING, 0, 0);
    }
}
