// Types a received text into the focused application, by Unicode keystrokes or by clipboard + Ctrl+V.
#pragma once

#include <windows.h>

// WM_APP_INPUT_TEXT: takes one text from the server's queue, types or pastes it, logs it. Returns 0.
LRESULT OnInputText(HWND window);
