// Brings the window in line with the server's state: buttons, connection URL, tray texts, log.
#pragma once

#include "app/Presentation.h"
#include "server/SimpleHttpServer.h"

#include <windows.h>

// WM_APP_SERVER_STATUS. Returns 0.
// The state presented is the one the notification announces (wParam), so that a quick start logs
// "Starting…" before "Running" even when both are handled after the server reached Running.
LRESULT OnServerStateChanged(HWND window, ServerState announced);
