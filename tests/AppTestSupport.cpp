/*
 * Drives windows, clipboard and files for tests that run inside the application's process.
 * PumpUntil is the base: it dispatches this thread's messages while polling a condition, and
 * TypingTarget uses it to wait for the focus. WaitUntil polls without dispatching, which suits
 * results from another thread, such as the texts MessageBoxWatcher collects. TrayMenuGreyedItems
 * replaces the window procedure for the length of one call and gets its result through a global
 * pointer.
 */
#include "tests/AppTestSupport.h"

#include "app/AppIds.h"
#include "app/TrayIcon.h"

#include <ws2tcpip.h>

#include <fstream>
#include <random>
#include <sstream>

// The queue is drained before each test of the condition, and the deadline is looked at last: even
// with a deadline of zero, messages are dispatched and the condition is tested once.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                continue; // a closed main window posts it; the test goes on
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // Wakes early for a message, but after 10 ms at the latest, because a condition changed by
        // another thread may post nothing here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The clock itself is the condition, and the deadline lies a second behind it: for 200 ms the
// condition ends the wait at 200, well before 1200.
void PumpMessagesFor(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    (void)PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, std::chrono::milliseconds(milliseconds + 1000));
}

// The condition has to be met by another thread; one that needs a message handled on this thread
// would run into the deadline.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

std::filesystem::path ExecutableFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

