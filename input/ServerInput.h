// The window's handlers of the server's input messages (WM_APP_INPUT_TEXT, _KEY and _POINTER) all have
// one shape, written here once: take an item from the server's queue and hand it to the input thread.
#pragma once

#include "input/InputExecutor.h"

#include <windows.h>

class CSimpleHttpServer;

// What each input message of the server does on the window thread: take one item from the server's queue
// as a job (take returns false when that queue is empty) and hand it to the input thread, behind all
// that came before. While the window closes the server or the input thread may be gone already; the
// message then does nothing. Returns 0, the message's result.
LRESULT EnqueueServerInput(HWND window, bool (*take)(HWND window, CSimpleHttpServer& server, InputJob& job));
