// The benchmark driver behind scripts/bench.sh: starts Vantoro.exe and a bare server built from the same
// HTTP library, drives both over 127.0.0.1 only, receives what Vantoro types in windows of its own, and
// prints every figure side by side with ratios. Not a test: it judges nothing, it measures.
//
// Usage: bench_client <Vantoro.exe> <bare_server.exe> <webroot folder> [--misbehaving-only]
#include "app/AppIds.h"
#include "tests/ScreenTestSupport.h"
#include "tests/TestSupport.h"
#include "tests/tools/BenchCommon.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace bench;
using namespace test_support;

namespace {

// ---- processes ----

struct Child {
    PROCESS_INFORMATION info{};
    // Tells the destructor whether `info` holds two open handles; without a started process there
    // is nothing to end or close.
    bool started = false;

    // The path is quoted because it may contain spaces, and the line is a writable string because
    // CreateProcessW may modify that buffer. For bare_server.exe and port 8080 it reads
    // "<folder>\bare_server.exe" 8080. The child's working directory is the folder of its exe,
    // which in wmain is the temporary folder that also holds webroot and vantoro.toml.
    Child(const std::filesystem::path& exe, const std::wstring& arguments)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        std::wstring line = L"\"" + exe.wstring() + L"\" " + arguments;
        started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 exe.parent_path().c_str(), &startup, &info) != FALSE;
    }
    ~Child()
    {
        if (started) {
            // A wait of 0 ms is just a question: WAIT_TIMEOUT means the process still runs. After
            // MeasureQuit it has normally ended, and nothing is terminated.
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(info.hProcess, 9);
                // TerminateProcess returns before the process is gone. The wait gives it up to 10
                // seconds, so that its exe is no longer in use when wmain's temporary folder,
                // declared earlier and so destroyed later, is cleaned up.
                WaitForSingleObject(info.hProcess, 10000);
            }
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
    // A copy would close the same two handles a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
};

// Joins the two 32-bit halves into one count of 100 ns units, 10,000 to the millisecond: 156,250
// units become 15.625 ms. Meant for durations such as the CPU times below.
double FileTimeMs(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 10000.0;
}

// Kernel and user time together, since the thread was created. The creation and exit times are
// asked for because the call requires the pointers. Callers compare two readings, and -1 marks one
// that could not be taken.
double ThreadCpuMs(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) {
        return -1;
    }
    return FileTimeMs(kernel) + FileTimeMs(user);
}

// All threads of a process, added up (Wine reports times per thread only).
double ProcessCpuMs(DWORD process)
{
    // The snapshot lists the threads of the whole system, so the loop has to pick out those owned
    // by `process`. A thread that has ended is not listed and its time drops out of the sum, which
    // is why wmain lets the idle workers end before it compares two readings.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    double total = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process) {
            continue;
        }
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread != nullptr) {
            const double ms = ThreadCpuMs(thread);
            // Skips the -1 of a failed reading, which would otherwise be subtracted from the sum.
            if (ms > 0) {
                total += ms;
            }
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return total;
}

// ---- windows that receive what Vantoro types ----

struct Received {
    // Entries are appended in order of arrival and not removed. A measurement notes the size
    // before it sends, and the entry at that index is then the first to arrive afterwards.
    std::vector<std::pair<wchar_t, Clock::time_point>> chars;
    std::vector<Clock::time_point> rightKeys;
    std::vector<Clock::time_point> pastes; // Ctrl+V reaching the EDIT
    // Filled in step with `pastes`: the same index in both lists is the start and the end of one
    // paste.
    std::vector<Clock::time_point> pastesDone;
};
// Filled by the window procedures below, which run on the main thread while it pumps messages, and
// read on that thread too. That is why there is no lock, and why the calls given to SenderThread
// must not touch it.
Received g_received;
// The EDIT control's own procedure, stored when EditTarget replaces it. EditProc passes its
// messages on to it, so the control goes on working as usual.
WNDPROC g_editProc = nullptr;

// Stamps the time as the message is handled, so a later look at the lists does not add to the
// figure. Characters and the right arrow key are swallowed after being noted; other messages get
// the default handling. EditTarget's frame window uses this procedure as well.
LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR) {
        g_received.chars.emplace_back(static_cast<wchar_t>(wParam), Clock::now());
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_RIGHT) {
        g_received.rightKeys.push_back(Clock::now());
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR && wParam == 0x16) { // Ctrl+V
        g_received.pastes.push_back(Clock::now());
        // The control pastes inside this call, so the stamps on either side of it enclose the
        // control's own share of the time. AddPaste receives that share separately.
        const LRESULT result = CallWindowProcW(g_editProc, window, message, wParam, lParam);
        g_received.pastesDone.push_back(Clock::now());
        return result;
    }
    return CallWindowProcW(g_editProc, window, message, wParam, lParam);
}

