#include "app/ServerStatus.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LanAddress.h"
#include "app/LogList.h"
#include "app/TextConvert.h"
#include "app/TrayIcon.h"
#include "app/Typing.h"
#include "ui/GdiHelpers.h"
#include "ui/Layout.h"

namespace {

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
    g_connectionUrl = ConnectionUrl(address, server.GetPort(), server.GetToken(), server.GetKeyText());
    g_serverAddress = ServerAddressText(address, server.GetPort());
}

} // namespace

LRESULT OnServerStateChanged(HWND window, ServerState announced)
{
    if (const auto* server = static_cast<const CSimpleHttpServer*>(GetPropW(window, kServerProperty))) {
        const ServerState state = announced;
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
        // The log, tooltip and balloon tell each state in order, but the buttons follow the state the
        // server is in now: a failed bind announces Running on its way to Error, and a START left disabled
        // by that stale Running would leave the window in Error with nothing to press but STOP.
        const StatePresentation current = PresentServerState(server->GetState(), server->GetPort(),
                                                             g_serverAddress, server->GetLastErrorText());
        EnableButton(window, IDM_START_SERVER, current.startEnabled);
        EnableButton(window, IDM_STOP_SERVER, current.stopEnabled);
        if (auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty))) {
            SetTip(*tray, WithTypingProgress(shown.tip));
        }
        // SetTip waits for the shell, and a message sent to this window meanwhile (WM_ENDSESSION) can
        // shut it down and free the tray record and the server: look the record up again, and use
        // nothing of the server from here on.
        if (auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty))) {
            if (!shown.balloonTitle.empty()) {
                (void)ShowBalloon(*tray, shown.balloonTitle, shown.balloonText,
                                  shown.balloonIcon == BalloonIcon::Error ? NIIF_ERROR : NIIF_NONE);
            }
        }
        AppendLogLine(window, LogStatus, shown.logLine);
    }
    const RECT serverCard = ToRect(kServerCardStatusArea);
    const RECT qrCard = ToRect(kQrCardArea);
    InvalidateRect(window, &serverCard, FALSE);
    InvalidateRect(window, &qrCard, FALSE);
    return 0;
}
