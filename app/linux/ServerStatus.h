// Brings the window in line with the server's state: buttons, connection URL, tray texts, log.
#pragma once

#include "app/Presentation.h"
#include "app/linux/CoreLink.h"

class MainWindow;

// WM_APP_SERVER_STATUS: reads the server's state now and presents it.
void OnServerStateChanged(MainWindow& window);