// A plain top-level window that has the keyboard focus, so that injected input arrives at
// RecorderProc. It belongs to the thread that creates it, and that thread has to pump messages for
// anything to be recorded.
class Recorder {
  public:
    Recorder()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecorderProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VantoroBenchRecorder";
        // EditTarget creates its frame from this class without registering it, so a Recorder has
        // to be made first.
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"VantoroBenchRecorder", L"bench recorder", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 10, 10, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        Focus();
    }
    ~Recorder() { DestroyWindow(window); }
    // Called again whenever another window may have taken the focus, as after minimising Vantoro's
    // window. It waits up to 5 seconds for the focus to arrive, and goes on without it after that.
    void Focus()
    {
        SetForegroundWindow(window);
        SetActiveWindow(window);
        SetFocus(window);
        (void)PumpUntil([&] { return GetFocus() == window; }, std::chrono::seconds(5));
    }
    HWND window = nullptr;
};

// A window with a real multi-line EDIT control for the clipboard figures: the control carries out
// the paste itself, while EditProc notes when it starts and ends.
class EditTarget {
  public:
    EditTarget()
    {
        frame = CreateWindowExW(0, L"VantoroBenchRecorder", L"bench edit", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                                10, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        edit =
            CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                            0, 0, 380, 260, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
        // A limit of 0 raises the control's text limit to its maximum, so the limit cannot cut
        // short the 8,000 and 10,000 characters pasted below.
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        // SetWindowLongPtrW returns the procedure it replaces, and EditProc needs that one to
        // forward to.
        g_editProc =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
        SetForegroundWindow(frame);
        SetActiveWindow(frame);
        SetFocus(edit);
        (void)PumpUntil([&] { return GetFocus() == edit; }, std::chrono::seconds(5));
    }
    // Destroying the frame destroys its child, the EDIT, with it.
    ~EditTarget() { DestroyWindow(frame); }
    // The buffer has one character more than the text because GetWindowTextW writes a terminating
    // null; the resize cuts it off again, so the result can be compared with == and by size. An
    // empty control gives an empty string.
    std::wstring Text() const
    {
        const int length = GetWindowTextLengthW(edit);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        GetWindowTextW(edit, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(length));
        return text;
    }
    HWND frame = nullptr;
    HWND edit = nullptr;
};

// ---- HTTP ----

// Opens idle connections (connected, nothing sent; from 127.0.0.2 onwards, 12 from each address, as
// several phones would), then times one POST on a fresh connection.
double AnswerWithIdleConnections(const Server& server, int idle)
{
    std::vector<SOCKET> sockets;
    for (int i = 0; i < idle; ++i) {
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<u_long>(i / 12));
        (void)bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(server.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            sockets.push_back(s);
        } else {
            closesocket(s);
        }
    }
    Sleep(200); // let the server take them all
    auto client = MakeClient(server.port, false);
    const double ms = TimedPost(client, server.Path("/input"), {{"text", ""}});
    // The idle sockets are closed after the timed post and not before, since their being open is
    // what is measured.
    for (SOCKET s : sockets) {
        closesocket(s);
    }
    return ms;
}

// One thread that makes the timed requests, started once. A thread started per request would add its
// start to every figure: under Wine that alone takes milliseconds, and no part of the server's answer.
class SenderThread {
  public:
    // The lambda uses the mutex, the condition variable and `pending` at once. `thread` is
    // therefore declared last, so that those three exist before it starts.
    SenderThread() : thread([this] { Loop(); }) {}
    SenderThread(const SenderThread&) = delete;
    SenderThread& operator=(const SenderThread&) = delete;

    // Hands one call to the thread and returns a future for its result, or for the exception it
    // threw. There is a single slot and no queue, so a caller must wait for the future before it
    // calls Run again; a job not yet picked up would be overwritten.
    template <typename Call> auto Run(Call call)
    {
        // A packaged_task can only be moved, while std::function needs something that can be
        // copied; the shared pointer gives it that.
        auto task = std::make_shared<std::packaged_task<decltype(call())()>>(std::move(call));
        auto future = task->get_future();
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending = [task] { (*task)(); };
        }
        wake.notify_one();
        return future;
    }

  private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return static_cast<bool>(pending); });
            // The job is moved out and the slot cleared, because a moved-from std::function is not
            // guaranteed to be empty and the wait's condition would then run it again. The job
            // itself runs unlocked, so Run does not block on the mutex for as long as a request
            // lasts.
            auto job = std::move(pending);
            pending = nullptr;
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> pending;
    std::thread thread;
};

// Lives until the process ends: its thread only ever waits between requests.
SenderThread& Sender()
{
    // Not deleted on purpose: Loop has no way out, and destroying a std::thread that is still
    // joinable ends the program through std::terminate.
    static SenderThread* sender = new SenderThread;
    return *sender;
}

// Runs a blocking request on the sender thread while this thread keeps handling window messages,
// so typed characters are received and stamped even before the reply is in. After 120 seconds the
// pumping stops and get() simply waits. The call is finished when this returns, so it may capture
// the caller's locals by reference.
template <typename Call> auto WhilePumping(Call call)
{
    auto future = Sender().Run(std::move(call));
    (void)PumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                    std::chrono::seconds(120));
    return future.get();
}

