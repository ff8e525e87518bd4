// The Linux program's entry: one copy per session, the main window, the event loop.
#pragma once

#include "app/linux/CoreLink.h"

// Runs Vantoro with the core behind core; returns the process's exit code (0). A second copy only asks
// the first one to bring its window forward and returns 0 without a window or tray icon. Where no window
// can open (no display, an X11 display that does not answer, a Wayland session without XWayland and
// without Qt's Wayland plugin or whose compositor does not answer) it prints one line saying so on stderr and
// returns 1.
int VantoroMain(int argc, char** argv, const CoreLink& core);
