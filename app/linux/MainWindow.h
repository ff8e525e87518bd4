// The main window: creation, start-up completion, shutdown and the dispatch of its events.
#pragma once

#include "app/linux/CoreLink.h"

#include <QEvent>
#include <QWidget>

#include <string>
#include <unordered_map>

struct CAppColorTheme;
struct CTrayIcon;

constexpr int kClientWidth = 780;
// 520 and the band below it that holds the dark-mode switch (the height of a menu bar on Win32).
constexpr int kClientHeight = 540;

// The top-level window. Its event handlers only dispatch to the free functions of app/linux and
// ui/linux, as MainWindowProc does on Win32.
class MainWindow : public QWidget {
  public:
    MainWindow();
    ~MainWindow() override;

    // The objects the window owns (window properties on Win32). Each handler looks its object up when it
    // runs and skips the work that needs it when it is absent; shutdown detaches each before freeing it.
    const CoreLink* core = nullptr; // the server, the input thread and the settings file behind it
    CAppColorTheme* theme = nullptr;
    CVantoroConfig* config = nullptr;
    CTrayIcon* tray = nullptr;

    // A child control by its ID (GetDlgItem), or null.
    [[nodiscard]] QWidget* Item(int id) const;
    template <typename Control> [[nodiscard]] Control* ItemAs(int id) const
    {
        return dynamic_cast<Control*>(Item(id));
    }
    void AddItem(int id, QWidget* control);

    // Why typing cannot work in this session, from the platform layer; drawn in the bottom band.
    std::wstring sessionNotice;
    bool sessionNoticeIsProblem = true;
    // Set once OnShutdown has run: the window is gone for the program (DestroyWindow on Win32).
    bool destroyed = false;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    std::unordered_map<int, QWidget*> items;
};

// One of the program's window messages (app/AppIds.h), delivered on the window thread.
class AppMessageEvent : public QEvent {
  public:
    explicit AppMessageEvent(int message, int value = 0);
    [[nodiscard]] int Message() const noexcept { return message; }
    // What travels with it (wParam on Win32): the state a WM_APP_SERVER_STATUS announces.
    [[nodiscard]] int Value() const noexcept { return value; }
    static QEvent::Type EventType();

  private:
    int message;
    int value;
};

// Posts one WM_APP_ message to the window; callable from any thread (PostMessageW on Win32).
void PostAppMessage(MainWindow* window, int message, int value = 0);

// Creates the hidden main window with its objects and controls, at the bottom-right of the primary
// screen. core may be null (no core at all).
[[nodiscard]] MainWindow* CreateMainWindow(const CoreLink* core);
// The window's start-up work: objects, settings, controls (WM_CREATE on Win32).
void OnCreate(MainWindow& window);
// The version text, the first log line, the tray icon, always on top, and either the server's start
// (the window stays hidden) or the window shown.
void FinishStartup(MainWindow& window);
// Saves the settings, stops the core, releases everything and ends the event loop (WM_CLOSE and the end
// of the session). Runs once; later calls do nothing.
void OnShutdown(MainWindow& window);
// Shows the window restored and in front (SW_RESTORE and SetForegroundWindow on Win32).
void BringForward(MainWindow& window);
// Shows the platform layer's notice in the window's bottom band and logs it: as an error when it is a
// problem (typing cannot work, or reaches only some windows), else as a status line (which way types).
void ShowSessionNotice(MainWindow& window, const std::wstring& notice, bool problem = true);
// Whether the window may hide in the notification area: only while its icon is there, the way back.
[[nodiscard]] bool CanHideToTray(const MainWindow& window);
// The transmission mode the radio buttons select: 1 clipboard, 0 typed. Read for every text.
[[nodiscard]] int CurrentTransmissionMode(const MainWindow& window);
