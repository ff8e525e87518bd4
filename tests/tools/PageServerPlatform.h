// The platform half of the page tests' server tool (tests/tools/page_server.cpp): its arguments, a free
// port, and the loop that delivers the server's notifications and the tool's commands on the main thread.
// Windows: tests/tools/page_server_win32.cpp (a message-only window); Linux:
// tests/tools/linux/page_server_linux.cpp (a queue the tool's own PostNotification fills).
#pragma once

#include "app/Notify.h"

#include <string>

// The tool's commands, posted to the loop like the server's notifications (WM_APP + 50 and on).
inline constexpr unsigned kToolStop = 0x8000 + 50;
inline constexpr unsigned kToolStart = 0x8000 + 51;
inline constexpr unsigned kToolQuit = 0x8000 + 52;

// The web root folder (the first argument) and the port (the second, or 0); false without a web root.
bool ReadToolArguments(int argc, char** argv, std::wstring& webRoot, int& port);
// A port no socket holds right now: the system picks one for a loopback socket, which is then closed.
int PickFreePort();
// The target the server and the reader post to; every message posted to it is handed to handler on the
// thread that runs RunToolLoop. Null when it cannot be made.
NotifyTarget CreateToolTarget(void (*handler)(unsigned message));
// Delivers messages until EndToolLoop is called from a handler.
void RunToolLoop();
void EndToolLoop();
void DestroyToolTarget(NotifyTarget target);
