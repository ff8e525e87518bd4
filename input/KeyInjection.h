// Presses a received virtual key once, by scan code, in the focused application.
#pragma once

#include <windows.h>

#include <cstdint>

// WM_APP_INPUT_KEY: takes one key code from the server's queue and hands it to the input thread, behind
// the texts and keys that came before it. Returns 0.
LRESULT OnInputKey(HWND window);

// Presses and releases one virtual key by scan code in one SendInput call.
void PressKey(std::uint16_t code);

// True for the keys that live on the extended part of the keyboard (navigation block, right Ctrl and
// Alt, keypad divide, Num Lock) and so need KEYEVENTF_EXTENDEDKEY.
[[nodiscard]] bool IsExtendedKey(std::uint16_t code) noexcept;
