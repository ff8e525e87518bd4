// Brings the window in line with the server's state: buttons, connection URL, tray texts, log.
#pragma once

#include "app/linux/CoreLink.h"
#include "app/linux/TrayIcon.h"

#include <optional>
#include <string>

class MainWindow;

// What the window shows for one server state.
struct StatePresentation {
    std::wstring logLine;
    std::wstring tip;
    std::wstring balloonTitle; // empty: no balloon
    std::wstring balloonText;
    BalloonIcon balloonIcon = BalloonIcon::None;
    std::optional<bool> startEnabled; // empty: the button keeps its state
    std::optional<bool> stopEnabled;
};

// serverAddress: LAN address ":" port, shown while Running; errorText: the server's UTF-8 error text,
// shown while in Error.
[[nodiscard]] StatePresentation PresentServerState(ServerState state, int port, const std::wstring& serverAddress,
                                                   const std::string& errorText);

// WM_APP_SERVER_STATUS: reads the server's state now and presents it.
void OnServerStateChanged(MainWindow& window);
