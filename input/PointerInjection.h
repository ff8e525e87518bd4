// Pointer events from the phone's touchpad, injected as mouse input into whatever is under the cursor.
#pragma once

#include "input/Injection.h"
#include "server/InputItems.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// WM_APP_INPUT_POINTER: takes one request's events from the server's queue and hands them to the input
// thread, behind the texts, keys and pointer events that came before them. Returns 0.
LRESULT OnInputPointer(HWND window);

// InjectPointerEvents (input/Injection.h) sends the events in one SendInput call: relative moves, button
// presses and wheel turns of WHEEL_DELTA per notch.
