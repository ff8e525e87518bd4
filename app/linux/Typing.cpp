#include "app/linux/Typing.h"

#include "app/AppGlobals.h"
#include "app/TextConvert.h"
#include "app/Presentation.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "app/linux/TrayIcon.h"

#include <vector>

std::wstring g_typingStatus;

namespace {

// The status value of the Server card; the progress is drawn there while typing.
const QRect kStatusValueArea(QPoint(100, 134), QPoint(251, 161));

void Add(DroppedCounts& total, const DroppedCounts& more)
{
    total.texts += more.texts;
    total.units += more.units;
    total.keys += more.keys;
    total.pointerEvents += more.pointerEvents;
}

// The tooltip as the last state change set it, before any progress line.
std::wstring g_stateTip = L"Vantoro";

void ShowTypingStatus(MainWindow& window, const std::wstring& status)
{
    if (status == g_typingStatus) {
        return;
    }
    g_typingStatus = status;
    window.update(kStatusValueArea);
    if (CTrayIcon* tray = window.tray) {
        SetTip(*tray, WithTypingProgress(g_stateTip));
    }
}

} // namespace

std::wstring WithTypingProgress(const std::wstring& tip)
{
    g_stateTip = tip;
    return g_typingStatus.empty() ? tip : tip + L"\n" + g_typingStatus;
}

void OnInputDone(MainWindow& window)
{
    InputDone done;
    if (window.core == nullptr || !window.core->popInputDone || !window.core->popInputDone(done)) {
        return;
    }
    if (done.isText) {
        QueueLogLine(window, LogInput,
                     L"Send : " + ShortenLogText(done.text) +
                         (done.viaClipboard ? L" (Clipboard)" : L" (SendInput)"));
    } else if (!done.releasedButtons.empty()) {
        QueueLogLine(window, LogStatus,
                     L"Released the " + done.releasedButtons + L" mouse button: no pointer event for 10 s");
    }
}

void OnTypingProgress(MainWindow& window)
{
    if (window.core == nullptr || !window.core->readTyping) {
        return;
    }
    ShowTypingStatus(window, TypingStatusText(window.core->readTyping()));
}

void StopTyping(MainWindow& window, bool stopServerToo)
{
    DroppedCounts dropped;
    const CoreLink* core = window.core;
    if (core != nullptr && core->cancelTyping) {
        dropped = core->cancelTyping(); // first: stopping the server can take a while
    }
    ShowTypingStatus(window, std::wstring());
    if (core != nullptr && stopServerToo && core->stopServer) {
        core->stopServer();
    }
    // What the server has queued but the window has not taken yet goes too; the messages that announce
    // it then find their queues empty and do nothing.
    if (core != nullptr && core->dropQueuedInput) {
        Add(dropped, core->dropQueuedInput());
    }
    if (!stopServerToo || !dropped.Empty()) {
        AppendLogLine(window, LogStatus, DroppedLine(dropped));
    }
    ReleaseHeldButtons(window, stopServerToo ? L"the server stopped" : L"typing stopped");
}

void ReleaseHeldButtons(MainWindow& window, const wchar_t* reason)
{
    if (window.core == nullptr || !window.core->releaseHeldButtons) {
        return;
    }
    const std::wstring released = window.core->releaseHeldButtons();
    if (!released.empty()) {
        AppendLogLine(window, LogStatus, L"Released the " + released + L" mouse button: " + reason);
    }
}
