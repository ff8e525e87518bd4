// The in-memory log shown in the owner-drawn list box IDC_LOG_LIST.
#pragma once

#include "app/Presentation.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// One list item's data; owned by the item, freed when it is dropped or at shutdown.
struct LogEntry {
    std::int32_t kind;
    SYSTEMTIME time;
    std::wstring text;
};

constexpr int kMaxLogEntries = 1000;

// Appends one time-stamped line now, after any lines still waiting, dropping the oldest at 1000
// entries. Window thread only.
void AppendLogLine(HWND window, LogKind kind, const std::wstring& text);
// Stamps one line now and adds it a little later together with the lines that follow it: the list is
// then changed with its drawing off and scrolled once per batch, not once per line.
void QueueLogLine(HWND window, LogKind kind, const std::wstring& text);
// Adds the waiting lines to the list.
void FlushLogLines(HWND window);
// The main window's timer that adds the waiting lines.
constexpr UINT_PTR kLogFlushTimer = 11;
// WM_TIMER with kLogFlushTimer. Returns 0.
LRESULT OnLogFlushTimer(HWND window);
// WM_APP_SERVER_LOG: moves one line from the server's log queue into the list.
LRESULT OnServerLog(HWND window);
// Frees every entry and empties the list (shutdown).
void ClearLogList(HWND window);
