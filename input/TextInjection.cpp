#include "input/TextInjection.h"

#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "input/InputExecutor.h"
#include "input/KeyInjection.h"
#include "input/ServerInput.h"
#include "server/SimpleHttpServer.h"

#include <cstring>
#include <string>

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

namespace {

// A registered clipboard format holding one DWORD. Windows' clipboard history and cloud clipboard
// (Windows 10 1809 and later) skip data that carries "CanIncludeInClipboardHistory" or
// "CanUploadToCloudClipboard" = 0; clipboard monitors (password managers' convention, which many
// clipboard tools follow) skip data with "ExcludeClipboardContentFromMonitorProcessing", whatever its
// content. With the clipboard open; false when a format could not be added.
bool AddDwordFormat(const wchar_t* name, DWORD value)
{
    const UINT format = RegisterClipboardFormatW(name);
    if (format == 0) {
        return false;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
    if (block == nullptr) {
        return false;
    }
    void* memory = GlobalLock(block);
    if (memory == nullptr) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(memory, &value, sizeof value);
    GlobalUnlock(block);
    if (SetClipboardData(format, block) == nullptr) {
        GlobalFree(block);
        return false;
    }
    return true;
}

} // namespace

bool SetClipboardText(NotifyTarget owner, const std::wstring& text, bool isPrivate)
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
    // The marks go on before the text: a history that watches the clipboard finds them with it.
    if (isPrivate &&
        !(AddDwordFormat(L"ExcludeClipboardContentFromMonitorProcessing", 0) &&
          AddDwordFormat(L"CanIncludeInClipboardHistory", 0) && AddDwordFormat(L"CanUploadToCloudClipboard", 0))) {
        // A private text without its marks would be kept in the history: not pasted at all then.
        GlobalFree(block);
        EmptyClipboard();
        CloseClipboard();
        return false;
    }
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        GlobalFree(block);
        if (isPrivate) {
            EmptyClipboard();
        }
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
    // A Ctrl left down would turn the user's next keys into shortcuts.
    SendLettingModifiersUp(events, std::span<INPUT>(events).last(1));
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

std::uint32_t LeastPasteInterval()
{
    return 100; // CInputExecutor::kPasteSettle: Windows does not say when the target read the clipboard
}

void PrepareInjection() {}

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
    return EnqueueServerInput(window, [](HWND window, CSimpleHttpServer& server, InputJob& job) {
        QueuedText queued;
        if (!server.PopText(queued)) {
            return false;
        }
        job.kind = InputJobKind::Text;
        job.text = Utf8ToWide(queued.text);
        job.isPrivate = queued.isPrivate;
        // Read for each text when it is taken, so a click on the other mode changes the very next text.
        job.viaClipboard = SendMessageW(GetDlgItem(window, IDC_MODE_SENDINPUT), BM_GETCHECK, 0, 0) != BST_CHECKED;
        return true;
    });
}
