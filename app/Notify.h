// How the core's threads (the server's workers, the listening thread, the input thread) tell the window
// that something changed: one posted message, one of the WM_APP_ values of app/AppIds.h. The window then
// reads the news from the object that posted it, one item per message.
//
// Windows: the target is the main window's handle and the post is PostMessageW (app/Notify.cpp).
// Linux: the target is the Qt main window and the post is PostAppMessage (app/linux/Notify.cpp); the
// core never looks inside it. Native tests of the core link a recording post of their own instead.
#pragma once

#ifdef _WIN32
#include <windows.h>
using NotifyTarget = HWND;
#else
class MainWindow;
using NotifyTarget = MainWindow*;
#endif

// Posts message to target from any thread and returns at once. A null target posts nothing. A post
// that is lost (the window's queue is full or gone) only delays its item until the next message.
// value travels with the message (the state a WM_APP_SERVER_STATUS announces; 0 for the others).
void PostNotification(NotifyTarget target, unsigned message, int value = 0);
