#include "app/ServerStatus.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LogList.h"
#include "app/TextConvert.h"
#include "app/TrayIcon.h"
#include "app/Typing.h"
#include "server/SimpleHttpServer.h"

#include <ws2tcpip.h>

namespace {

constexpr RECT kServerCardStatusArea{19, 115, 230, 296};
constexpr RECT kQrCardArea{526, 96, 764, 296};

struct Presentation {
    std::wstring logLine;
    std::wstring tip;
    std::wstring balloonTitle; // empty: no balloon
    std::wstring balloonText;
    DWORD balloonIcon = NIIF_NONE;
};

void EnableButtons(HWND window, bool start, bool stop)
{
    EnableWindow(GetDlgItem(window, IDM_START_SERVER), start);
    EnableWindow(GetDlgItem(window, IDM_STOP_SERVER), stop);
}

Presentation Present(HWND window, CSimpleHttpServer& server)
{
    Presentation shown;
    switch (server.GetState()) {
    case ServerState::Stopped:
        EnableButtons(window, true, false);
        shown.logLine = L"HTTP Server Stopped";
        shown.tip = L"Vantoro\nStopped";
        shown.balloonTitle = L"Server Stopped.";
        shown.balloonText = L"The HTTP server has stopped.";
        g_serverAddress.clear();
        break;
    case ServerState::Starting:
        shown.logLine = L"Starting HTTP Server ... (PORT " + std::to_wstring(server.GetPort()) + L")";
        shown.tip = L"Vantoro\nStarting ...";
        break;
    case ServerState::Running: {
        EnableButtons(window, false, true);
        const std::string address = GetLanIPv4Address();
        const std::string port = std::to_string(server.GetPort());
        g_connectionUrl = "http://" + address + ":" + port + "/?token=" + server.GetToken();
        g_serverAddress = Utf8ToWide(address) + L":" + Utf8ToWide(port);
        shown.logLine = L"HTTP Server Running";
        shown.tip = L"Vantoro\nRunning\n" + g_serverAddress;
        shown.balloonTitle = L"Server Started.";
        shown.balloonText = g_serverAddress;
        break;
    }
    case ServerState::Stopping:
        shown.logLine = L"HTTP Server Stopping ...";
        shown.tip = L"Vantoro\nStopping ...";
        break;
    case ServerState::Error:
        shown.logLine = L"HTTP Server Error";
        shown.tip = L"Vantoro\nHTTP Server Error";
        shown.balloonTitle = L"Server Error.";
        shown.balloonText = Utf8ToWide(server.GetLastErrorText());
        shown.balloonIcon = NIIF_ERROR;
        break;
    }
    return shown;
}

} // namespace

LRESULT OnServerStateChanged(HWND window)
{
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    if (auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty))) {
        const Presentation shown = Present(window, *server);
        if (tray != nullptr) {
            SetTip(*tray, WithTypingProgress(shown.tip));
            if (!shown.balloonTitle.empty()) {
                (void)ShowBalloon(*tray, shown.balloonTitle, shown.balloonText, shown.balloonIcon);
            }
        }
        AppendLogLine(window, LogStatus, shown.logLine);
    }
    InvalidateRect(window, &kServerCardStatusArea, FALSE);
    InvalidateRect(window, &kQrCardArea, FALSE);
    return 0;
}

bool IsReachableFromLan(const in_addr& address) noexcept
{
    const unsigned long host = ntohl(address.s_addr);
    const bool loopback = (host >> 24) == 127;
    const bool linkLocal = (host >> 16) == 0xA9FE; // 169.254/16
    return !loopback && !linkLocal;
}

std::string GetLanIPv4Address()
{
    // Balanced start-up and clean-up: the resolver must work whether or not a server exists.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return {};
    }
    std::string chosen;
    char hostName[256] = {};
    if (gethostname(hostName, sizeof(hostName)) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* results = nullptr;
        if (getaddrinfo(hostName, nullptr, &hints, &results) == 0) {
            for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
                const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
                char text[22] = {};
                if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) == nullptr) {
                    continue;
                }
                if (!IsReachableFromLan(ipv4->sin_addr)) {
                    continue;
                }
                chosen = text;
                break;
            }
            freeaddrinfo(results);
        }
    }
    WSACleanup();
    return chosen;
}
