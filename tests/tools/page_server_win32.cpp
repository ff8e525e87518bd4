// The Windows half of the page tests' server tool: wide arguments, Winsock, and a message-only window
// whose messages go to the tool's handler.
#include "tests/tools/PageServerPlatform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

void (*g_handler)(unsigned) = nullptr;

LRESULT CALLBACK ToolWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_handler != nullptr && message >= WM_APP && message <= 0xBFFF) {
        g_handler(message);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool ReadToolArguments(int /*argc*/, char** /*argv*/, std::wstring& webRoot, int& port)
{
    // The web root as the wide command line has it: the narrow argv would lose what the code page lacks.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) {
        return false;
    }
    webRoot = argv[1];
    port = argc > 2 ? _wtoi(argv[2]) : 0;
    LocalFree(argv);
    // Line ends stay "\n" whatever the C runtime would make of them.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    WSADATA wsa{};
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

int PickFreePort()
{
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    closesocket(probe);
    return port;
}

NotifyTarget CreateToolTarget(void (*handler)(unsigned message))
{
    g_handler = handler;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ToolWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VantoroPageServer";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

void RunToolLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void EndToolLoop()
{
    PostQuitMessage(0);
}

void DestroyToolTarget(NotifyTarget target)
{
    g_handler = nullptr;
    DestroyWindow(target);
    WSACleanup();
}
