// What the input thread asks of the system: typing, key presses, pointer input and the clipboard. Each
// platform implements these once: SendInput and the Win32 clipboard in input/*Injection.cpp, XTest and
// the X11 CLIPBOARD selection in input/linux/. They are called on the input thread only, one call at a
// time, and never throw.
#pragma once

#include "app/Notify.h"
#include "server/InputItems.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Mouse buttons that the injected events left pressed, as bits.
enum HeldButton : std::uint8_t {
    HeldLeft = 1,
    HeldRight = 2,
    HeldMiddle = 4,
};

// Types one code unit of a text (UTF-16 on Windows, where a character outside the BMP goes out as its
// two surrogates; a whole code point where wchar_t is 32 bits).
void TypeUnit(wchar_t unit);
// Puts text on the clipboard, with owner as its owner where the system asks for one; false when the
// clipboard could not be written. A private text (a password) carries the marks that keep it out of
// clipboard history, cloud clipboard and clipboard managers, and is not handed to one at the end.
[[nodiscard]] bool SetClipboardText(NotifyTarget owner, const std::wstring& text, bool isPrivate = false);
// Presses Ctrl+V.
void PressPaste();

// Presses and releases the key that a Windows virtual-key code names.
void PressKey(std::uint16_t virtualKey);
// Presses the modifiers (KeyModifier bits, in the order Ctrl, Alt, Shift, Win), the key, and releases
// them in the reverse order, so that no modifier is left down.
void PressKeyWithModifiers(std::uint16_t virtualKey, std::uint8_t modifiers);

// Injects the events in their order, together: relative moves, button presses and wheel notches. held
// gains the buttons pressed down and loses those let up or clicked.
void InjectPointerEvents(const std::vector<PointerEvent>& events, std::uint8_t& held);
// Lets up the buttons in held (HeldButton bits).
void ReleaseButtons(std::uint8_t held);
// "left", "left and right": for the log.
[[nodiscard]] std::wstring HeldButtonNames(std::uint8_t held);

// The window a paste goes to (Windows: the foreground window; X11: the paste itself), as a number that
// only PasteTargetBusy reads; 0 where the system cannot tell. Asked right after the paste.
using PasteTarget = std::uintptr_t;
[[nodiscard]] PasteTarget CurrentPasteTarget();
// True while target has not come back to handling its input since the last paste, which it may not have
// read yet; finding out takes up to 100 ms. False once it has, and for a hung or vanished target or one
// the system cannot ask.
[[nodiscard]] bool PasteTargetBusy(PasteTarget target);
// The least time from a paste to the next clipboard write, in milliseconds, so that the target has
// read the first text before it is replaced: 100 where the system cannot tell when that happened
// (Windows), 0 where PasteTargetBusy tells it (X11, where the target asks this program for the text).
[[nodiscard]] std::uint32_t LeastPasteInterval();

// Readies the system's way of typing before each job, on the input thread and outside the executor's
// lock: where the desktop asks the user first (Wayland's RemoteDesktop portal), the question waits here,
// so that the window thread, which takes that lock for every new input and for Stop typing, is never held
// by it. Nothing to do elsewhere.
void PrepareInjection();

// Sleeps on the input thread for the short pause after a typed unit, with the system's plainest sleep:
// under Wine, a wait on a pthread's cancel event (what std::this_thread::sleep_for does with MinGW's
// threads) goes through Wine's server and stretched 5 ms to 7.6 ms.
void SleepInputThread(std::uint32_t milliseconds);

// Waits until finished is set and then joins worker, the input thread. The window thread calls it; on
// Windows the input thread may be writing the clipboard, which sends a message to its owner (this very
// thread), so messages sent to this thread are answered meanwhile.
void JoinInputThread(std::thread& worker, const std::atomic<bool>& finished);