// Reads the token off the screen: it asks for a repaint, gives it 300 ms and decodes the QR code
// within a fixed rectangle of the client area. Twenty tries take at least 6 seconds. The window
// has to be visible and uncovered there. An empty string means that no code with a token was read.
std::string ReadToken(HWND window)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        InvalidateRect(window, nullptr, FALSE);
        Sleep(300);
        POINT topLeft{526, 96};
        POINT bottomRight{764, 296};
        ClientToScreen(window, &topLeft);
        ClientToScreen(window, &bottomRight);
        const auto url = DecodeQrOnScreen(RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
        if (url) {
            const auto at = url->find("token=");
            if (at != std::string::npos) {
                // The 6 skips "token=" itself. What remains up to the end of the URL is taken as
                // the token, so "?token=abc" gives "abc".
                return url->substr(at + 6);
            }
        }
    }
    return {};
}

// ---- clients that misbehave ----

// Connections that send half a request head and then one byte each half second, from one address.
class Tricklers {
  public:
    Tricklers(int port, int count, const std::string& head, const char* from = "127.0.0.1")
    {
        // Connections that do not open or do not take the head are left out, so Count() may be
        // lower than `count`.
        for (int i = 0; i < count; ++i) {
            auto connection = std::make_unique<RawConnection>(port, from);
            if (connection->Connected() && connection->Send(head)) {
                connections.push_back(std::move(connection));
            }
        }
        thread = std::thread([this] {
            while (!done.load()) {
                for (const auto& connection : connections) {
                    (void)connection->Send("a");
                }
                // Waits half a second in steps of 10 ms, so that the destructor is not held up for
                // the whole interval.
                for (int i = 0; i < 50 && !done.load(); ++i) {
                    Sleep(10);
                }
            }
        });
    }
    ~Tricklers()
    {
        // The thread is stopped before the connections it sends on are destroyed as members.
        done.store(true);
        thread.join();
    }
    Tricklers(const Tricklers&) = delete;
    Tricklers& operator=(const Tricklers&) = delete;
    [[nodiscard]] std::size_t Count() const { return connections.size(); }

  private:
    std::vector<std::unique_ptr<RawConnection>> connections;
    std::atomic<bool> done{false};
    std::thread thread;
};

const std::string kTrickleHead = "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

// One POST /input from a fresh connection made from the address `from`, to its reply (ms, -1: none).
double PhonePostMs(int port, const std::string& token, const char* from)
{
    RawConnection connection(port, from);
    // Taken once the connection object exists, so connecting is not part of the time.
    const auto start = Clock::now();
    if (!connection.Connected() ||
        !connection.Send("POST /input?token=" + token +
                         "&text= HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                         "Content-Length: 0\r\nConnection: close\r\n\r\n")) {
        return -1;
    }
    return connection.ReadStatus(std::chrono::seconds(60)) == 200 ? Ms(Clock::now() - start) : -1;
}

// Judges by the two buttons: START can be pressed and STOP cannot. Both are asked, so a moment
// when both are disabled does not count as stopped.
bool ShowsStopped(HWND window)
{
    return IsWindowEnabled(GetDlgItem(window, IDM_START_SERVER)) &&
           !IsWindowEnabled(GetDlgItem(window, IDM_STOP_SERVER));
}

// A time that did not end within the minute waited for.
std::string Shown(double ms)
{
    return ms < 0 ? "none in 60 s" : Number(ms);
}

// STOP, to the moment the window shows the server stopped (ms).
double StopMs(HWND window)
{
    // The clock starts before the command is posted. PostMessageW returns at once, so the time
    // covers the window's handling of STOP up to the change of its buttons, as seen by the
    // polling.
    const auto start = Clock::now();
    PostMessageW(window, WM_COMMAND, IDM_STOP_SERVER, 0);
    return WaitUntil([&] { return ShowsStopped(window); }, std::chrono::seconds(60)) ? Ms(Clock::now() - start) : -1;
}

// START, and the new token once the server answers.
std::string StartAgain(HWND window, int port)
{
    PostMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
    // Needs both the buttons' change and a port that accepts connections before the new token is
    // read from the QR code. Empty if either does not happen within 60 seconds, or if the code
    // cannot be read.
    if (!WaitUntil([&] { return !ShowsStopped(window) && CanConnect(port); }, std::chrono::seconds(60))) {
        return {};
    }
    return ReadToken(window);
}

// From each of `addresses` (127.0.0.2 onwards) 16 connections that trickle a token-less request head a
// byte every 100 ms and connect again as soon as the server closes one.
class ReconnectingTricklers {
  public:
    ReconnectingTricklers(int port, int addresses) : port(port)
    {
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < 16; ++i) {
                clients.push_back(Client{
                    "127.0." + std::to_string((a + 2) / 256) + "." + std::to_string((a + 2) % 256), nullptr, 0});
            }
        }
        thread = std::thread([this] {
            const std::string head = "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                     "application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\ntext=slow";
            while (!done.load()) {
                for (Client& client : clients) {
                    // Opens a connection where there is none yet, where the request has been sent
                    // to its end, or where sending failed. A fresh connection gets its first byte
                    // in the next pass, 100 ms later.
                    if (client.connection == nullptr || client.sent >= head.size() ||
                        !client.connection->Send(head.substr(client.sent, 1))) {
                        client.connection = std::make_unique<RawConnection>(this->port, client.from.c_str());
                        client.sent = 0;
                        continue;
                    }
                    ++client.sent;
                }
                Sleep(100);
            }
        });
    }
    ~ReconnectingTricklers()
    {
        done.store(true);
        thread.join();
    }
    ReconnectingTricklers(const ReconnectingTricklers&) = delete;
    ReconnectingTricklers& operator=(const ReconnectingTricklers&) = delete;

  private:
    struct Client {
        std::string from;
        std::unique_ptr<RawConnection> connection;
        // How many bytes of the request this connection has sent, which is also the index of the
        // next one.
        std::size_t sent;
    };
    int port;
    std::vector<Client> clients;
    std::atomic<bool> done{false};
    std::thread thread;
};

