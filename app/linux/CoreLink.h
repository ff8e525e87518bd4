// The window's side of the portable core, as plain values and functions: what the window shows (the
// server's state, the LAN address, log lines, typing progress) and what it asks for (start, stop, stop
// typing, the settings file, run at startup). The program's main fills one CoreLink from the server, the
// input executor and the settings record (app/linux/RealCore.h) and hands it to the window; the window
// reaches the core through nothing else. An empty member means that part of the core is absent, and the window
// skips the work that needs it, as the Win32 window does when one of its objects is missing.
//
// Every member is called on the window thread. The core's threads tell the window that something
// changed with PostNotification (app/Notify.h) and the WM_APP_ values of app/AppIds.h; the window
// then reads the news through this link, one item per message.
#pragma once

#include "input/InputExecutor.h"
#include "server/ServerState.h"
#include "settings/VantoroConfig.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// The server as the window shows it, read when a state notification is handled and at every paint.
struct ServerView {
    ServerState state = ServerState::Stopped;
    int port = 0;          // the port of the last start
    std::string token;     // the access token of the last start (32 hexadecimal digits)
    std::string errorText; // UTF-8, why the last start failed (shown in the Error balloon)
};

// The typing since the input thread last became busy, in code units of text (CInputExecutor::Progress).
using TypingView = TypingProgress;

// One finished input job: a text typed or pasted, or mouse buttons let up because no pointer event came.
struct InputDone {
    bool isText = true;
    std::wstring text;
    bool viaClipboard = false;
    std::wstring releasedButtons; // !isText: the buttons' names, "left" or "left and right"
};

// What stopping the typing took away; the untyped rest of the running text counts as a text
// (CInputExecutor::CancelAll).
using DroppedCounts = DroppedInput;

class MainWindow;

struct CoreLink {
    // The window exists: the core makes its objects now, and its threads post to this window from then on
    // (called first while the window is made, as the Win32 window makes the server in WM_CREATE).
    std::function<void(MainWindow&)> attachWindow;

    // ---- what the window shows ----
    std::function<ServerView()> readServer;       // no server object when empty: the status stays blank
    std::function<std::string()> lanAddress;      // the address a phone can reach, dotted decimal, or ""
    std::function<bool(std::string&)> popLog;     // one line of the server's log queue (UTF-8); false: none
    std::function<TypingView()> readTyping;       // read on every WM_APP_TYPING_PROGRESS
    std::function<bool(InputDone&)> popInputDone; // one result per WM_APP_INPUT_DONE; false: none
    std::function<std::wstring()> sessionNotice;  // the way that types on Wayland, or why typing cannot work
    std::function<bool()> sessionNoticeIsProblem; // the notice tells a limit or failure (unset: it does)
    std::function<std::wstring()> settingsNotice; // why the settings file cannot be saved, or ""

    // ---- what the window asks for ----
    // Port checked; plainRequests from the settings (no control shows it); visible effects come as
    // WM_APP_SERVER_STATUS.
    std::function<void(int port, const std::wstring& webRoot, bool plainRequests)> startServer;
    std::function<void()> stopServer;               // returns once the server has stopped
    std::function<DroppedCounts()> cancelTyping;    // drops the running and queued input jobs at once and
                                                    // lets up the buttons a drag holds (releasedButtons)
    std::function<DroppedCounts()> dropQueuedInput; // empties the server's text, key and pointer queues
    std::function<std::wstring()> endPointerInput;  // drops the queued pointer events (the input thread's
                                                    // and the server's) and lets up buttons a drag holds;
                                                    // their names, or ""
    std::function<void(int message)> handleInput;   // WM_APP_INPUT_TEXT, _KEY and _POINTER, for the core
    std::function<void()> endInput;                 // shutdown, first: the input thread ends at once;
                                                    // stopServer then also frees the server

    // The settings record from the file next to the executable (the defaults stay on any failure), and
    // back into it; the run-at-startup entry as the check box shows it and as closing leaves it.
    std::function<void(CVantoroConfig&, const std::filesystem::path& file)> loadSettings;
    std::function<void(const CVantoroConfig&)> saveSettings;
    std::function<bool()> isRunAtStartupRegistered;
    std::function<void(bool enable)> setRunAtStartup;
    // The application menu's entry, by the same rule: there for an entry of any Vantoro, added or removed
    // from the window's menu, pointed at this copy at closing (keepMenuEntry).
    std::function<bool()> isMenuEntryAdded;
    std::function<void(bool add)> setMenuEntry;
    std::function<void()> keepMenuEntry;
};
