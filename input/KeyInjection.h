// Presses a received virtual key once, by scan code, in the focused application, alone or with the
// modifiers of "mods" held around it.
#pragma once

#include "input/Injection.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// WM_APP_INPUT_KEY: takes one key press from the server's queue and hands it to the input thread, behind
// the texts, keys and pointer events that came before it. Returns 0.
LRESULT OnInputKey(HWND window);

// PressKey (input/Injection.h) presses and releases one virtual key by scan code in one SendInput call;
// PressKeyWithModifiers sends the modifiers, the key and their releases in one SendInput call too. Every
// key is pressed as the key it names, the Windows and application keys too.

// Appends the key events that put the modifiers (KeyModifier bits) down, in the order Ctrl, Alt, Shift,
// Win, or up, in the reverse order: the left-hand keys, by scan code.
void AppendModifierKeys(std::vector<INPUT>& inputs, std::uint8_t modifiers, bool up);

// True for the keys that live on the extended part of the keyboard (navigation block, right Ctrl and
// Alt, keypad divide, Num Lock) and so need KEYEVENTF_EXTENDEDKEY.
[[nodiscard]] bool IsExtendedKey(std::uint16_t code) noexcept;
