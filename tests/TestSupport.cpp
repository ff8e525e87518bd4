/*
 * Lets tests drive the program and look at it from outside, through loopback sockets, window
 * messages, child processes, the registry, the clipboard and replaced system functions. Helpers
 * that touch windows work on the calling thread, which has to pump messages itself, mostly through
 * PumpUntil. Several classes change something process-wide in their constructor and put it back in
 * their destructor, and their callbacks find the test's data through globals, so two instances of
 * such a class must not overlap. The network simulation and the shortened SendInput work by
 * redirecting import slots, while the code under test calls the functions as usual.
 */
#include "tests/TestSupport.h"

#include "app/AppIds.h"
#include "app/MainWindow.h"
#include "app/TrayIcon.h"

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <psapi.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

// The import slots through which every call of this process to these functions goes (MinGW names them
// so); a test points one elsewhere for a while.
extern "C" UINT(WINAPI* __imp_SendInput)(UINT, LPINPUT, int);
extern "C" ULONG(WINAPI* __imp_GetAdaptersAddresses)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);
extern "C" int(WINAPI* __imp_gethostname)(char*, int);

namespace test_support {

namespace {

constexpr wchar_t kMessageWindowClass[] = L"VantoroTestMessageWindow";

// The static initialiser runs once even if several threads arrive together. Its result is kept, so
// after a failed start later calls throw as well.
void EnsureWinsock()
{
    // Winsock counts its users; one start for the life of the test process is enough.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw std::runtime_error("WSAStartup failed");
    }
}

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The object is found through the window's user data. That is null while the window is being
// created and again once the destructor has cleared it, and messages then get default handling.
// WM_APP to 0xBFFF is the range Windows leaves to applications for their own messages; lParam is
// not passed on.
LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message >= WM_APP && message <= 0xBFFF) {
        self->Deliver(message, static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// Handles what is queued for the calling thread, including timer callbacks, and returns when the
// queue is empty. A handler that keeps posting new messages keeps this loop going.
void PumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            continue; // a closed main window posts it; the test goes on
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The condition is tested after pumping and before the clock is looked at, so it gets at least one
// test even with a deadline of zero. A slow handler or condition can overrun the deadline, since
// time is checked once a round.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        PumpPending();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        // Wakes at the next message, or soon, for conditions that no message announces.
        (void)MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

MessageWindow::MessageWindow()
{
    // The class is registered once and stays for the life of the process; a second registration
    // under the same name would fail.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &MessageWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kMessageWindowClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered) {
        throw std::runtime_error("RegisterClassExW failed");
    }
    // HWND_MESSAGE makes a message-only window: it is not shown, EnumWindows does not list it and
    // broadcasts do not reach it.
    window = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        throw std::runtime_error("CreateWindowExW(HWND_MESSAGE) failed");
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow()
{
    // The pointer is cleared first so that nothing arriving during destruction is delivered to an
    // object that is going away.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    // Posts still queued for the destroyed window are dropped by the system.
}

RawConnection::RawConnection(int port, const char* from)
{
    EnsureWinsock();
    const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        return;
    }
    connection = static_cast<std::intptr_t>(handle);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Port 0 lets the system pick a free source port.
    local.sin_port = 0;
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        return;
    }
    DWORD timeout = 30000;
    setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    const sockaddr_in address = LoopbackAddress(port);
    connected = connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// The value -1 stands for no socket, so a second call does nothing and a handle number the system
// has reused is not closed by mistake.
void RawConnection::Close()
{
    if (connection != -1) {
        closesocket(static_cast<SOCKET>(connection));
        connection = -1;
    }
}

void RawConnection::Shutdown()
{
    if (connection != -1) {
        (void)shutdown(static_cast<SOCKET>(connection), SD_BOTH);
    }
}

// The peer sees the end of the data, while its answer can still be received on this socket.
void RawConnection::EndSending()
{
    if (connection != -1) {
        (void)shutdown(static_cast<SOCKET>(connection), SD_SEND);
    }
}

// One send may take fewer bytes than offered, so the loop goes on from where the last one stopped.
// With full sends, 150000 bytes go out as 65536, 65536 and 18928. After a false result part of the
// data may already have been sent.
bool RawConnection::Send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (Connected() && sent < bytes.size()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 16));
        const int done = send(static_cast<SOCKET>(connection), bytes.data() + sent, chunk, 0);
        if (done <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(done);
    }
    return Connected() && sent == bytes.size();
}

