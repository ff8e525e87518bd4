// The real core behind the window's link (CoreLink.h): the HTTP server, the input thread, the settings
// file next to the executable, the autostart entry and what the X session allows. The program's main
// owns one; the window reaches it only through the link that MakeCoreLink fills.
#pragma once

#include "app/linux/CoreLink.h"

#include <memory>
#include <string>

class CInputExecutor;
class CSimpleHttpServer;
class MainWindow;

struct VantoroCore {
    VantoroCore();
    ~VantoroCore();
    VantoroCore(const VantoroCore&) = delete;
    VantoroCore& operator=(const VantoroCore&) = delete;

    // Made when the window is (the link's attachWindow), as the Win32 window makes them in WM_CREATE:
    // from then on the server's and the input thread's notifications go to that window.
    MainWindow* window = nullptr;
    std::unique_ptr<CSimpleHttpServer> server;
    std::unique_ptr<CInputExecutor> executor;
    // Set by the link's endInput, the first step of shutdown.
    bool closing = false;
};

// The link over core; core must outlive every use of it.
[[nodiscard]] CoreLink MakeCoreLink(VantoroCore& core);

// Which way types on a Wayland session, or why typing cannot work (no X11 display, no XTest) or reaches
// only X11 windows, for the window and the log; "" on an X11 session where XTest types.
[[nodiscard]] std::wstring InputSessionNotice();
// True when that notice tells a problem rather than the way that types.
[[nodiscard]] bool InputSessionNoticeIsProblem();
