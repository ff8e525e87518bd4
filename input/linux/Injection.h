// Typing, key presses, pointer input and the clipboard on an X11 desktop: what the input thread asks of
// the system, done through the XTest extension. The functions keep the names and meanings of their
// Win32 twins in input/; they are called on the input thread only (one thread at a time), open the X
// connections they need themselves, and do nothing (SetClipboardText: return false) where there is no
// X11 display with XTest.
#pragma once

#include "server/InputItems.h"

#include <cstdint>
#include <string>
#include <vector>

// Mouse buttons that the injected events left pressed, as bits (the same values as on Windows).
enum HeldButton : std::uint8_t {
    HeldLeft = 1,
    HeldRight = 2,
    HeldMiddle = 4,
};

// True when input can be injected: an X11 display answers and has the XTest and XKEYBOARD extensions.
// why gets the text the program shows about it, or is emptied when there is nothing to say: the reason
// when false ("No X11 display: typing is not possible"), and on a Wayland session, where XTest reaches
// only the X11 (XWayland) windows, "Wayland session: typing reaches only X11 (XWayland) windows".
[[nodiscard]] bool CanInjectInput(std::string& why);

// Types one character (wchar_t is a whole code point here). A character of the current keyboard layout,
// plain or shifted, goes out by its own key (with Shift as needed, Caps Lock taken into account); any
// other through a spare keycode that is given its keysym for the time being. Line feed and carriage
// return press Return (a CR LF pair once), tab presses Tab; other control characters are not typed.
void TypeUnit(wchar_t unit);
// Makes this program the owner of the CLIPBOARD selection with text (as UTF8_STRING, STRING and TEXT),
// served from a thread of its own until another program takes the selection; true once the X server
// confirms the ownership.
[[nodiscard]] bool SetClipboardText(const std::wstring& text);
// Presses Ctrl+V.
void PressPaste();

// Presses and releases the X11 key that a Windows virtual-key code names. Codes without an X11
// equivalent (mouse buttons, IME and OEM-specific codes, unassigned ones) press nothing.
void PressKey(std::uint16_t virtualKey);
// Presses the modifiers (KeyModifier bits: Ctrl, Alt, Shift, Win as Super, in that order), the key, and
// releases them in the reverse order. A modifier that is the key itself is pressed once, as the key.
void PressKeyWithModifiers(std::uint16_t virtualKey, std::uint8_t modifiers);

// Injects the events in their order and sends them together: relative moves, buttons (left 1, middle 2,
// right 3) and wheel notches as presses of buttons 4 (up) and 5 (down), 6 (left) and 7 (right). held
// gains the buttons pressed down and loses those let up or clicked.
void InjectPointerEvents(const std::vector<PointerEvent>& events, std::uint8_t& held);
// Lets up the buttons in held (HeldButton bits).
void ReleaseButtons(std::uint8_t held);
