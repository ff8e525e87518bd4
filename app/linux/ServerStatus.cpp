#include "app/linux/ServerStatus.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "app/linux/TrayIcon.h"
#include "app/linux/Typing.h"
#include "ui/Layout.h"
#include "ui/linux/MainPaint.h"

namespace {

void EnableButton(MainWindow& window, int id, const std::optional<bool>& enabled)
{
    if (!enabled.has_value()) {
        return;
    }
    if (QWidget* button = window.Item(id)) {
        button->setEnabled(*enabled);
    }
}

// Sets g_connectionUrl and g_serverAddress for a running server.
void PublishAddress(const CoreLink& core, const ServerView& server)
{
    const std::string address = core.lanAddress ? core.lanAddress() : std::string();
    g_connectionUrl = ConnectionUrl(address, server.port, server.token, server.keyText);
    g_serverAddress = ServerAddressText(address, server.port);
}

} // namespace

void OnServerStateChanged(MainWindow& window, ServerState announced)
{
    if (window.core != nullptr && window.core->readServer) {
        const CoreLink& core = *window.core;
        ServerView server = core.readServer();
        const ServerState current = server.state;
        server.state = announced;
        if (server.state == ServerState::Running) {
            PublishAddress(core, server);
        } else if (server.state == ServerState::Stopped) {
            g_serverAddress.clear();
        }
        // A drag from the phone ends with the server, and with its token (a new one is made at Starting):
        // no page can send the button's release any more.
        if (server.state != ServerState::Running) {
            EndPointerInput(window,
                            server.state == ServerState::Starting ? L"new access token" : L"the server stopped");
        }
        const StatePresentation shown =
            PresentServerState(server.state, server.port, g_serverAddress, server.errorText);
        // The log, tooltip and balloon tell each state in order, but the buttons follow the state the
        // server is in now: a failed bind announces Running on its way to Error, and a START left disabled
        // by that stale Running would leave the window in Error with nothing to press but STOP.
        const StatePresentation now = PresentServerState(current, server.port, g_serverAddress, server.errorText);
        EnableButton(window, IDM_START_SERVER, now.startEnabled);
        EnableButton(window, IDM_STOP_SERVER, now.stopEnabled);
        if (CTrayIcon* tray = window.tray) {
            SetTip(*tray, WithTypingProgress(shown.tip));
            if (!shown.balloonTitle.empty()) {
                (void)ShowBalloon(*tray, shown.balloonTitle, shown.balloonText, shown.balloonIcon);
            }
        }
        AppendLogLine(window, LogStatus, shown.logLine);
    }
    window.update(ToQRect(kServerCardStatusArea));
    window.update(ToQRect(kQrCardArea));
}