// A phone's POSTs while `addresses` x 16 connections trickle and reconnect: p50 and p99 of 40 answers,
// the resident peak's growth, and the most handles the process held meanwhile (its sockets among them).
void MeasurePhoneUnderTricklers(HANDLE process, int port, const std::string& token, int addresses)
{
    DWORD handlesBefore = 0;
    (void)GetProcessHandleCount(process, &handlesBefore);
    std::atomic<bool> sampling{true};
    std::atomic<DWORD> mostHandles{handlesBefore};
    // The lambda refers to locals of this function, so the thread has to be joined before they go
    // out of scope. It is the only writer of mostHandles after the start, so comparing and storing
    // separately loses no maximum.
    std::thread sampler([&] {
        while (sampling.load()) {
            DWORD handles = 0;
            if (GetProcessHandleCount(process, &handles) && handles > mostHandles.load()) {
                mostHandles.store(handles);
            }
            Sleep(5);
        }
    });
    PeakSampler peak([process] { return ResidentMiB(process); });
    std::vector<double> phone;
    int unanswered = 0;
    {
        ReconnectingTricklers tricklers(port, addresses);
        // Gives the tricklers a second to connect before the phone begins to post.
        Sleep(1000);
        for (int i = 0; i < 40; ++i) {
            const double ms = PhonePostMs(port, token, "127.0.0.250");
            // Posts without an answer are counted apart, because a -1 among the times would pull
            // the percentiles down. The 0 after the comma gives both branches the same type.
            ms < 0 ? ++unanswered : (phone.push_back(ms), 0);
            Sleep(150);
        }
    }
    const double growth = peak.Growth();
    sampling.store(false);
    sampler.join();
    const std::string what = std::to_string(addresses) + " addresses x 16 trickling";
    Add("phone POST p50 while " + what + " (ms)", Percentile(phone, 0.5), 1000, "1000 (goal, p99)");
    Add("phone POST p99 while " + what + " (ms), " + std::to_string(unanswered) + " of 40 unanswered",
        Percentile(phone, 0.99), 1000, "1000 (goal)");
    Add("resident peak growth while " + what + " (MiB)", growth, 16, "16 (goal)");
    Add("most handles while " + what + " (before: " + std::to_string(handlesBefore) + ")",
        static_cast<double>(mostHandles.load()), -1, "bounded", 0);
}

// Quit while one client trickles a request head: to the end of the process, which is gone afterwards.
void MeasureQuit(const Child& vantoro, HWND window, int port)
{
    {
        // Declared inside the block so that it trickles until the process has ended or the 30
        // seconds are over.
        Tricklers trickler(port, 1, kTrickleHead);
        Sleep(300);
        const auto start = Clock::now();
        PostMessageW(window, WM_CLOSE, 0, 0);
        // The handle of a process becomes signalled when the process ends, so this times the whole
        // shutdown and not just the closing of the window.
        const bool ended = WaitForSingleObject(vantoro.info.hProcess, 30000) == WAIT_OBJECT_0;
        AddText("Quit while a client trickles: to the end of the process (ms)",
                ended ? Number(Ms(Clock::now() - start)) : "> 30000", "500 (goal)", "");
    }
}