// Returns the number of bytes appended to received, 0 when nothing came within the wait, and -1 on
// an error or when the peer has closed. A close makes the socket readable with recv returning 0;
// mapping that to -1 keeps 0 free for the timeout.
int RawConnection::ReceiveSome(std::chrono::milliseconds wait)
{
    if (!Connected()) {
        return -1;
    }
    const auto handle = static_cast<SOCKET>(connection);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle, &readable);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval limit{static_cast<long>(wait.count() / 1000), static_cast<long>((wait.count() % 1000) * 1000)};
    const int ready = select(0, &readable, nullptr, nullptr, &limit);
    if (ready < 0) {
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    char buffer[4096];
    const int got = recv(handle, buffer, sizeof(buffer), 0);
    if (got <= 0) {
        return -1;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    return got;
}

// Measures the working set, the memory now held in RAM; 52428800 bytes give 50. A failed query and
// a working set of zero both return -1, so callers must check the sign before comparing.
double ResidentMiB(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, &counters, sizeof(counters)) || counters.WorkingSetSize == 0) {
        return -1;
    }
    return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
}

double ResidentMiB()
{
    return ResidentMiB(GetCurrentProcess());
}

// Wraps the process handle in a function that measures its memory and hands the work to the
// overload that takes one. The handle has to stay open until this returns.
HugeResult SendHuge(HANDLE server, int port, const std::string& prefix, std::size_t filler,
                    const std::string& suffix, bool chunked)
{
    return SendHuge([server] { return ResidentMiB(server); }, port, prefix, filler, suffix, chunked);
}

// Reads until the server closes the connection or 30 seconds pass without data. The request should
// therefore make the server close, for example with a Connection: close header, or the call lasts
// until the timeout. If connecting or sending fails, the empty text goes to ParseRawReply.
HttpReply SendRawRequest(int port, const std::string& request)
{
    EnsureWinsock();
    HttpReply reply;
    SOCKET connection = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connection == INVALID_SOCKET) {
        return reply;
    }
    // Winsock takes these timeouts as a DWORD in milliseconds, not as a timeval.
    DWORD timeout = 30000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    const sockaddr_in address = LoopbackAddress(port);
    std::string raw;
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        send(connection, request.data(), static_cast<int>(request.size()), 0) ==
            static_cast<int>(request.size())) {
        char buffer[4096];
        for (;;) {
            const int received = recv(connection, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                break;
            }
            raw.append(buffer, static_cast<std::size_t>(received));
        }
    }
    closesocket(connection);
    return ParseRawReply(raw);
}

// Binding to port 0 makes the system choose, and getsockname tells which port it chose. The port
// is held only until closesocket, so the caller should use it soon, before another program gets
// it.
int FindFreePort()
{
    EnsureWinsock();
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    // Binding to all local addresses asks for a port that is free on them too, not just on
    // loopback.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    int length = sizeof(address);
    if (bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(probe);
        throw std::runtime_error("bind to a free port failed");
    }
    closesocket(probe);
    return ntohs(address.sin_port);
}

// Takes a port so that a test can see what happens when it is occupied. On failure error holds the
// Winsock code and listening is not set; the socket, if there is one, is kept until Close.
ListeningSocket::ListeningSocket(const char* address, int port)
{
    EnsureWinsock();
    const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        error = WSAGetLastError();
        return;
    }
    socket = static_cast<std::intptr_t>(handle);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(port));
    if (inet_pton(AF_INET, address, &local.sin_addr) != 1) {
        // inet_pton returns 0 for malformed text without setting an error code, so one is supplied
        // here.
        error = WSAEINVAL;
        return;
    }
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 || listen(handle, 5) != 0) {
        error = WSAGetLastError();
        return;
    }
    listening = true;
}

