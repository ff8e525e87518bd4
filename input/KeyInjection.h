// Presses a received virtual key once, by scan code, in the focused application.
#pragma once

#include <windows.h>

#include <cstdint>

// WM_APP_INPUT_KEY: takes one key code from the server's queue and presses it. Returns 0.
LRESULT OnInputKey(HWND window);

// True for the keys that live on the extended part of the keyboard (navigation block, right Ctrl and
// Alt, keypad divide, Num Lock) and so need KEYEVENTF_EXTENDEDKEY.
[[nodiscard]] bool IsExtendedKey(std::uint16_t code) noexcept;