std::filesystem::path MakeTempFolder(const std::wstring& prefix)
{
    std::random_device random;
    const auto folder =
        std::filesystem::temp_directory_path() / (prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                                  std::to_wstring(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[12];
            snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

namespace {

struct WinsockSession {
    WinsockSession()
    {
        WSADATA data{};
        (void)WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() { WSACleanup(); }
};

} // namespace

// Binding to port 0 makes the system choose a free port, which getsockname then reports; 0 means
// the bind failed. The port is not reserved after the return.
int FindFreePort()
{
    WinsockSession session;
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        int length = sizeof(address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    closesocket(probe);
    return port;
}

// A port already taken throws nothing: held stays false, so the caller has to ask Held(). The
// destructor closes the socket before it undoes the Winsock startup made here.
PortHolder::PortHolder(int port)
{
    WSADATA data{};
    (void)WSAStartup(MAKEWORD(2, 2), &data);
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port));
    held = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(socket, 4) == 0;
}

PortHolder::~PortHolder()
{
    closesocket(socket);
    WSACleanup();
}

namespace {

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// Returns when the edit has the focus, or after 10 seconds without it; the outcome of that wait is
// not reported.
TypingTarget::TypingTarget()
{
    WNDCLASSW frameClass{};
    frameClass.lpfnWndProc = FrameProc;
    frameClass.hInstance = GetModuleHandleW(nullptr);
    frameClass.lpszClassName = L"VantoroTestTypingTarget";
    RegisterClassW(&frameClass); // fails harmlessly when already registered
    frame = CreateWindowExW(0, L"VantoroTestTypingTarget", L"typing target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                            10, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                           0, 0, 380, 260, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(frame);
    SetActiveWindow(frame);
    SetFocus(edit);
    (void)PumpUntil([&] { return GetFocus() == edit; }, std::chrono::seconds(10));
}

TypingTarget::~TypingTarget()
{
    DestroyWindow(frame);
}

std::wstring TypingTarget::Text() const
{
    const int length = GetWindowTextLengthW(edit);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(edit, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

void TypingTarget::SetText(const std::wstring& text)
{
    SetWindowTextW(edit, text.c_str());
    // An empty selection behind the last character puts the caret there, so that input typed next
    // is appended.
    SendMessageW(edit, EM_SETSEL, text.size(), text.size());
}

DWORD TypingTarget::Caret() const
{
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return end;
}

MessageBoxWatcher::MessageBoxWatcher() : watcher([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher()
{
    stop = true;
    watcher.join();
}

// Handles one box and ends, or gives up after 30 seconds. On both paths done is set last, so a
// reader that waits for it finds the texts complete, or both empty.
void MessageBoxWatcher::Watch()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop && std::chrono::steady_clock::now() < end) {
        // Message boxes have the dialog class and a static text 0xFFFF; under Wine without a window
        // manager they may not report themselves visible yet, so that is not asked.
        HWND box = nullptr;
        EnumWindows(
            [](HWND candidate, LPARAM found) -> BOOL {
                wchar_t className[16] = {};
                GetClassNameW(candidate, className, 16);
                DWORD process = 0;
                GetWindowThreadProcessId(candidate, &process);
                if (std::wstring(className) == L"#32770" && process == GetCurrentProcessId() &&
                    GetDlgItem(candidate, 0xFFFF) != nullptr) {
                    *reinterpret_cast<HWND*>(found) = candidate;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (box != nullptr) {
            {
                wchar_t buffer[512] = {};
                GetDlgItemTextW(box, 0xFFFF, buffer, 512);
                text = buffer;
                GetWindowTextW(box, buffer, 512);
                caption = buffer;
                // Posted, not sent, so the watcher need not wait for the box's thread. The texts
                // are read before, as the box closes on this.
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                done = true;
                return;
            }
        }
        Sleep(20);
    }
    done = true;
}

// Waits 40 seconds, longer than the watcher's 30, so that when no box comes the wait still ends
// with done set.
std::wstring MessageBoxWatcher::Text()
{
    (void)WaitUntil([&] { return done.load(); }, std::chrono::seconds(40));
    return text;
}

std::wstring MessageBoxWatcher::Caption()
{
    (void)WaitUntil([&] { return done.load(); }, std::chrono::seconds(40));
    return caption;
}

// The item data are pointers into this process; the entries are copied, so the result does not
// depend on the list afterwards.
std::vector<LogEntry> LogEntries(HWND window)
{
    std::vector<LogEntry> entries;
    HWND list = GetDlgItem(window, IDC_LOG_LIST);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const LogEntry*>(SendMessageW(list, LB_GETITEMDATA, i, 0));
        if (entry != nullptr) {
            entries.push_back(*entry);
        }
    }
    return entries;
}

std::wstring LastLogText(HWND window)
{
    const auto entries = LogEntries(window);
    return entries.empty() ? std::wstring() : entries.back().text;
}

// Empty too when the clipboard cannot be opened or holds no text. The handle remains the
// clipboard's, so it is unlocked but not freed.
std::wstring ClipboardText()
{
    std::wstring text;
    if (!OpenClipboard(nullptr)) {
        return text;
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardTextForTest(const std::wstring& text)
{
    // EmptyClipboard makes the window that opened the clipboard its owner; with a null owner
    // SetClipboardData would fail.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (OpenClipboard(owner)) {
        EmptyClipboard();
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        memcpy(GlobalLock(block), text.c_str(), bytes);
        GlobalUnlock(block);
        // Once this succeeds the system owns the block, so it must not be freed here.
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
    }
    DestroyWindow(owner);
}

namespace {

struct MenuProbe {
    std::vector<UINT> greyed;
    WNDPROC previous = nullptr;
};
MenuProbe* g_menuProbe = nullptr;

LRESULT CALLBACK MenuProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Sent before the popup is shown, with its handle in wParam. The items are read before the
    // previous procedure gets the message, so greying done in answer to it would be missed.
    if (message == WM_INITMENUPOPUP && g_menuProbe != nullptr) {
        auto menu = reinterpret_cast<HMENU>(wParam);
        for (UINT id : {IDM_OPEN, IDM_START_SERVER, IDM_STOP_SERVER, IDM_ABOUT, IDM_QUIT}) {
            // For an item the menu lacks the state is -1, which has the MF_GRAYED bit set, so that
            // item is listed as well.
            if (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) {
                g_menuProbe->greyed.push_back(id);
            }
        }
        // Close the menu as soon as it has been looked at.
        PostMessageW(window, WM_CANCELMODE, 0, 0);
        EndMenu();
    }
    return CallWindowProcW(g_menuProbe->previous, window, message, wParam, lParam);
}

} // namespace

// The menu has to open and close within OnTrayNotify. The probe lives on this stack, so the old
// procedure and the null pointer are put back before returning.
std::vector<UINT> TrayMenuGreyedItems(HWND window)
{
    MenuProbe probe;
    g_menuProbe = &probe;
    probe.previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MenuProbeProc)));
    OnTrayNotify(window, MAKELPARAM(WM_RBUTTONUP, 1));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(probe.previous));
    g_menuProbe = nullptr;
    return probe.greyed;
}
