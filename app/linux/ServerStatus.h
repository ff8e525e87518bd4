// Brings the window in line with the server's state: buttons, connection URL, tray texts, log.
#pragma once

#include "app/Presentation.h"
#include "app/linux/CoreLink.h"

class MainWindow;

// WM_APP_SERVER_STATUS: presents the state it announces, with the server's port, token and error text.
// Each notification carries its own state, so that a quick start logs "Starting…" before "Running"
// even when both are handled after the server reached Running.
void OnServerStateChanged(MainWindow& window, ServerState announced);
