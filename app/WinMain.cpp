/*
 * Runs the Win32 program for one copy per logon session: it makes the window, pumps its messages
 * until the quit message and returns that message's exit code.
 */
#include "app/MainWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // One copy per logon session; a second one only brings the first one's window forward.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Vantoro");
    // Read straight after CreateMutexW, since a later API call may overwrite the last error.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        SetForegroundWindow(FindWindowW(kMainWindowClass, nullptr));
        if (mutex != nullptr) {
            CloseHandle(mutex);
        }
        return 0;
    }

    HWND window = CreateMainWindow(instance);
    if (window == nullptr) {
        return 0;
    }
    FinishStartup(window, showCommand);

    MSG message{};
    // Stops at 0 (WM_QUIT) and also at -1 (an error).
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
    return static_cast<int>(message.wParam);
}
