// The notification-area icon: tooltip, balloons, context menu and double-click restore.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

// Owned by the main window (window property "CTrayIcon"); allocated zero-filled.
struct CTrayIcon {
    HWND ownerWindow;
    HICON icon;
    NOTIFYICONDATAW nid;
    bool added; // in the notification area with version-4 behaviour; balloons need it
};

void AddTrayIcon(HWND window);
void SetTip(CTrayIcon& tray, const std::wstring& text);
bool ShowBalloon(CTrayIcon& tray, const std::wstring& title, const std::wstring& text, DWORD iconFlags);
void RemoveTrayIcon(CTrayIcon& tray);
// WM_APP_TRAY_NOTIFY: the event is in the low word of lParam.
LRESULT OnTrayNotify(HWND window, LPARAM lParam);
