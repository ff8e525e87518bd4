// Pointer events from the phone's touchpad, injected as mouse input into whatever is under the cursor.
#pragma once

#include "server/InputItems.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// WM_APP_INPUT_POINTER: takes one request's events from the server's queue and hands them to the input
// thread, behind the texts, keys and pointer events that came before them. Returns 0.
LRESULT OnInputPointer(HWND window);

// Mouse buttons that the injected events left pressed, as bits.
enum HeldButton : std::uint8_t {
    HeldLeft = 1,
    HeldRight = 2,
    HeldMiddle = 4,
};

// Injects the events in their order, in one SendInput call: relative moves, button presses and wheel
// turns of WHEEL_DELTA per notch. held gains the buttons pressed down and loses those let up or clicked.
void InjectPointerEvents(const std::vector<PointerEvent>& events, std::uint8_t& held);
// Lets up the buttons in held (HeldButton bits).
void ReleaseButtons(std::uint8_t held);
// "left", "left and right": for the log.
[[nodiscard]] std::wstring HeldButtonNames(std::uint8_t held);
