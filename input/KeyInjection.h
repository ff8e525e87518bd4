// Presses a received virtual key once, by scan code, in the focused application, alone or with the
// modifiers of "mods" held around it.
#pragma once

#include "input/Injection.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

// WM_APP_INPUT_KEY: takes one key press from the server's queue and hands it to the input thread, behind
// the texts, keys and pointer events that came before it. Returns 0.
LRESULT OnInputKey(HWND window);

// PressKey (input/Injection.h) presses and releases one virtual key by scan code in one SendInput call;
// PressKeyWithModifiers sends the modifiers, the key and their releases in one SendInput call too. Every
// key is pressed as the key it names, the Windows and application keys too.

// One keyboard event for SendInput; its time and extra information are 0.
[[nodiscard]] INPUT KeyboardEvent(WORD virtualKey, WORD scan, DWORD flags) noexcept;

// Inserts the events with one SendInput call, so that nothing the user does meanwhile lands between them.
// Should the system take only a part (another program's input blocked ours halfway), the key-ups in
// release go out once more on their own: no modifier that went down is left down.
void SendLettingModifiersUp(std::span<INPUT> events, std::span<INPUT> release);

// Appends the key events that put the modifiers (KeyModifier bits) down, in the order Ctrl, Alt, Shift,
// Win, or up, in the reverse order: the left-hand keys, by scan code.
void AppendModifierKeys(std::vector<INPUT>& inputs, std::uint8_t modifiers, bool up);
