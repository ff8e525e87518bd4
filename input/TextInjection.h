// Texts received from the phone: handed to the input thread in order, typed there by Unicode
// keystrokes or pasted through the clipboard with Ctrl+V.
#pragma once

#include "input/Injection.h"

#include <windows.h>

#include <string>

// WM_APP_INPUT_TEXT: takes one text from the server's queue, reads the transmission mode now and hands
// the text to the input thread. The log line follows when the text has been typed. Returns 0.
LRESULT OnInputText(HWND window);

// The Win32 injection of input/Injection.h: TypeUnit sends one UTF-16 code unit as a Unicode key press
// (down and up in one SendInput call), SetClipboardText writes CF_UNICODETEXT with owner as the
// clipboard's owner (a private text with the registered formats "ExcludeClipboardContentFromMonitorProcessing",
// "CanIncludeInClipboardHistory" = 0 and "CanUploadToCloudClipboard" = 0), PressPaste sends Ctrl+V in one
// SendInput call and lets Ctrl up once more should the call insert only a part.