ListeningSocket::~ListeningSocket()
{
    Close();
}

void ListeningSocket::Close()
{
    if (socket != -1) {
        closesocket(static_cast<SOCKET>(socket));
        socket = -1;
    }
    listening = false;
}

// Opens up to count connections that send nothing. Those that fail to bind or connect are left
// out, so sockets can end up shorter than count.
IdleConnections::IdleConnections(int port, int count)
{
    EnsureWinsock();
    for (int i = 0; i < count; ++i) {
        const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<u_long>(i / 12));
        if (s != INVALID_SOCKET && bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            closesocket(s);
            continue;
        }
        const sockaddr_in address = LoopbackAddress(port);
        if (s != INVALID_SOCKET && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            sockets.push_back(static_cast<std::intptr_t>(s));
        } else if (s != INVALID_SOCKET) {
            closesocket(s);
        }
    }
}

// Counts the connections the server has not closed. Non-blocking mode makes recv return at once,
// and MSG_PEEK leaves a received byte in place, so the count can be repeated.
int IdleConnections::StillOpen() const
{
    int open = 0;
    for (const std::intptr_t handle : sockets) {
        const auto s = static_cast<SOCKET>(handle);
        u_long nonBlocking = 1;
        (void)ioctlsocket(s, FIONBIO, &nonBlocking);
        char byte = 0;
        const int received = recv(s, &byte, 1, MSG_PEEK);
        // Waiting data or WSAEWOULDBLOCK means open; 0 means the peer closed, and other errors,
        // such as a reset, also count as closed. The whole condition is evaluated before the ?:
        // and the result is then added.
        open += received > 0 || (received < 0 && WSAGetLastError() == WSAEWOULDBLOCK) ? 1 : 0;
    }
    return open;
}

void IdleConnections::Close()
{
    for (const std::intptr_t handle : sockets) {
        closesocket(static_cast<SOCKET>(handle));
    }
    sockets.clear();
}

// True means that something listens on the port. The system completes the handshake from the
// listen queue, so the server need not have accepted or answered anything yet.
bool CanConnect(int port)
{
    EnsureWinsock();
    SOCKET connection = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connection == INVALID_SOCKET) {
        return false;
    }
    const sockaddr_in address = LoopbackAddress(port);
    const bool connected = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    closesocket(connection);
    return connected;
}

std::filesystem::path ExecutableFolder()
{
    wchar_t exePath[MAX_PATH] = {};
    (void)GetModuleFileNameW(nullptr, exePath, MAX_PATH);
    return std::filesystem::path(exePath).parent_path();
}

