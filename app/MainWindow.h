// The main window: creation, start-up completion, shutdown and message dispatch.
#pragma once

#include <windows.h>

inline constexpr wchar_t kMainWindowClass[] = L"Vantoro";
constexpr int kClientWidth = 780;
constexpr int kClientHeight = 520;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT OnCreate(HWND window);
void FinishStartup(HWND window, int showCommand);
LRESULT OnShutdown(HWND window);

// Registers the "Vantoro" class and creates the hidden main window at the bottom-right of the
// primary screen. Shows its own message box on failure and returns null.
HWND CreateMainWindow(HINSTANCE instance);
