#include "app/linux/Typing.h"

#include "app/AppGlobals.h"
#include "app/TextConvert.h"
#include "app/Presentation.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "app/linux/TrayIcon.h"
#include "input/Injection.h"

#include <vector>

std::wstring g_typingStatus;

namespace {

// The status value of the Server card; the progress is drawn there while typing.
const QRect kStatusValueArea(QPoint(100, 134), QPoint(251, 161));

void LogReleasedButtons(MainWindow& window, const std::wstring& released, const wchar_t* reason)
{
    if (!released.empty()) {
        AppendLogLine(window, LogStatus, L"Released the " + released + L" mouse button: " + reason);
    }
}

void Add(DroppedCounts& total, const DroppedCounts& more)
{
    total.texts += more.texts;
    total.units += more.units;
    total.keys += more.keys;
    total.pointerEvents += more.pointerEvents;
    total.releasedButtons |= more.releasedButtons;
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
                     L"Send : " + SentTextForLog(done.text, done.isPrivate) +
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
        // First: it is at once, and a mouse button held by a drag goes up with it, before the server's
        // stop, which can take a while as the user's own mouse goes on.
        dropped = core->cancelTyping();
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
    if (dropped.releasedButtons != 0) {
        LogReleasedButtons(window, HeldButtonNames(dropped.releasedButtons),
                           stopServerToo ? L"the server stopped" : L"typing stopped");
    }
}

void EndPointerInput(MainWindow& window, const wchar_t* reason)
{
    if (window.core == nullptr || !window.core->endPointerInput) {
        return;
    }
    LogReleasedButtons(window, window.core->endPointerInput(), reason);
}
