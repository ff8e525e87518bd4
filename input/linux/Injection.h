// Typing, key presses, pointer input and the clipboard on an X11 desktop: what the input thread asks of
// the system, done through the XTest extension. The functions keep the names and meanings of their
// Win32 twins in input/; they are called on the input thread only (one thread at a time), open the X
// connections they need themselves, and do nothing (SetClipboardText: return false) where there is no
// X11 display with XTest.
#pragma once

#include "input/Injection.h"

#include <cstdint>
#include <string>
#include <vector>

// True when input can be injected, through the way the session offers (input/linux/InputBackend.h): on a
// Wayland session a wlroots compositor's virtual keyboard and pointer, or the RemoteDesktop portal where
// the build has it; else XTest, when an X11 display answers with the XTest and XKEYBOARD extensions. why
// gets the text the program shows about it, or is emptied when there is nothing to say (XTest on X11):
// the way that types ("Typing through the Wayland virtual keyboard and pointer (wlroots)"), the reason
// when false ("No X11 display: typing is not possible"), and on a Wayland session where only XTest is
// left, which reaches only the X11 (XWayland) windows, "Wayland session: typing reaches only X11
// (XWayland) windows", each of the last two followed by why the Wayland ways were not taken.
[[nodiscard]] bool CanInjectInput(std::string& why);
// True when CanInjectInput's text tells a limit or a failure rather than the way that types.
[[nodiscard]] bool InputNoticeIsProblem();

// The RemoteDesktop portal's restore token (GNOME, KDE): given to the portal at the next start, where it
// keeps the user's answer (RemoteDesktop version 2 and later), so that the desktop does not ask again.
// Set from the settings before input is first injected; read back for saving them. Empty: none.
void SetPortalRestoreToken(const std::string& token);
[[nodiscard]] std::string PortalRestoreToken();

// The X11 meanings of input/Injection.h's functions:
// - TypeUnit types one character (wchar_t is a whole code point here). A character of the current
//   keyboard layout, plain or shifted, goes out by its own key (with Shift as needed, Caps Lock taken into
//   account); any other through a spare keycode that is given its keysym for the time being. Line feed
//   and carriage return press Return (a CR LF pair once), tab presses Tab; other control characters are
//   not typed.
// - SetClipboardText makes this program the owner of the CLIPBOARD selection with text (as UTF8_STRING,
//   STRING and TEXT), served from a thread of its own until another program takes the selection; true
//   once the X server confirms the ownership. The owner window is not needed. When the program ends,
//   a clipboard manager that runs (the CLIPBOARD_MANAGER selection) is asked to keep the last text.
// - PressKey presses the X11 key that a Windows virtual-key code names; codes without an X11 equivalent
//   (mouse buttons, IME and OEM-specific codes, unassigned ones) press nothing. With modifiers, Win is
//   Super, and a modifier that is the key itself is pressed once, as the key.
// - InjectPointerEvents sends relative moves, buttons (left 1, middle 2, right 3) and wheel notches as
//   presses of buttons 4 (up) and 5 (down), 6 (left) and 7 (right).
// - CurrentPasteTarget names the paste that just went out, and PasteTargetBusy is true until the program
//   that has the focus has asked for its text (a clipboard manager's copy does not count), at most a
//   second after the paste: the next text may replace the clipboard as soon as the first was read, and
//   LeastPasteInterval is 0.
