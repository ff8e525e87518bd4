// The window's side of the input thread: the log line of each finished text, the typing progress in the
// Server card and the tooltip, and "Stop typing".
#pragma once

#include <string>

class MainWindow;

// WM_APP_INPUT_DONE: logs one finished job ("Send : … (SendInput)" for a text, and a mouse button let up
// after a while without pointer events).
void OnInputDone(MainWindow& window);
// WM_APP_TYPING_PROGRESS: shows "Typing 1,200 / 8,000" while texts are typed, nothing after.
void OnTypingProgress(MainWindow& window);

// Drops the text being typed, every queued text, key and pointer event, and those the server still holds
// for the window, at once, and lets up a mouse button held by a drag; with stopServerToo the server is
// then stopped (STOP) before its queues are emptied, so nothing that arrives meanwhile is typed either.
// Logs one line of what was dropped; for STOP only when something was.
void StopTyping(MainWindow& window, bool stopServerToo);

// Drops the pointer events still queued (a queued "down" must not press again once no page can send
// its release) and lets up a mouse button that the phone's drag holds down, and logs it.
void EndPointerInput(MainWindow& window, const wchar_t* reason);

// The tooltip for a server state's text, with the typing progress as one more line while typing.
[[nodiscard]] std::wstring WithTypingProgress(const std::wstring& tip);