// The figures of clients that misbehave. Ends with Quit: the Vantoro process is gone afterwards.
void MeasureMisbehavingClients(const Child& vantoro, const Child& bare, HWND window, int port, int barePort,
                               std::string token)
{
    // The token is read from the QR code on the screen: the window must be shown.
    ShowWindow(window, SW_RESTORE);
    (void)WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, std::chrono::seconds(10));
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    {
        // 64 << 20 is 67,108,864 bytes, the same number that the head announces.
        const std::size_t size = 64u << 20;
        const std::string head = "POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form +
                                 "Content-Length: " + std::to_string(size) + "\r\n\r\n";
        const HugeResult mine = SendHuge(vantoro.info.hProcess, port, head, size, "", false);
        const HugeResult theirs = SendHuge(bare.info.hProcess, barePort, head, size, "", false);
        Add("64 MiB POST body, no token: resident peak growth (MiB)", mine.growthMiB, theirs.growthMiB);
        Add("64 MiB POST body, no token: to the answer (ms), status " + std::to_string(mine.status) + " / " +
                std::to_string(theirs.status),
            mine.ms, theirs.ms, "", 0);
    }
    {
        const std::string head = "POST /input?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form +
                                 "Transfer-Encoding: chunked\r\n\r\n";
        const std::string bareHead =
            "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n";
        // Chunked, so no length is announced and the size shows only as the data arrives. This
        // request carries the token, unlike the one before, so a missing token is no reason to
        // refuse it.
        const HugeResult mine = SendHuge(vantoro.info.hProcess, port, head, 32u << 20, "", true);
        const HugeResult theirs = SendHuge(bare.info.hProcess, barePort, bareHead, 32u << 20, "", true);
        Add("32 MiB chunked POST /input: resident peak growth (MiB), status " + std::to_string(mine.status) +
                " / " + std::to_string(theirs.status),
            mine.growthMiB, theirs.growthMiB);
    }
    {
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ";
        // The head stops inside the X-Long value; 48 MiB of filler follow, and then the "\r\n\r\n"
        // that would end the head.
        const HugeResult mine = SendHuge(vantoro.info.hProcess, port, head, 48u << 20, "\r\n\r\n", false);
        const HugeResult theirs = SendHuge(bare.info.hProcess, barePort, head, 48u << 20, "\r\n\r\n", false);
        Add("48 MiB header line: resident peak growth (MiB), status " + std::to_string(mine.status) + " / " +
                std::to_string(theirs.status),
            mine.growthMiB, theirs.growthMiB);
    }
    // Heads that the library would read otherwise than a plain reading (no token needed).
    for (const auto& [name, head] : std::vector<std::pair<std::string, std::string>>{
             {"' POST' (space before the method)",
              " POST /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form + "Content-Length: 67108864\r\n\r\n"},
             {"bare-LF Content-Length: 5",
              "POST /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form + "Content-Length: 5\n\r\n"}}) {
        const HugeResult mine = SendHuge(vantoro.info.hProcess, port, head, 64u << 20, "", false);
        const HugeResult theirs = SendHuge(bare.info.hProcess, barePort, head, 64u << 20, "", false);
        Add("64 MiB after " + name + ": resident peak growth (MiB), status " + std::to_string(mine.status) +
                " / " + std::to_string(theirs.status),
            mine.growthMiB, theirs.growthMiB);
        Add("64 MiB after " + name + ": to the answer (ms)", mine.ms, theirs.ms, "", 0);
    }
    MeasurePhoneUnderTricklers(vantoro.info.hProcess, port, token, 4);
    MeasurePhoneUnderTricklers(vantoro.info.hProcess, port, token, 40);
    {
        const double alone = PhonePostMs(port, token, "127.0.0.2");
        double crowded = -1;
        std::size_t open = 0;
        {
            Tricklers tricklers(port, 120, kTrickleHead);
            open = tricklers.Count();
            Sleep(500);
            crowded = PhonePostMs(port, token, "127.0.0.2");
        }
        AddText("POST from 127.0.0.2 while 127.0.0.1 trickles on " + std::to_string(open) + " connections (ms)",
                crowded < 0 ? "none in 60 s" : Number(crowded), Number(alone, 1) + " (alone)", Ratio(crowded, alone));
    }
    (void)WaitUntil([] { return false; }, std::chrono::seconds(6)); // the tricklers' workers end

    // STOP: with nothing open, with the page's idle keep-alive connection, and with tricklers too.
    const double stopAlone = StopMs(window);
    // A restarted server has a new token. This function works on its own copy, so the token held
    // by wmain is not updated.
    token = StartAgain(window, port);
    double stopKeepAlive = -1;
    {
        auto client = MakeClient(port, true);
        // Needed before STOP: the post opens the keep-alive connection, which then sits idle in
        // `client` until the end of the block.
        if (TimedPost(client, "/input?token=" + token, {{"text", ""}}) >= 0) {
            stopKeepAlive = StopMs(window);
        }
    }
    AddText("STOP with one idle keep-alive connection open (ms)", Shown(stopKeepAlive),
            Number(stopAlone, 1) + " (none open)", Ratio(stopKeepAlive, stopAlone));
    token = StartAgain(window, port);
    double stopCrowded = -1;
    {
        auto client = MakeClient(port, true);
        Tricklers tricklers(port, 8, kTrickleHead);
        if (TimedPost(client, "/input?token=" + token, {{"text", ""}}) >= 0) {
            stopCrowded = StopMs(window);
        }
    }
    AddText("STOP with a keep-alive and 8 trickling connections open (ms)", Shown(stopCrowded),
            Number(stopAlone, 1) + " (none open)", Ratio(stopCrowded, stopAlone));
    token = StartAgain(window, port);
    // Last, because neither the window nor the server can be used after it.
    MeasureQuit(vantoro, window, port);
}

} // namespace

// Prepares a temporary folder with copies of both programs, starts them, reads the token and then
// measures in a fixed order. The memory at the start is read before any load, the focus-dependent
// figures come while the recorder window exists, and the misbehaving clients close the run because
// they end Vantoro. Returns 2 for missing arguments and 1 if Vantoro cannot be brought to a
// readable token; the Child objects then end the processes.
int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_client <Vantoro.exe> <bare_server.exe> <webroot>\n");
        return 2;
    }
    WSADATA wsa{};
    (void)WSAStartup(MAKEWORD(2, 2), &wsa);

    // Declared before the two Child objects and so destroyed after them, when the copied programs
    // should no longer be running.
    TempFolder folder;
    const std::filesystem::path exe = folder.Path() / L"Vantoro.exe";
    std::filesystem::copy_file(argv[1], exe);
    std::filesystem::copy(argv[3], folder.Path() / L"webroot", std::filesystem::copy_options::recursive);
    const std::filesystem::path bareExe = folder.Path() / L"bare_server.exe";
    std::filesystem::copy_file(argv[2], bareExe);
    const int port = FindFreePort();
    const int barePort = FindFreePort();
    // Plain requests on: the figures compare plain requests with the bare server's.
    folder.Write(L"vantoro.toml",
                 "[server]\nport = " + std::to_string(port) +
                     "\nauto_start = false\nplain_requests = true\n\n[input]\nmode = 'sendinput'\n");

    std::printf("measuring (Vantoro on port %d, bare server on port %d)\n", port, barePort);
    Add("exe size (KiB)", static_cast<double>(std::filesystem::file_size(exe)) / 1024.0,
        static_cast<double>(std::filesystem::file_size(bareExe)) / 1024.0, "", 0);

    // Start: to the visible window, and for the bare server to its first accepted connection.
    auto start = Clock::now();
    Child vantoro(exe, L"");
    HWND window = nullptr;
    (void)WaitUntil(
        [&] {
            // Asked again at each poll, because the window does not exist yet right after the
            // process is created.
            const std::vector<HWND> windows = MainWindowsOf(vantoro.info.dwProcessId);
            window = windows.empty() ? nullptr : windows.front();
            return window != nullptr && IsWindowVisible(window);
        },
        std::chrono::seconds(60));
    const double startMs = window != nullptr ? Ms(Clock::now() - start) : -1;
    start = Clock::now();
    Child bare(bareExe, std::to_wstring(barePort));
    (void)WaitUntil([&] { return CanConnect(barePort); }, std::chrono::seconds(60));
    const double bareStartMs = Ms(Clock::now() - start);
    Add("start to window / to listening (ms)", startMs, bareStartMs);
    if (window == nullptr) {
        std::fprintf(stderr, "Vantoro's window did not appear\n");
        return 1;
    }

    // The settings written above turn auto_start off, so the server has to be started by the same
    // command that the button sends.
    PostMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
    if (!WaitUntil([&] { return CanConnect(port); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "Vantoro's server did not start\n");
        return 1;
    }
    const std::string token = ReadToken(window);
    if (token.empty()) {
        std::fprintf(stderr, "could not read the token from the QR code\n");
        return 1;
    }
    const Server app{port, token};
    // Read before any measured request, so that the growth over the run can be shown beside the
    // values at the end.
    const double residentAtStart = ResidentMiB(vantoro.info.hProcess);
    const double bareResidentAtStart = ResidentMiB(bare.info.hProcess);
    const Server baseline{barePort, ""};

    // Both short modes leave before the Recorder is made, as they measure nothing that has to be
    // typed into a window.
    if (argc > 4 && std::wstring(argv[4]) == L"--quit-only") {
        MeasureQuit(vantoro, window, port);
        PrintTable();
        return 0;
    }
    if (argc > 4 && std::wstring(argv[4]) == L"--misbehaving-only") {
        MeasureMisbehavingClients(vantoro, bare, window, port, barePort, token);
        PrintTable();
        return 0;
    }

    Recorder recorder;

    MeasureRequests(app, baseline);
    (void)PumpUntil([] { return false; }, std::chrono::milliseconds(1500)); // let the log catch up

    // ---- request to character, in a focused window ----
    recorder.Focus();
    {
        auto client = MakeClient(port, true);
        std::vector<double> input;
        std::vector<double> key;
        for (int i = 0; i < 100; ++i) {
            // The index at which this request's character will be stored. Requests go one at a
            // time, so the next entry belongs to this one.
            const std::size_t before = g_received.chars.size();
            const auto sent = Clock::now();
            (void)WhilePumping([&] { return TimedPost(client, app.Path("/input"), {{"text", "a"}}); });
            // The character has often arrived already while WhilePumping ran, and the wait then
            // ends at once. The figure uses the time stamped by RecorderProc, so it does not
            // depend on when this line looks.
            if (PumpUntil([&] { return g_received.chars.size() > before; }, std::chrono::seconds(10))) {
                input.push_back(Ms(g_received.chars[before].second - sent));
            }
        }
        for (int i = 0; i < 100; ++i) {
            const std::size_t before = g_received.rightKeys.size();
            const auto sent = Clock::now();
            (void)WhilePumping([&] { return TimedPost(client, app.Path("/key"), {{"vk", "39"}}); });
            if (PumpUntil([&] { return g_received.rightKeys.size() > before; }, std::chrono::seconds(10))) {
                key.push_back(Ms(g_received.rightKeys[before] - sent));
            }
        }
        AddRequestToCharacter(input, key);
    }

    // ---- request to cursor move ----
    // From the moment a one-move POST /pointer leaves here to the moment GetCursorPos shows the cursor
    // moved; beside it the same move injected by this process itself, the floor of what Wine takes.
    {
        auto client = MakeClient(port, true);
        std::vector<double> viaServer;
        std::vector<double> direct;
        (void)SetCursorPos(640, 512);
        // Polls without a pause, because a sleep would round the result up to the length of the
        // sleep. A change in either coordinate counts as the move, and -1 means that none was seen
        // in 5 seconds.
        const auto waitForMove = [](const POINT& before, Clock::time_point since) -> double {
            POINT now{};
            while (Clock::now() - since < std::chrono::seconds(5)) {
                if (GetCursorPos(&now) && (now.x != before.x || now.y != before.y)) {
                    return Ms(Clock::now() - since);
                }
            }
            return -1;
        };
        for (int i = 0; i < 400; ++i) {
            const int dx = i % 2 == 0 ? 3 : -3; // stays put overall, far from the screen's edges
            POINT before{};
            (void)GetCursorPos(&before);
            const auto sent = Clock::now();
            // Moves 0 to 199 go through the server and 200 to 399 are injected here. Both halves
            // have an even number of moves, so the steps of +3 and -3 cancel out.
            if (i < 200) {
                // Run is used and not WhilePumping, because this thread has to watch the cursor
                // while the request is still on its way.
                auto reply = Sender().Run([&] {
                    return TimedPost(client, app.Path("/pointer"), {{"ev", "move:" + std::to_string(dx) + ",0"}});
                });
                const double ms = waitForMove(before, sent);
                // reply.get() comes first in the condition so that it is called even if no move
                // was seen: the request refers to this pass's locals, and the sender takes one job
                // at a time.
                if (reply.get() >= 0 && ms >= 0) {
                    viaServer.push_back(ms);
                }
            } else {
                INPUT move{};
                move.type = INPUT_MOUSE;
                // Without MOUSEEVENTF_ABSOLUTE the value is a relative step, the same kind of move
                // as the one asked of the server.
                move.mi.dx = dx;
                move.mi.dwFlags = MOUSEEVENTF_MOVE;
                (void)SendInput(1, &move, sizeof(INPUT));
                const double ms = waitForMove(before, sent);
                if (ms >= 0) {
                    direct.push_back(ms);
                }
            }
        }
        AddPointerMove(viaServer, direct, "SendInput here");
    }

    // ---- SendInput pacing ----
    {
        const std::size_t before = g_received.chars.size();
        auto client = MakeClient(port, true);
        (void)WhilePumping([&] { return TimedPost(client, app.Path("/input"), {{"text", Letters(1000, 'a')}}); });
        const bool all =
            PumpUntil([&] { return g_received.chars.size() >= before + 1000; }, std::chrono::seconds(60));
        // From the first character to the thousandth, which is 999 gaps. The time before the first
        // character is left out, so this is the pace of typing and not the delay of the request.
        const double spread =
            all ? Ms(g_received.chars[before + 999].second - g_received.chars[before].second) : -1;
        AddTypingPace(spread);
    }

    // ---- window-thread time per text ----
    DWORD threadId = GetWindowThreadProcessId(window, nullptr);
    // Opened once and kept for both runs of perText; it is closed before the misbehaving clients
    // are measured.
    HANDLE windowThread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, threadId);
    // The CPU time that Vantoro's window thread spends on a batch of texts, divided by their
    // number: 600 ms over 300 texts is 2 ms each. It waits for the characters to arrive and then
    // for another second, so that work done after the last reply is included. A failed reading
    // gives -1.
    auto perText = [&](int texts) {
        const double before = ThreadCpuMs(windowThread);
        const std::size_t received = g_received.chars.size();
        auto client = MakeClient(port, true);
        (void)WhilePumping([&] {
            for (int i = 0; i < texts; ++i) {
                (void)TimedPost(client, app.Path("/input"), {{"text", "x"}});
            }
            return 0;
        });
        (void)PumpUntil([&] { return g_received.chars.size() >= received + static_cast<std::size_t>(texts); },
                        std::chrono::seconds(120));
        (void)PumpUntil([] { return false; }, std::chrono::milliseconds(1000)); // the last paints
        const double after = ThreadCpuMs(windowThread);
        return before < 0 || after < 0 ? -1 : (after - before) / texts;
    };
    const double visibleCost = perText(300);
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    (void)WaitUntil([&] { return !IsWindowVisible(window); }, std::chrono::seconds(10));
    // Minimising changes which window is active, and the characters of the next 300 texts have to
    // reach the recorder again.
    recorder.Focus();
    const double hiddenCost = perText(300);
    Add("window-thread CPU per text, visible, 1,000 lines (ms)", visibleCost, hiddenCost,
        Number(hiddenCost, 2) + " (hidden)", 2);

    // ---- clipboard ----
    SendMessageW(GetDlgItem(window, IDC_MODE_SENDINPUT), BM_SETCHECK, BST_UNCHECKED, 0);
    // BM_SETCHECK does not clear the other buttons of a group as a click does, so one is unchecked
    // and the other checked by hand.
    SendMessageW(GetDlgItem(window, IDC_MODE_CLIPBOARD), BM_SETCHECK, BST_CHECKED, 0);
    {
        // Takes the focus from the recorder, so that what is pasted goes into the EDIT. Its frame
        // needs the window class that the Recorder registered.
        EditTarget target;
        std::vector<double> toPaste;
        std::vector<double> toText;
        std::vector<double> editOwn;
        int complete = 0;
        const std::string text = Letters(8000, 'a');
        auto client = MakeClient(port, true);
        for (int run = 0; run < 3; ++run) {
            SetWindowTextW(target.edit, L"");
            // The index of this run's first paste in both lists.
            const std::size_t pastes = g_received.pastes.size();
            const auto sent = Clock::now();
            (void)WhilePumping([&] { return TimedPost(client, app.Path("/input"), {{"text", text}}); });
            const bool arrived =
                PumpUntil([&] { return target.Text().size() >= text.size(); }, std::chrono::seconds(30));
            const auto arrivedAt = Clock::now();
            // pastesDone is filled after pastes, so an entry here means that both stamps of this
            // paste exist.
            if (g_received.pastesDone.size() > pastes) {
                toPaste.push_back(Ms(g_received.pastes[pastes] - sent));
                editOwn.push_back(Ms(g_received.pastesDone[pastes] - g_received.pastes[pastes]));
            }
            if (arrived) {
                toText.push_back(Ms(arrivedAt - sent));
            }
            // Compares the whole content, not just its length, so a paste with wrong or repeated
            // characters is not counted as complete.
            complete += target.Text() == std::wstring(text.begin(), text.end()) ? 1 : 0;
        }
        AddPaste(toPaste, editOwn, "EDIT's own paste", toText, complete);

        int twoComplete = 0;
        std::vector<double> twoTimes;
        const std::string first = Letters(5000, 'a');
        // Starts from another letter than the first piece, so that swapped pieces do not match
        // `expected` even though the length is the same.
        const std::string second = Letters(5000, 'A');
        const std::wstring expected =
            std::wstring(first.begin(), first.end()) + std::wstring(second.begin(), second.end());
        for (int run = 0; run < 5; ++run) {
            SetWindowTextW(target.edit, L"");
            const auto sent = Clock::now();
            // As the page sends a 10,000-character paste: the second piece right after the first's reply.
            (void)WhilePumping([&] {
                (void)TimedPost(client, app.Path("/input"), {{"text", first}});
                return TimedPost(client, app.Path("/input"), {{"text", second}});
            });
            // Ends as soon as 10,000 characters are there. The content is compared after a further
            // 300 ms, so that a piece pasted twice would still show.
            const bool arrived =
                PumpUntil([&] { return target.Text().size() >= expected.size(); }, std::chrono::seconds(30));
            if (arrived) {
                twoTimes.push_back(Ms(Clock::now() - sent));
            }
            (void)PumpUntil([] { return false; }, std::chrono::milliseconds(300)); // anything more to come
            twoComplete += target.Text() == expected ? 1 : 0;
        }
        AddTwoPastes(twoTimes, twoComplete);
    }
    // Back to the first mode, so that the figures that follow are taken with the setting the
    // program was started with.
    SendMessageW(GetDlgItem(window, IDC_MODE_CLIPBOARD), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(window, IDC_MODE_SENDINPUT), BM_SETCHECK, BST_CHECKED, 0);

    // ---- idle connections ----
    (void)PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    // AnswerWithIdleConnections closes its sockets before it returns, so the two servers are not
    // loaded at the same time, whichever call is made first.
    Add("POST answered with 50 idle connections open (ms)", AnswerWithIdleConnections(app, 50),
        AnswerWithIdleConnections(baseline, 50));
    // Let the idle connections' workers time out before measuring idle.
    (void)PumpUntil([] { return false; }, std::chrono::seconds(6));

    // ---- idle ----
    const double cpuBefore = ProcessCpuMs(vantoro.info.dwProcessId);
    const double bareBefore = ProcessCpuMs(bare.info.dwProcessId);
    (void)PumpUntil([] { return false; }, std::chrono::seconds(10));
    // The wait lasts 10 seconds, or 10,000 ms, so dividing the CPU milliseconds by 100 gives a
    // percentage of one core: 50 ms become 0.5.
    const double cpu = cpuBefore < 0 ? -1 : (ProcessCpuMs(vantoro.info.dwProcessId) - cpuBefore) / 100.0;
    const double bareCpu = bareBefore < 0 ? -1 : (ProcessCpuMs(bare.info.dwProcessId) - bareBefore) / 100.0;
    AddIdleCpu(cpu, bareCpu, true);
    const double residentAtEnd = ResidentMiB(vantoro.info.hProcess);
    const double bareResidentAtEnd = ResidentMiB(bare.info.hProcess);
    AddResidentMemory(residentAtStart, bareResidentAtStart, residentAtEnd, bareResidentAtEnd);

    CloseHandle(windowThread);
    // After the figures that need a running Vantoro, since it ends with Quit. PrintTable then
    // needs only the rows collected so far.
    MeasureMisbehavingClients(vantoro, bare, window, port, barePort, token);
    PrintTable();
    return 0;
}
