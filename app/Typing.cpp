#include "app/Typing.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LogList.h"
#include "app/Presentation.h"
#include "app/TextConvert.h"
#include "app/TrayIcon.h"
#include "input/InputExecutor.h"
#include "input/PointerInjection.h"
#include "server/SimpleHttpServer.h"

#include <vector>

std::wstring g_typingStatus;

namespace {

// The status value of the Server card; the progress is drawn there while typing.
constexpr RECT kStatusValueArea{100, 134, 252, 162};

CInputExecutor* ExecutorOf(HWND window)
{
    return static_cast<CInputExecutor*>(GetPropW(window, kExecutorProperty));
}

// The tooltip as the last state change set it, before any progress line.
std::wstring g_stateTip = L"Vantoro";

void ShowTypingStatus(HWND window, const std::wstring& status)
{
    if (status == g_typingStatus) {
        return;
    }
    g_typingStatus = status;
    InvalidateRect(window, &kStatusValueArea, FALSE);
    if (auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty))) {
        SetTip(*tray, WithTypingProgress(g_stateTip));
    }
}

void LogReleasedButtons(HWND window, std::uint8_t released, const wchar_t* reason)
{
    if (released != 0) {
        AppendLogLine(window, LogStatus,
                      L"Released the " + HeldButtonNames(released) + L" mouse button: " + reason);
    }
}

} // namespace

std::wstring WithTypingProgress(const std::wstring& tip)
{
    g_stateTip = tip;
    return g_typingStatus.empty() ? tip : tip + L"\n" + g_typingStatus;
}

LRESULT OnInputDone(HWND window)
{
    auto* executor = ExecutorOf(window);
    InputJobResult result;
    if (executor == nullptr || !executor->PopResult(result)) {
        return 0;
    }
    if (result.kind == InputJobKind::Text) {
        QueueLogLine(window, LogInput,
                     L"Send : " + SentTextForLog(result.text, result.isPrivate) +
                         (result.viaClipboard ? L" (Clipboard)" : L" (SendInput)"));
    } else if (result.kind == InputJobKind::Pointer && result.releasedButtons != 0) {
        QueueLogLine(window, LogStatus,
                     L"Released the " + HeldButtonNames(result.releasedButtons) +
                         L" mouse button: no pointer event for 10 s");
    }
    return 0;
}

LRESULT OnTypingProgress(HWND window)
{
    auto* executor = ExecutorOf(window);
    if (executor == nullptr) {
        return 0;
    }
    ShowTypingStatus(window, TypingStatusText(executor->Progress()));
    return 0;
}

void StopTyping(HWND window, bool stopServerToo)
{
    DroppedInput dropped;
    if (auto* executor = ExecutorOf(window)) {
        // First: it is at once, and a mouse button held by a drag goes up with it, before the server's
        // stop, which can take a while as the user's own mouse goes on.
        dropped = executor->CancelAll();
    }
    ShowTypingStatus(window, std::wstring());
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server != nullptr && stopServerToo) {
        server->Stop();
    }
    // What the server has queued but the window has not taken yet goes too; the messages that announce
    // it then find their queues empty and do nothing.
    if (server != nullptr) {
        std::string text;
        while (server->PopText(text)) {
            ++dropped.texts;
            dropped.units += Utf8ToWide(text).size();
        }
        KeyPress key;
        while (server->PopKey(key)) {
            ++dropped.keys;
        }
        std::vector<PointerEvent> events;
        while (server->PopPointer(events)) {
            dropped.pointerEvents += events.size();
        }
    }
    if (!stopServerToo || !dropped.Empty()) {
        AppendLogLine(window, LogStatus, DroppedLine(dropped));
    }
    LogReleasedButtons(window, dropped.releasedButtons, stopServerToo ? L"the server stopped" : L"typing stopped");
}

void EndPointerInput(HWND window, const wchar_t* reason)
{
    auto* executor = ExecutorOf(window);
    const std::uint8_t released = executor != nullptr ? executor->DropPointerInput() : 0;
    // Those the window has not taken from the server yet: their messages then find the queue empty.
    if (auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty))) {
        std::vector<PointerEvent> events;
        while (server->PopPointer(events)) {
        }
    }
    LogReleasedButtons(window, released, reason);
}