namespace {
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

StoredRunValue ReadRunValue()
{
    StoredRunValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return value;
    }
    DWORD size = 0;
    // The first query asks for the size alone and the second fetches the bytes. They are kept raw,
    // with type and terminator as stored, so tests can check exactly what was written.
    value.status = RegQueryValueExW(key, L"Vantoro", nullptr, &value.type, nullptr, &size);
    if (value.status == ERROR_SUCCESS) {
        value.bytes.resize(size);
        value.status = RegQueryValueExW(key, L"Vantoro", nullptr, &value.type, value.bytes.data(), &size);
        // The second query reports how much it really wrote, and the buffer is cut to that.
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    return value;
}

// Takes the type and bytes as they are, so a test can also store values that are not proper
// strings.
bool StoreRunValue(DWORD type, const void* data, DWORD bytes)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS status = RegSetValueExW(key, L"Vantoro", 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool StoreRunValue(const std::wstring& text)
{
    // The size of a REG_SZ value includes the terminator: abc takes (3 + 1) * 2 = 8 bytes.
    return StoreRunValue(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void DeleteRunValue()
{
    (void)RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Vantoro"); // absent is fine
}

std::wstring QuotedOwnPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The quotes keep a path with spaces together when it is read as a command line.
    return L"\"" + std::wstring(path, length) + L"\"";
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[12];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

namespace {

LRESULT CALLBACK TypingFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TypingTarget::TypingTarget()
{
    WNDCLASSW frameClass{};
    frameClass.lpfnWndProc = TypingFrameProc;
    frameClass.hInstance = GetModuleHandleW(nullptr);
    frameClass.lpszClassName = L"VantoroTestTypingTarget";
    RegisterClassW(&frameClass); // fails harmlessly when already registered
    frame = CreateWindowExW(0, L"VantoroTestTypingTarget", L"typing target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                            10, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                           0, 0, 380, 260, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
    // The property has to be there before the procedure is replaced, because RecordingEditProc
    // finds its object through it.
    SetPropW(edit, L"VantoroTypingTarget", this);
    editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TypingTarget::RecordingEditProc)));
    // Simulated keyboard input goes to the focused control of the foreground window, so frame and
    // edit must have both before a test types.
    SetForegroundWindow(frame);
    SetActiveWindow(frame);
    SetFocus(edit);
    (void)PumpUntil([&] { return GetFocus() == edit; }, std::chrono::seconds(10));
}

TypingTarget::~TypingTarget()
{
    // Destroying the frame destroys the edit control with it, and that control's WM_NCDESTROY
    // removes the property.
    DestroyWindow(frame);
}

// Notes key presses and passes each message on to the control's own procedure, so the text still
// changes as in an ordinary edit control. Without the property there is no object to ask for that
// procedure, and default handling applies.
LRESULT CALLBACK TypingTarget::RecordingEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* target = static_cast<TypingTarget*>(GetPropW(window, L"VantoroTypingTarget"));
    if (target == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        target->keyDowns.push_back(KeyDown{wParam, lParam, message == WM_SYSKEYDOWN});
    }
    // WM_NCDESTROY is the last message a window gets, and a property has to be removed before its
    // window is gone. The local pointer still serves for the call below.
    if (message == WM_NCDESTROY) {
        RemovePropW(window, L"VantoroTypingTarget");
    }
    return CallWindowProcW(target->editProc, window, message, wParam, lParam);
}

std::wstring TypingTarget::Text() const
{
    const int length = GetWindowTextLengthW(edit);
    // One character more than the text, because GetWindowTextW writes a terminator; the resize
    // below drops it again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(edit, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

void TypingTarget::SetText(const std::wstring& text)
{
    SetWindowTextW(edit, text.c_str());
    // Setting the text puts the caret at the start. An empty selection behind the last character
    // moves it, so that typed text is appended.
    SendMessageW(edit, EM_SETSEL, text.size(), text.size());
}

// Returns the end of the selection, which is the caret position when nothing is selected.
DWORD TypingTarget::Caret() const
{
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return end;
}

namespace {

// Message boxes have the dialog class and a static text 0xFFFF. Under Wine without a window manager
// they may not report themselves visible yet, so that is not asked.
HWND FindMessageBoxOfThisProcess()
{
    // The callback has no captures, as a Windows callback needs a plain function, so the result
    // travels through its LPARAM. It stays null when no box is found.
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
    return box;
}

} // namespace

namespace {

// A timer callback gets no pointer of the caller's, so the current watcher is kept here; there can
// be one at a time.
MessageBoxWatcher* g_messageBoxWatcher = nullptr;

} // namespace

// The box is closed from a thread timer: it fires only inside the box's own modal loop, on this thread,
// so the box exists and is running when it is looked for. (A watcher thread that posted from outside
// lost the race now and then under Wine and left the box open for ever.)
MessageBoxWatcher::MessageBoxWatcher()
{
    g_messageBoxWatcher = this;
    // Without a window the system assigns the timer ID, and KillTimer needs that returned value.
    timer = SetTimer(nullptr, 0, 20, &MessageBoxWatcher::OnTimer);
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    // A WM_TIMER already in the queue can still arrive after this, which is why OnTimer also
    // checks for a null watcher.
    KillTimer(nullptr, timer);
    g_messageBoxWatcher = nullptr;
}

// Looks for a box on each tick and does nothing until there is one. Text and caption are read
// before the box is closed; a later box overwrites them. Texts longer than 511 characters are cut.
void CALLBACK MessageBoxWatcher::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    MessageBoxWatcher* watcher = g_messageBoxWatcher;
    HWND box = FindMessageBoxOfThisProcess();
    if (watcher == nullptr || box == nullptr) {
        return;
    }
    wchar_t buffer[512] = {};
    GetDlgItemTextW(box, 0xFFFF, buffer, 512);
    watcher->text = buffer;
    GetWindowTextW(box, buffer, 512);
    watcher->caption = buffer;
    // Makes the message box call return IDOK, whatever buttons the box shows.
    EndDialog(box, IDOK);
}

// SendMessageW returns after the window has handled the close, and pumping then clears leftover
// messages, WM_QUIT among them. The classes go last, since a class cannot be unregistered while a
// window of it exists; without this step the next main window would find them already registered.
void CloseMainWindow(HWND window)
{
    if (IsWindow(window)) {
        SendMessageW(window, WM_CLOSE, 0, 0);
    }
    PumpPending();
    UnregisterClassW(kMainWindowClass, GetModuleHandleW(nullptr));
    UnregisterClassW(L"ToggleSwitch", GetModuleHandleW(nullptr));
}

// The list box keeps a pointer to a LogEntry as each item's data. The entries are copied, so the
// result can be used after the window has been closed. If the list is missing or empty, the result
// is empty.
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

// The handle belongs to the clipboard and must not be freed, and it is dependable only until
// CloseClipboard, so the text is copied first. An empty result can also mean that the clipboard
// could not be opened or holds no text.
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

std::optional<DWORD> ClipboardFormatDword(const wchar_t* name)
{
    std::optional<DWORD> value;
    // Registering a name that already exists returns the existing format number, so this finds the
    // format another part of the program registered.
    const UINT format = RegisterClipboardFormatW(name);
    if (format == 0 || !OpenClipboard(nullptr)) {
        return value;
    }
    if (HANDLE data = GetClipboardData(format)) {
        // GlobalSize may report more than was asked for at allocation, so larger blocks are
        // accepted; smaller ones give no value.
        if (GlobalSize(data) >= sizeof(DWORD)) {
            if (const void* bytes = GlobalLock(data)) {
                DWORD read = 0;
                std::memcpy(&read, bytes, sizeof read);
                value = read;
                GlobalUnlock(data);
            }
        }
    }
    CloseClipboard();
    return value;
}

void SetClipboardTextForTest(const std::wstring& text)
{
    // The clipboard needs an owner window: after opening it with null, EmptyClipboard leaves it
    // without an owner and SetClipboardData fails.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (OpenClipboard(owner)) {
        EmptyClipboard();
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        std::memcpy(GlobalLock(block), text.c_str(), bytes);
        GlobalUnlock(block);
        // From here on the system owns the block, so it is not freed. It also outlives the owner
        // window, because the data is given outright and not promised for later.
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
// Points to a local of TrayMenuGreyedItems and is valid only while that function runs.
MenuProbe* g_menuProbe = nullptr;

LRESULT CALLBACK MenuProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message comes just before the popup is shown. The states are read before the window's
    // own procedure sees the message, so they are those the menu was opened with.
    if (message == WM_INITMENUPOPUP && g_menuProbe != nullptr) {
        auto menu = reinterpret_cast<HMENU>(wParam);
        for (UINT id : {IDM_OPEN, IDM_START_SERVER, IDM_STOP_SERVER, IDM_ABOUT, IDM_QUIT}) {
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

std::vector<UINT> TrayMenuGreyedItems(HWND window)
{
    MenuProbe probe;
    g_menuProbe = &probe;
    probe.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MenuProbeProc)));
    // Plays a right click on the tray icon: the low word carries the mouse message. The menu runs
    // its own message loop inside this call, and the replaced procedure looks at it there. Call
    // this on the window's thread.
    OnTrayNotify(window, MAKELPARAM(WM_RBUTTONUP, 1));
    // The old procedure goes back before the pointer is cleared, because MenuProbeProc reads
    // previous from it for each message.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(probe.previous));
    g_menuProbe = nullptr;
    return probe.greyed;
}

// Wine maps drive Z: to the root of the host's file system, so /tmp/a becomes Z:\tmp\a. Bytes are
// widened one by one, which is right for ASCII paths only.
std::wstring WindowsPath(const std::string& hostPath)
{
    std::wstring path = L"Z:" + std::wstring(hostPath.begin(), hostPath.end());
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// A process ID of 0 matches the windows of every process. Only top-level windows are searched.
std::vector<HWND> MainWindowsOf(DWORD process)
{
    struct Search {
        DWORD process;
        std::vector<HWND> windows;
    } search{process, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            wchar_t className[32] = {};
            GetClassNameW(window, className, 32);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (std::wstring(className) == L"Vantoro" && (search->process == 0 || owner == search->process)) {
                search->windows.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

Program::Program(const std::filesystem::path& exe)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, so it needs a buffer of its own and not a
    // constant. The quotes keep a path with spaces as one argument.
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             exe.parent_path().c_str(), &startup, &info) != FALSE;
}

// Ends the program if it is still running and waits up to 30 seconds for it to go, because
// TerminateProcess returns before the process has given up its files and ports.
Program::~Program()
{
    if (started) {
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 30000);
        }
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

// The window appears some time after the process starts, so this asks again for up to 60 seconds
// and returns null if none shows up.
HWND Program::WaitForWindow()
{
    HWND window = nullptr;
    (void)WaitUntil(
        [&] {
            auto windows = MainWindowsOf(info.dwProcessId);
            window = windows.empty() ? nullptr : windows.front();
            return window != nullptr;
        },
        std::chrono::seconds(60));
    return window;
}

// Returns -1 when the program is still running after the given time; an exit code of 0xFFFFFFFF
// looks the same.
int Program::WaitForExit(DWORD milliseconds)
{
    if (WaitForSingleObject(info.hProcess, milliseconds) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return static_cast<int>(code);
}

namespace {

UINT(WINAPI* g_realSendInput)(UINT, LPINPUT, int) = nullptr;
// These are atomic because the code under test may call SendInput on a thread other than the one
// that set them.
std::atomic<UINT> g_partialMinimum{0};
std::atomic<UINT> g_partialInserted{0};
std::atomic<bool> g_partialArmed{false};
std::atomic<bool> g_partialHappened{false};

// Shortens one call and lets the rest through. With a minimum of 4 and 2 to insert, a call with 1
// event passes whole, the next with 6 inserts and returns 2, and a later one with 6 passes whole
// again.
UINT WINAPI CutShortSendInput(UINT count, LPINPUT inputs, int size)
{
    // The size is compared first, so a small call does not use up the single shot. The exchange
    // lets just one of several simultaneous calls have it.
    if (count >= g_partialMinimum.load() && g_partialArmed.exchange(false)) {
        const UINT wanted = g_partialInserted.load();
        // For zero the real function is not called, since SendInput treats an empty list as an
        // error.
        const UINT inserted = wanted == 0 ? 0 : g_realSendInput(wanted, inputs, size);
        g_partialHappened = true; // only now: what was let in is in the input queues
        return inserted;
    }
    return g_realSendInput(count, inputs, size);
}

// The import table can be write-protected once the program is loaded, so the page is made writable
// for the change and then gets its previous protection back.
template <typename Function> void SetImport(Function& slot, Function function)
{
    DWORD previous = 0;
    (void)VirtualProtect(&slot, sizeof(slot), PAGE_READWRITE, &previous);
    slot = function;
    (void)VirtualProtect(&slot, sizeof(slot), previous, &previous);
}

void SetSendInputImport(UINT(WINAPI* function)(UINT, LPINPUT, int))
{
    SetImport(__imp_SendInput, function);
}

// Guards g_network, which a test may replace while server threads read it through the simulated
// functions.
std::mutex g_networkMutex;
NetworkSnapshot g_network;
ULONG(WINAPI* g_realGetAdaptersAddresses)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG) = nullptr;
int(WINAPI* g_realGethostname)(char*, int) = nullptr;

// Rounds up to a multiple of 16, so that each record placed after another is properly aligned: 1
// and 16 give 16, 20 gives 32.
std::size_t Aligned(std::size_t size)
{
    return (size + 15) / 16 * 16;
}

// Takes the next piece of the buffer and moves free past it for the caller. The buffer was zeroed
// before, so the port is 0 and a text that is no IPv4 address leaves 0.0.0.0.
sockaddr_in* PlaceAddress(unsigned char*& free, const std::string& text)
{
    auto* address = reinterpret_cast<sockaddr_in*>(free);
    free += Aligned(sizeof(sockaddr_in));
    address->sin_family = AF_INET;
    (void)inet_pton(AF_INET, text.c_str(), &address->sin_addr);
    return address;
}

// Lays the simulated adapters out in the caller's buffer as the real function does: one block of
// linked records, with the strings and socket addresses they point to.
ULONG WINAPI SimulatedGetAdaptersAddresses(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES buffer, PULONG size)
{
    // The lock covers one call. If the snapshot grows between a caller's size query and its second
    // call, that second call reports the new size and asks for a larger buffer.
    std::lock_guard<std::mutex> lock(g_networkMutex);
    if (g_network.adapters.empty()) {
        return ERROR_NO_DATA;
    }
    // This sum has to match the pieces placed below, rounding included, or the writes run past the
    // buffer. A description of three characters counts as (3 + 1) * 2 = 8 bytes, rounded up to 16.
    std::size_t needed = 0;
    for (const NetworkAdapter& adapter : g_network.adapters) {
        needed +=
            Aligned(sizeof(IP_ADAPTER_ADDRESSES)) + Aligned((adapter.description.size() + 1) * sizeof(wchar_t)) +
            (adapter.hasGateway ? Aligned(sizeof(IP_ADAPTER_GATEWAY_ADDRESS)) + Aligned(sizeof(sockaddr_in)) : 0) +
            adapter.addresses.size() *
                (Aligned(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + Aligned(sizeof(sockaddr_in)));
    }
    if (buffer == nullptr || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    // Zeroing ends the linked lists, since the Next pointers of the last records stay null, and
    // leaves fields that are not simulated at 0.
    std::memset(buffer, 0, needed);
    auto* free = reinterpret_cast<unsigned char*>(buffer);
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (const NetworkAdapter& adapter : g_network.adapters) {
        auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(free);
        free += Aligned(sizeof(IP_ADAPTER_ADDRESSES));
        entry->Length = sizeof(IP_ADAPTER_ADDRESSES);
        entry->IfType = adapter.interfaceType;
        entry->OperStatus = adapter.up ? IfOperStatusUp : IfOperStatusDown;
        entry->Description = reinterpret_cast<wchar_t*>(free);
        std::memcpy(free, adapter.description.c_str(), (adapter.description.size() + 1) * sizeof(wchar_t));
        free += Aligned((adapter.description.size() + 1) * sizeof(wchar_t));
        if (adapter.hasGateway) {
            auto* gateway = reinterpret_cast<IP_ADAPTER_GATEWAY_ADDRESS*>(free);
            free += Aligned(sizeof(IP_ADAPTER_GATEWAY_ADDRESS));
            gateway->Length = sizeof(IP_ADAPTER_GATEWAY_ADDRESS);
            gateway->Address.lpSockaddr = reinterpret_cast<sockaddr*>(PlaceAddress(free, "192.168.255.254"));
            gateway->Address.iSockaddrLength = sizeof(sockaddr_in);
            entry->FirstGatewayAddress = gateway;
        }
        // Remembers the end of this adapter's address list, so that addresses are linked in the
        // order of the snapshot; previous does the same for the adapters.
        IP_ADAPTER_UNICAST_ADDRESS* lastUnicast = nullptr;
        for (const std::string& text : adapter.addresses) {
            auto* unicast = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(free);
            free += Aligned(sizeof(IP_ADAPTER_UNICAST_ADDRESS));
            unicast->Length = sizeof(IP_ADAPTER_UNICAST_ADDRESS);
            unicast->Address.lpSockaddr = reinterpret_cast<sockaddr*>(PlaceAddress(free, text));
            unicast->Address.iSockaddrLength = sizeof(sockaddr_in);
            (lastUnicast == nullptr ? entry->FirstUnicastAddress : lastUnicast->Next) = unicast;
            lastUnicast = unicast;
        }
        (previous == nullptr ? buffer : previous->Next) = entry;
        previous = entry;
    }
    return ERROR_SUCCESS;
}

int WINAPI SimulatedGethostname(char* name, int length)
{
    std::lock_guard<std::mutex> lock(g_networkMutex);
    // The name localhost needs 9 characters and a terminator, hence the limit of 10. An empty
    // address list stands for a host name that cannot be found out, and the call then fails.
    if (g_network.hostNameAddresses.empty() || length < 10) {
        WSASetLastError(WSAENETDOWN);
        return SOCKET_ERROR;
    }
    std::strcpy(name, "localhost");
    return 0;
}

} // namespace

SimulatedNetwork::SimulatedNetwork(const NetworkSnapshot& network)
{
    // Set comes first because it may throw, and nothing has been redirected at that point. The
    // real functions are saved before the slots change, so that the destructor can put them back.
    Set(network);
    g_realGetAdaptersAddresses = __imp_GetAdaptersAddresses;
    g_realGethostname = __imp_gethostname;
    SetImport(__imp_GetAdaptersAddresses, SimulatedGetAdaptersAddresses);
    SetImport(__imp_gethostname, SimulatedGethostname);
}

SimulatedNetwork::~SimulatedNetwork()
{
    SetImport(__imp_GetAdaptersAddresses, g_realGetAdaptersAddresses);
    SetImport(__imp_gethostname, g_realGethostname);
}

void SimulatedNetwork::Set(const NetworkSnapshot& network)
{
    const bool loopbackHost =
        network.hostNameAddresses == std::vector<std::string>{"127.0.0.1"} || network.hostNameAddresses.empty();
    if (!loopbackHost) {
        throw std::invalid_argument("SimulatedNetwork: the host name can only resolve to 127.0.0.1 or fail");
    }
    std::lock_guard<std::mutex> lock(g_networkMutex);
    g_network = network;
}

// The slot is redirected last: CutShortSendInput relies on the saved real function and on the
// limits from its first call. Arming also comes after the limits are set.
PartialSendInput::PartialSendInput(UINT minimumCount, UINT inserted)
{
    g_realSendInput = __imp_SendInput;
    g_partialMinimum = minimumCount;
    g_partialInserted = inserted;
    g_partialHappened = false;
    g_partialArmed = true;
    SetSendInputImport(CutShortSendInput);
}

// Disarms first, so that a call already on its way through the replacement is no longer shortened.
PartialSendInput::~PartialSendInput()
{
    g_partialArmed = false;
    SetSendInputImport(g_realSendInput);
}

// Becomes true after the shortened call has inserted its events, so a test that waits for it can
// count on them being in the input queue.
bool PartialSendInput::Happened() const
{
    return g_partialHappened.load();
}

} // namespace test_support
