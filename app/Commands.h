// WM_COMMAND of the main window: menu items, START/STOP, the pin and the dark-mode switch.
#pragma once

#include <windows.h>

LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
