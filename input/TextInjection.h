// Texts received from the phone: handed to the input thread in order, typed there by Unicode
// keystrokes or pasted through the clipboard with Ctrl+V.
#pragma once

#include <windows.h>

#include <string>

// WM_APP_INPUT_TEXT: takes one text from the server's queue, reads the transmission mode now and hands
// the text to the input thread. The log line follows when the text has been typed. Returns 0.
LRESULT OnInputText(HWND window);

// Types one UTF-16 code unit as a Unicode key press (down and up in one SendInput call).
void TypeUnit(wchar_t unit);
// Puts text on the clipboard as CF_UNICODETEXT with owner as the clipboard's owner; false when the
// clipboard could not be written.
bool SetClipboardText(HWND owner, const std::wstring& text);
// Presses Ctrl+V in one SendInput call; lets Ctrl up once more should the call insert only a part.
void PressPaste();
