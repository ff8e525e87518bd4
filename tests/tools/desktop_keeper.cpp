// Keeps Wine's desktop process alive between test processes. When the last program with a window
// ends, Wine's explorer shuts its desktop down, and the next program to open a window then waits about
// ten seconds for a new one; with this hidden window around, every test process starts at once.
#include <windows.h>

int main()
{
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"desktop keeper", WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
