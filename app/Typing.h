// The window's side of the input thread: the log line of each finished text, the typing progress in the
// Server card and the tooltip, and "Stop typing".
#pragma once

#include <windows.h>

#include <string>

// WM_APP_INPUT_DONE: logs one finished job ("Send : … (SendInput)" for a text, and a mouse button let up
// after a while without pointer events). Returns 0.
LRESULT OnInputDone(HWND window);
// WM_APP_TYPING_PROGRESS: shows "Typing 1,200 / 8,000" while texts are typed, nothing after. Returns 0.
LRESULT OnTypingProgress(HWND window);

// Drops the text being typed and every queued text, key and pointer event, and lets up a mouse button
// held by a drag, at once; with stopServerToo the server is then stopped (STOP) before the items it still
// holds for the window are dropped too, so nothing that arrives meanwhile is typed either. Logs one line
// of what was dropped (for STOP only when something was) and one of the button let up.
void StopTyping(HWND window, bool stopServerToo);

// Ends the phone's drag: drops the pointer events still queued, in the input thread and in the server,
// and lets up a mouse button that the drag holds down, logging it with the reason. Texts and keys go on.
void EndPointerInput(HWND window, const wchar_t* reason);

// The tooltip for a server state's text, with the typing progress as one more line while typing.
[[nodiscard]] std::wstring WithTypingProgress(const std::wstring& tip);
