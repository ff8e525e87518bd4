// The commands of the tray menu, the START, STOP and pin buttons and the dark-mode switch.
#pragma once

class MainWindow;

// Carries out one command ID of app/AppIds.h (WM_COMMAND on Win32); false for an ID that is not a command.
bool OnCommand(MainWindow& window, int id);

// The port box read as GetDlgItemInt reads it on Win32: its digits as a number, 0 when it is empty or
// missing.
[[nodiscard]] unsigned ReadPortBox(const MainWindow& window);
