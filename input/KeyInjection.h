// Presses a received virtual key once, by scan code, in the focused application, alone or with the
// modifiers of "mods" held around it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// WM_APP_INPUT_KEY: takes one key press from the server's queue and hands it to the input thread, behind
// the texts, keys and pointer events that came before it. Returns 0.
LRESULT OnInputKey(HWND window);

// Presses and releases one virtual key by scan code in one SendInput call.
void PressKey(std::uint16_t code);
// Presses the modifiers (KeyModifier bits, in the order Ctrl, Alt, Shift, Win), the key, and releases
// them in the reverse order, all in one SendInput call, so that no modifier is left down. Every key is
// pressed as the key it names, the Windows and application keys too.
void PressKeyWithModifiers(std::uint16_t code, std::uint8_t modifiers);

// Appends the key events that put the modifiers (KeyModifier bits) down, in the order Ctrl, Alt, Shift,
// Win, or up, in the reverse order: the left-hand keys, by scan code.
void AppendModifierKeys(std::vector<INPUT>& inputs, std::uint8_t modifiers, bool up);

// True for the keys that live on the extended part of the keyboard (navigation block, right Ctrl and
// Alt, keypad divide, Num Lock) and so need KEYEVENTF_EXTENDEDKEY.
[[nodiscard]] bool IsExtendedKey(std::uint16_t code) noexcept;
