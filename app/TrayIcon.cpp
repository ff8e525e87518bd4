#include "app/TrayIcon.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "server/SimpleHttpServer.h"

#include <cwchar>

// The shell expects the full current structure.
static_assert(sizeof(NOTIFYICONDATAW) == 976);

namespace {

// Copies text into a fixed field, cut to the field's size less the terminator.
template <size_t N> void CopyCut(wchar_t (&field)[N], const std::wstring& text)
{
    wcsncpy(field, text.c_str(), N - 1);
    field[N - 1] = L'\0';
}

void ShowContextMenu(HWND window)
{
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server == nullptr) {
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    const ServerState state = server->GetState();
    const auto* tray = static_cast<const CTrayIcon*>(GetPropW(window, kTrayProperty));
    if (tray == nullptr) {
        return;
    }
    // The menu runs its own message loop: a message sent meanwhile (WM_ENDSESSION when Windows logs
    // off) can shut the window down and free the server and the tray record. Nothing of either is
    // read once the menu has opened.
    const HWND owner = tray->ownerWindow;
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_TRAY_MENU));
    if (menu == nullptr) {
        return;
    }
    if (HMENU popup = GetSubMenu(menu, 0)) {
        const UINT greyed = state == ServerState::Running ? IDM_START_SERVER : IDM_STOP_SERVER;
        EnableMenuItem(popup, greyed, MF_BYCOMMAND | MF_GRAYED);
        if (g_typingStatus.empty()) {
            EnableMenuItem(popup, IDM_STOP_TYPING, MF_BYCOMMAND | MF_GRAYED);
        }
        // Without this the menu would not close when the user clicks elsewhere.
        SetForegroundWindow(owner);
        TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, owner, nullptr);
    }
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

} // namespace

void AddTrayIcon(HWND window)
{
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    if (tray == nullptr) {
        return;
    }
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    tray->icon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    tray->ownerWindow = window;

    NOTIFYICONDATAW& nid = tray->nid;
    nid = NOTIFYICONDATAW{};
    nid.cbSize = sizeof(NOTIFYICONDATAW);
    nid.hWnd = window;
    nid.uID = 1;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    nid.uCallbackMessage = WM_APP_TRAY_NOTIFY;
    nid.hIcon = tray->icon;
    CopyCut(nid.szTip, L"Vantoro");
    if (!Shell_NotifyIconW(NIM_ADD, &nid)) {
        return;
    }
    nid.uVersion = NOTIFYICON_VERSION_4;
    if (Shell_NotifyIconW(NIM_SETVERSION, &nid)) {
        tray->added = true;
    } else {
        (void)Shell_NotifyIconW(NIM_DELETE, &nid);
    }
}

void SetTip(CTrayIcon& tray, const std::wstring& text)
{
    tray.nid.uFlags = NIF_TIP | NIF_SHOWTIP;
    CopyCut(tray.nid.szTip, text);
    // Refused by the shell when the icon was never added; nothing to do about it then.
    (void)Shell_NotifyIconW(NIM_MODIFY, &tray.nid);
}

bool ShowBalloon(CTrayIcon& tray, const std::wstring& title, const std::wstring& text, DWORD iconFlags)
{
    if (!tray.added) {
        return false;
    }
    NOTIFYICONDATAW balloon{};
    balloon.cbSize = sizeof(NOTIFYICONDATAW);
    balloon.hWnd = tray.nid.hWnd;
    balloon.uID = tray.nid.uID;
    balloon.uFlags = NIF_INFO;
    CopyCut(balloon.szInfoTitle, title);
    CopyCut(balloon.szInfo, text);
    balloon.dwInfoFlags = iconFlags;
    return Shell_NotifyIconW(NIM_MODIFY, &balloon) != FALSE;
}

void RemoveTrayIcon(CTrayIcon& tray)
{
    if (tray.added) {
        (void)Shell_NotifyIconW(NIM_DELETE, &tray.nid);
        tray.added = false;
    }
}

LRESULT OnTrayNotify(HWND window, LPARAM lParam)
{
    switch (LOWORD(lParam)) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONUP:
        ShowContextMenu(window);
        break;
    case WM_LBUTTONDBLCLK:
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        break;
    default:
        break;
    }
    return 0;
}
