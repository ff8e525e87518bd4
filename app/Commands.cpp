/*
 * Turns the main window's WM_COMMAND into action. OnCommand picks the handler by the low word of
 * wParam, so a menu item, a button and a command the program sends to itself take the same path.
 * Nothing is kept here: the handlers read the child controls and the objects stored as window
 * properties. Closing and stopping are handed on, to WM_CLOSE and StopTyping.
 */
#include "app/Commands.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/Typing.h"
#include "server/SimpleHttpServer.h"
#include "settings/VantoroConfig.h"
#include "ui/ColorTheme.h"

#include <string>

namespace {

CSimpleHttpServer* ServerOf(HWND window)
{
    return static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
}

void ToggleAlwaysOnTop(HWND window)
{
    HWND pin = GetDlgItem(window, IDC_ALWAYS_ON_TOP);
    // The pin's state is the 0 or 1 in the button's own user data, which SaveWindowState reads at
    // shutdown.
    const LONG_PTR on = GetWindowLongPtrW(pin, GWLP_USERDATA) == 0 ? 1 : 0;
    SetWindowLongPtrW(pin, GWLP_USERDATA, on);
    SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    InvalidateRect(pin, nullptr, TRUE);
}

void StartServer(HWND window)
{
    // An empty or unreadable box gives 0 as well, so the one test below covers it.
    const UINT port = GetDlgItemInt(window, IDC_PORT_EDIT, nullptr, FALSE);
    if (port == 0 || port > 65535) {
        MessageBoxW(window, L"Enter a port number from 1 to 65535", L"Vantoro", MB_ICONWARNING);
        return;
    }
    wchar_t buffer[260] = {};
    const UINT length = GetDlgItemTextW(window, IDC_WEB_ROOT_EDIT, buffer, 260);
    std::wstring webRoot = length == 0 ? std::wstring(L"./web") : std::wstring(buffer, length);
    // No control shows plain_requests: it comes from the settings file as loaded, and stays off without one.
    ServerOptions options;
    if (const auto* config = static_cast<const CVantoroConfig*>(GetPropW(window, kConfigProperty))) {
        options.plainRequests = config->plain_requests;
    }
    if (auto* server = ServerOf(window)) {
        // Refused while a server is active; every visible effect arrives as WM_APP_SERVER_STATUS.
        (void)server->Start(window, static_cast<int>(port), webRoot, options);
    }
}

} // namespace

LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDC_ALWAYS_ON_TOP:
        ToggleAlwaysOnTop(window);
        return 0;
    case IDC_DARK_MODE:
        ApplyTheme(window);
        return 0;
    case IDM_QUIT:
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case IDM_START_SERVER:
        StartServer(window);
        return 0;
    case IDM_STOP_SERVER:
        StopTyping(window, true);
        return 0;
    case IDM_STOP_TYPING:
        StopTyping(window, false);
        return 0;
    case IDM_ABOUT:
        MessageBoxW(window, L"Vantoro\nMade by the Vantoro Project", L"About Vantoro", MB_ICONINFORMATION);
        return 0;
    case IDM_OPEN:
        // Minimising also hides the window (WM_SIZE in the main window), so SW_RESTORE has to undo
        // both.
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
