#include "input/TextInjection.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "input/InputExecutor.h"
#include "server/SimpleHttpServer.h"

#include <cstring>
#include <string>

namespace {

INPUT KeyboardEvent(WORD virtualKey, WORD scan, DWORD flags)
{
    INPUT event{};
    event.type = INPUT_KEYBOARD;
    event.ki.wVk = virtualKey;
    event.ki.wScan = scan;
    event.ki.dwFlags = flags;
    return event;
}

} // namespace

void TypeUnit(wchar_t unit)
{
    // Every code unit goes out as itself: line feeds and tabs are characters here, not keys, and a
    // character outside the BMP goes out as its two surrogates.
    INPUT events[2] = {
        KeyboardEvent(0, static_cast<WORD>(unit), KEYEVENTF_UNICODE),
        KeyboardEvent(0, static_cast<WORD>(unit), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP),
    };
    (void)SendInput(2, events, sizeof(INPUT));
}

bool SetClipboardText(NotifyTarget owner, const std::wstring& text)
{
    // An owner window is needed: after OpenClipboard(NULL), EmptyClipboard leaves the clipboard
    // without an owner and SetClipboardData is documented to fail.
    if (!OpenClipboard(owner)) {
        return false;
    }
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) {
        CloseClipboard();
        return false;
    }
    void* memory = GlobalLock(block);
    if (memory == nullptr) {
        GlobalFree(block);
        CloseClipboard();
        return false;
    }
    std::memcpy(memory, text.c_str(), bytes);
    GlobalUnlock(block);
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        GlobalFree(block);
        CloseClipboard();
        return false;
    }
    // The clipboard owns the block now.
    CloseClipboard();
    return true;
}

void PressPaste()
{
    INPUT events[4] = {
        KeyboardEvent(VK_CONTROL, 0, 0),
        KeyboardEvent('V', 0, 0),
        KeyboardEvent('V', 0, KEYEVENTF_KEYUP),
        KeyboardEvent(VK_CONTROL, 0, KEYEVENTF_KEYUP),
    };
    (void)SendInput(4, events, sizeof(INPUT));
}

PasteTarget CurrentPasteTarget()
{
    return reinterpret_cast<PasteTarget>(GetForegroundWindow());
}

bool PasteTargetBusy(PasteTarget target)
{
    // A window answers a sent message only when it is back in its message loop; a hung one is not
    // waited for.
    const auto window = reinterpret_cast<HWND>(target);
    if (window == nullptr || !IsWindow(window)) {
        return false;
    }
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &answer) != 0) {
        return false;
    }
    return GetLastError() == ERROR_TIMEOUT;
}

void SleepInputThread(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

void JoinInputThread(std::thread& worker, const std::atomic<bool>& finished)
{
    // The thread may be writing the clipboard, which sends WM_DESTROYCLIPBOARD to its owner, this
    // window's thread: answer sent messages while waiting, or both threads would wait for ever.
    while (!finished) {
        (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
        MSG message;
        (void)PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    worker.join();
}

LRESULT OnInputText(HWND window)
{
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server == nullptr) {
        return 0;
    }
    std::string text;
    if (!server->PopText(text)) {
        return 0;
    }
    auto* executor = static_cast<CInputExecutor*>(GetPropW(window, kExecutorProperty));
    if (executor == nullptr) {
        return 0; // the window is closing: nothing is typed any more
    }
    InputJob job;
    job.kind = InputJobKind::Text;
    job.text = Utf8ToWide(text);
    // Read for each text when it is taken, so a click on the other mode changes the very next text.
    job.viaClipboard = SendMessageW(GetDlgItem(window, IDC_MODE_SENDINPUT), BM_GETCHECK, 0, 0) != BST_CHECKED;
    executor->Enqueue(std::move(job));
    return 0;
}
