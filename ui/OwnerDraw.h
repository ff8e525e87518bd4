// START/STOP image buttons, the pin button and the log list items, drawn by the main window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct LogEntry;

// Subclass procedure of the image buttons: tracks the pointer for the hover picture.
LRESULT CALLBACK ImageButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
// Replaces the button's window procedure with ImageButtonProc, keeping the old one as "OldButtonProc".
void SubclassImageButton(HWND button);
// Puts the stored window procedure back.
void RestoreImageButton(HWND button);

// WM_DRAWITEM of the main window.
LRESULT OnDrawItem(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_MEASUREITEM of the main window: log items are 22 pixels high.
LRESULT OnMeasureItem(HWND window, LPARAM lParam);

// "[YYYY/MM/DD hh:mm:ss] text", cut to 1023 characters.
[[nodiscard]] std::wstring FormatLogLine(const LogEntry& entry);
// Text colour of a log line by its kind (the same in both themes).
[[nodiscard]] COLORREF LogLineColor(std::int32_t kind) noexcept;
