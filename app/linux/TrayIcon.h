// The notification-area icon: tooltip, balloons, context menu and double-click restore.
#pragma once

#include "app/Presentation.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

class MainWindow;


// Owned by the main window (MainWindow::tray).
struct CTrayIcon {
    MainWindow* ownerWindow = nullptr;
    std::unique_ptr<QSystemTrayIcon> icon;
    std::unique_ptr<QMenu> menu;
    // Shown (AddTrayIcon) and not removed yet; whether a notification area holds it is InTray.
    bool added = false;
};

// The tray menu's items, in order; a separator has the ID 0 (IDR_TRAY_MENU on Win32).
struct TrayMenuItem {
    const char* text;
    int id;
};
extern const TrayMenuItem kTrayMenu[7];

// Shows the icon with the tooltip "Vantoro" and its menu: in the desktop's notification area, or, when
// there is none yet, in the first one that appears.
void AddTrayIcon(MainWindow& window);
// The icon is in a notification area now; balloons and hiding the window to the tray need it.
[[nodiscard]] bool InTray(const CTrayIcon& tray);
// Replaces the tooltip (cut to 127 characters).
void SetTip(CTrayIcon& tray, const std::wstring& text);
// Shows a balloon (title cut to 63 characters, text to 255) while the icon is in a notification area;
// false when it is not.
bool ShowBalloon(CTrayIcon& tray, const std::wstring& title, const std::wstring& text, BalloonIcon icon);
// Takes the icon out of the notification area.
void RemoveTrayIcon(CTrayIcon& tray);
// The icon was clicked: a click or a double click brings the window back. (The context menu opens by
// itself on a right click, and UpdateTrayMenu greys its items first.)
void OnTrayNotify(MainWindow& window, QSystemTrayIcon::ActivationReason reason);
// Greys the menu's items for the moment it opens: START while the server runs, STOP otherwise, and Stop
// typing while nothing is typed. Without a server (shutting down) every item is greyed.
void UpdateTrayMenu(MainWindow& window);
