// Asks a running Vantoro to close as if its close button had been pressed, so it saves its settings.
// Used by scripts/run.sh when the user ends the run with Ctrl+C. Exit code 0 when a window was told.
#include <windows.h>

int main()
{
    HWND window = FindWindowW(L"Vantoro", nullptr);
    if (window == nullptr) {
        return 1;
    }
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
