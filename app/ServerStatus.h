// Brings the window in line with the server's state: buttons, connection URL, tray texts, log.
#pragma once

#include "server/SimpleHttpServer.h"

#include <windows.h>

#include <optional>
#include <string>

// What the window shows for one server state.
struct StatePresentation {
    std::wstring logLine;
    std::wstring tip;
    std::wstring balloonTitle; // empty: no balloon
    std::wstring balloonText;
    DWORD balloonIcon = 0;            // NIIF_NONE or NIIF_ERROR
    std::optional<bool> startEnabled; // empty: the button keeps its state
    std::optional<bool> stopEnabled;
};

// serverAddress: LAN address ":" port, shown while Running ("" when the PC has none); errorText: the
// server's UTF-8 error text, shown while in Error.
[[nodiscard]] StatePresentation PresentServerState(ServerState state, int port, const std::wstring& serverAddress,
                                                   const std::string& errorText);

// WM_APP_SERVER_STATUS. Returns 0.
LRESULT OnServerStateChanged(HWND window);
