#include "input/TextInjection.h"

#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "input/InputExecutor.h"
#include "input/KeyInjection.h"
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

bool SetClipboardText(HWND owner, const std::wstring& text)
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
    // A Ctrl left down would turn the user's next keys into shortcuts.
    SendLettingModifiersUp(events, std::span<INPUT>(events).last(1));
}

LRESULT OnInputText(HWND window)
{
    return EnqueueServerInput(window, [](HWND window, CSimpleHttpServer& server, InputJob& job) {
        std::string text;
        if (!server.PopText(text)) {
            return false;
        }
        job.kind = InputJobKind::Text;
        job.text = Utf8ToWide(text);
        // Read for each text when it is taken, so a click on the other mode changes the very next text.
        job.viaClipboard = SendMessageW(GetDlgItem(window, IDC_MODE_SENDINPUT), BM_GETCHECK, 0, 0) != BST_CHECKED;
        return true;
    });
}
