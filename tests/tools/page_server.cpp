// Serves a web root with the real CSimpleHttpServer for the phone page's browser tests, and prints every
// text, key and pointer request the server hands to the window, in the order the window receives them.
//
// Usage: page_server <web root folder> [port]       (port 0 or none: a free one)
// Standard input, one command a line: "stop" stops the server; "start" starts it again on the same port
// (with a new token); "quit", or the end of input, stops it and exits.
// Standard output, one JSON object a line, flushed at once (strings are the raw UTF-8 bytes, escaped):
//   {"state":"Running","url":"http://127.0.0.1:<port>/?token=<token>"}   {"state":"Stopped"}
//   {"state":"Error","error":"..."}   {"text":"..."}   {"key":13}   {"key":90,"mods":"ctrl"}
//   {"key":8,"repeat":3}   {"pointer":["move:3,-4","button:left,click"]}   {"log":"..."}
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppIds.h"
#include "server/SimpleHttpServer.h"

namespace {

constexpr UINT WM_TOOL_COMMAND = WM_APP + 50; // wParam: one of the commands below
enum ToolCommand : WPARAM { CommandStop = 1, CommandStart = 2, CommandQuit = 3 };

struct Tool {
    CSimpleHttpServer server;
    std::wstring webRoot;
    int port = 0;
    int shownState = -1;
};

std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c); // UTF-8 passes through unchanged
            }
        }
    }
    return out + "\"";
}

void PrintLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* StateName(ServerState state)
{
    switch (state) {
    case ServerState::Stopped:
        return "Stopped";
    case ServerState::Starting:
        return "Starting";
    case ServerState::Running:
        return "Running";
    case ServerState::Stopping:
        return "Stopping";
    case ServerState::Error:
        return "Error";
    }
    return "Unknown";
}

void ShowState(Tool& tool)
{
    const ServerState state = tool.server.GetState();
    if (static_cast<int>(state) == tool.shownState)
        return;
    tool.shownState = static_cast<int>(state);
    std::string line = std::string("{\"state\":\"") + StateName(state) + "\"";
    if (state == ServerState::Running) {
        line += ",\"url\":" + JsonString("http://127.0.0.1:" + std::to_string(tool.server.GetPort()) +
                                         "/?token=" + tool.server.GetToken());
    } else if (state == ServerState::Error) {
        line += ",\"error\":" + JsonString(tool.server.GetLastErrorText());
    }
    PrintLine(line + "}");
}

void StartServer(Tool& tool, HWND window)
{
    if (!tool.server.Start(window, tool.port, tool.webRoot)) {
        tool.shownState = static_cast<int>(ServerState::Error);
        PrintLine("{\"state\":\"Error\",\"error\":" +
                  JsonString("Start failed: " + tool.server.GetLastErrorText()) + "}");
    }
}

LRESULT CALLBACK ToolWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* tool = reinterpret_cast<Tool*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tool == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_APP_SERVER_STATUS:
        ShowState(*tool);
        return 0;
    case WM_APP_INPUT_TEXT: {
        std::string text;
        if (tool->server.PopText(text))
            PrintLine("{\"text\":" + JsonString(text) + "}");
        return 0;
    }
    case WM_APP_INPUT_KEY: {
        KeyPress key;
        if (tool->server.PopKey(key)) {
            std::string line = "{\"key\":" + std::to_string(key.virtualKey);
            if (key.modifiers != 0)
                line += ",\"mods\":" + JsonString(ModifierNames(key.modifiers));
            if (key.repeat != 1)
                line += ",\"repeat\":" + std::to_string(key.repeat);
            PrintLine(line + "}");
        }
        return 0;
    }
    case WM_APP_INPUT_POINTER: {
        std::vector<PointerEvent> events;
        if (tool->server.PopPointer(events)) {
            std::string line = "{\"pointer\":[";
            for (std::size_t i = 0; i < events.size(); ++i) {
                if (i > 0)
                    line += ',';
                line += JsonString(PointerEventText(events[i]));
            }
            PrintLine(line + "]}");
        }
        return 0;
    }
    case WM_APP_SERVER_LOG: {
        std::string line;
        if (tool->server.PopLog(line))
            PrintLine("{\"log\":" + JsonString(line) + "}");
        return 0;
    }
    case WM_TOOL_COMMAND:
        if (wParam == CommandStop || wParam == CommandQuit) {
            tool->server.Stop();
            ShowState(*tool);
        }
        if (wParam == CommandStart)
            StartServer(*tool, window);
        if (wParam == CommandQuit)
            PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A port no socket holds right now: the system picks one for a loopback socket, which is then closed.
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

} // namespace

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) {
        std::fputs("usage: page_server <web root folder> [port]\n", stderr);
        return 2;
    }
    // Line ends stay "\n" whatever the C runtime would make of them.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;

    Tool tool;
    tool.webRoot = argv[1];
    tool.port = argc > 2 ? _wtoi(argv[2]) : 0;
    LocalFree(argv);
    if (tool.port == 0)
        tool.port = PickFreePort();

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ToolWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VantoroPageServer";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    if (window == nullptr)
        return 1;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&tool));

    // Start and Stop belong to the window thread, so the reader only turns lines into messages.
    std::thread reader([window] {
        std::string line;
        while (std::getline(std::cin, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (line == "stop")
                PostMessageW(window, WM_TOOL_COMMAND, CommandStop, 0);
            else if (line == "start")
                PostMessageW(window, WM_TOOL_COMMAND, CommandStart, 0);
            else if (line == "quit")
                break;
        }
        PostMessageW(window, WM_TOOL_COMMAND, CommandQuit, 0);
    });

    StartServer(tool, window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    reader.join();
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    WSACleanup();
    return 0;
}
