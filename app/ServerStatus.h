// Brings the window in line with the server's state: buttons, connection URL, tray texts, log.
#pragma once

#include "app/Presentation.h"
#include "server/SimpleHttpServer.h"

#include <windows.h>

// WM_APP_SERVER_STATUS. Returns 0.
LRESULT OnServerStateChanged(HWND window);
