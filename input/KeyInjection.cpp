#include "input/KeyInjection.h"

#include "app/AppGlobals.h"
#include "input/InputExecutor.h"
#include "server/SimpleHttpServer.h"

bool IsExtendedKey(std::uint16_t code) noexcept
{
    switch (code) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_RCONTROL:
    case VK_RMENU:
        return true;
    default:
        return false;
    }
}

void PressKey(std::uint16_t code)
{
    const auto scan = static_cast<WORD>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC) & 0xFFFF);
    DWORD flags = KEYEVENTF_SCANCODE;
    if (IsExtendedKey(code)) {
        flags |= KEYEVENTF_EXTENDEDKEY;
    }
    INPUT events[2] = {};
    for (INPUT& event : events) {
        event.type = INPUT_KEYBOARD;
        // Windows ignores wVk when KEYEVENTF_SCANCODE is set; Wine drops scan-code events without it.
        event.ki.wVk = code;
        event.ki.wScan = scan;
        event.ki.dwFlags = flags;
    }
    events[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    (void)SendInput(2, events, sizeof(INPUT));
}

LRESULT OnInputKey(HWND window)
{
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server == nullptr) {
        return 0;
    }
    std::uint16_t code = 0;
    if (!server->PopKey(code)) {
        return 0;
    }
    if (auto* executor = static_cast<CInputExecutor*>(GetPropW(window, kExecutorProperty))) {
        InputJob job;
        job.kind = InputJobKind::Key;
        job.virtualKey = code;
        executor->Enqueue(std::move(job));
    }
    return 0;
}
