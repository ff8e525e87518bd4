// Serves a web root with the real CSimpleHttpServer for the phone page's browser tests, and prints every
// text, key and pointer request the server hands to the window, in the order the window receives them.
//
// Usage: page_server <web root folder> [port]       (port 0 or none: a free one)
// Standard input, one command a line: "stop" stops the server; "start" starts it again on the same port
// (with a new token); "quit", or the end of input, stops it and exits.
// Standard output, one JSON object a line, flushed at once (strings are the raw UTF-8 bytes, escaped):
//   {"state":"Running","url":"http://127.0.0.1:<port>/?token=<token>#k=<key>"}   {"state":"Stopped"}
//   (the url is the QR code's own address: the key rides in the fragment, which a browser never sends)
//   {"state":"Error","error":"..."}   {"text":"..."}   {"key":13}   {"key":90,"mods":"ctrl"}
//   {"key":8,"repeat":3}   {"pointer":["move:3,-4","button:left,click"]}   {"log":"..."}
#include "app/AppIds.h"
#include "server/SimpleHttpServer.h"
#include "tests/tools/PageServerPlatform.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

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
                                         "/?token=" + tool.server.GetToken() + "#k=" + tool.server.GetKeyText());
    } else if (state == ServerState::Error) {
        line += ",\"error\":" + JsonString(tool.server.GetLastErrorText());
    }
    PrintLine(line + "}");
}

void StartServer(Tool& tool, NotifyTarget window)
{
    // With the default settings: the page seals every request, and plain ones are refused.
    if (!tool.server.Start(window, tool.port, tool.webRoot, ServerOptions{})) {
        tool.shownState = static_cast<int>(ServerState::Error);
        PrintLine("{\"state\":\"Error\",\"error\":" +
                  JsonString("Start failed: " + tool.server.GetLastErrorText()) + "}");
    }
}

Tool* g_tool = nullptr;
NotifyTarget g_target = nullptr;

void HandleToolMessage(unsigned message)
{
    Tool* tool = g_tool;
    if (tool == nullptr)
        return;
    switch (message) {
    case WM_APP_SERVER_STATUS:
        ShowState(*tool);
        return;
    case WM_APP_INPUT_TEXT: {
        std::string text;
        if (tool->server.PopText(text))
            PrintLine("{\"text\":" + JsonString(text) + "}");
        return;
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
        return;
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
        return;
    }
    case WM_APP_SERVER_LOG: {
        std::string line;
        if (tool->server.PopLog(line))
            PrintLine("{\"log\":" + JsonString(line) + "}");
        return;
    }
    case kToolStop:
    case kToolQuit:
        tool->server.Stop();
        ShowState(*tool);
        if (message == kToolQuit)
            EndToolLoop();
        return;
    case kToolStart:
        StartServer(*tool, g_target);
        return;
    default:
        return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Tool tool;
    if (!ReadToolArguments(argc, argv, tool.webRoot, tool.port)) {
        std::fputs("usage: page_server <web root folder> [port]\n", stderr);
        return 2;
    }
    if (tool.port == 0)
        tool.port = PickFreePort();

    g_tool = &tool;
    g_target = CreateToolTarget(HandleToolMessage);
    if (g_target == nullptr)
        return 1;
    const NotifyTarget window = g_target;

    // Start and Stop belong to the loop's thread, so the reader only turns lines into messages.
    std::thread reader([window] {
        std::string line;
        while (std::getline(std::cin, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (line == "stop")
                PostNotification(window, kToolStop);
            else if (line == "start")
                PostNotification(window, kToolStart);
            else if (line == "quit")
                break;
        }
        PostNotification(window, kToolQuit);
    });

    StartServer(tool, window);
    RunToolLoop();
    reader.join();
    g_tool = nullptr;
    DestroyToolTarget(window);
    return 0;
}
