#include "app/ServerStatus.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LanAddress.h"
#include "app/LogList.h"
#include "app/TextConvert.h"
#include "app/TrayIcon.h"
#include "app/Typing.h"

namespace {

constexpr RECT kServerCardStatusArea{19, 115, 230, 296};
constexpr RECT kQrCardArea{526, 96, 764, 296};

void EnableButton(HWND window, int id, const std::optional<bool>& enabled)
{
    if (enabled.has_value()) {
        EnableWindow(GetDlgItem(window, id), *enabled);
    }
}

// Sets g_connectionUrl and g_serverAddress for a running server.
void PublishAddress(const CSimpleHttpServer& server)
{
    const std::string address = GetLanIPv4Address();
    const std::string port = std::to_string(server.GetPort());
    // Without an address there is no URL a phone could open, nor an address to show: the QR card, the
    // tooltip and the balloon say so in words instead of "http://:port".
    if (address.empty()) {
        g_connectionUrl.clear();
        g_serverAddress.clear();
        return;
    }
    g_connectionUrl = "http://" + address + ":" + port + "/?token=" + server.GetToken();
    g_serverAddress = Utf8ToWide(address) + L":" + Utf8ToWide(port);
}

} // namespace

StatePresentation PresentServerState(ServerState state, int port, const std::wstring& serverAddress,
                                     const std::string& errorText)
{
    StatePresentation shown;
    switch (state) {
    case ServerState::Stopped:
        shown.startEnabled = true;
        shown.stopEnabled = false;
        shown.logLine = L"HTTP Server Stopped";
        shown.tip = L"Vantoro\nStopped";
        shown.balloonTitle = L"Server Stopped.";
        shown.balloonText = L"The HTTP server has stopped.";
        break;
    case ServerState::Starting:
        shown.logLine = L"Starting HTTP Server ... (PORT " + std::to_wstring(port) + L")";
        shown.tip = L"Vantoro\nStarting ...";
        break;
    case ServerState::Running: {
        const std::wstring where = serverAddress.empty() ? std::wstring(kNoNetworkAddress) : serverAddress;
        shown.startEnabled = false;
        shown.stopEnabled = true;
        shown.logLine = L"HTTP Server Running";
        shown.tip = L"Vantoro\nRunning\n" + where;
        shown.balloonTitle = L"Server Started.";
        shown.balloonText = where;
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
        shown.balloonText = Utf8ToWide(errorText);
        shown.balloonIcon = NIIF_ERROR;
        break;
    }
    return shown;
}

LRESULT OnServerStateChanged(HWND window)
{
    if (const auto* server = static_cast<const CSimpleHttpServer*>(GetPropW(window, kServerProperty))) {
        const ServerState state = server->GetState();
        if (state == ServerState::Running) {
            PublishAddress(*server);
        } else if (state == ServerState::Stopped) {
            g_serverAddress.clear();
        }
        // A drag from the phone ends with the server, and with its token (a new one is made at Starting):
        // no page can send the button's release any more, and a queued "down" must not press it again.
        if (state != ServerState::Running) {
            EndPointerInput(window, state == ServerState::Starting ? L"new access token" : L"the server stopped");
        }
        const StatePresentation shown =
            PresentServerState(state, server->GetPort(), g_serverAddress, server->GetLastErrorText());
        EnableButton(window, IDM_START_SERVER, shown.startEnabled);
        EnableButton(window, IDM_STOP_SERVER, shown.stopEnabled);
        if (auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty))) {
            SetTip(*tray, WithTypingProgress(shown.tip));
        }
        // SetTip waits for the shell, and a message sent to this window meanwhile (WM_ENDSESSION) can
        // shut it down and free the tray record and the server: look the record up again, and use
        // nothing of the server from here on.
        if (auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty))) {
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
