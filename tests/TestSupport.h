// Shared helpers for the tests: pumping and waiting with deadlines, a message-only window that counts
// the messages posted to it, a small HTTP client for 127.0.0.1, free and held ports, temporary folders
// and files, and helpers for driving the main window (a focused EDIT that receives injected input,
// message boxes, the log list, the clipboard and the tray menu). Pixels, screenshots and host commands
// are in ScreenTestSupport.h.
#pragma once

#include "app/LanAddress.h"
#include "app/LogList.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Generous: the tests share two cores with other builds, and Wine is slow to start threads.
inline constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(30);

// Dispatches the messages that are queued for this thread now, without waiting for more. WM_QUIT is
// dropped: a closed main window posts it, and the test goes on.
void PumpPending();
// Dispatches this thread's messages until condition() holds or the deadline passes; returns condition().
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDefaultWait);
// Polls condition() without dispatching anything, for conditions met by other threads or processes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDefaultWait);

// A message-only window of the calling thread. It counts every message of the application range
// (WM_APP to 0xBFFF) that reaches it and runs the handler registered for that message, if any, once per
// message — the way the program's window takes one queued item per message. Messages reach it while
// the thread pumps.
class MessageWindow {
  public:
    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    [[nodiscard]] HWND Handle() const noexcept { return window; }
    [[nodiscard]] int Count(UINT message) const;
    void ResetCounts() { counts.clear(); }
    void OnMessage(UINT message, std::function<void()> handler);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window = nullptr;
    std::map<UINT, int> counts;
    std::map<UINT, std::function<void()>> handlers;
};

struct HttpReply {
    int status = 0; // 0: no reply at all (connection refused, time-out)
    std::string body;
    std::optional<std::string> contentType; // empty when the reply has no Content-Type header
};

// A fresh connection to 127.0.0.1:port per request. Targets (path and query) are sent as written: the
// caller encodes what needs encoding (see UrlEncode).
class HttpTestClient {
  public:
    explicit HttpTestClient(int port) : port(port) {}
    HttpReply Get(const std::string& target) const;
    HttpReply Head(const std::string& target) const;
    // A POST with an "application/x-www-form-urlencoded" body (may be empty).
    HttpReply PostForm(const std::string& target, const std::string& body) const;

  private:
    int port;
};

// Sends the request bytes unchanged over one connection to 127.0.0.1:port and reads the reply until the
// server closes it; for requests that a client library would rewrite. Add "Connection: close".
HttpReply SendRawRequest(int port, const std::string& request);

// One TCP connection to 127.0.0.1:port made from the loopback address `from` ("127.0.0.2" plays a
// second machine), for clients that misbehave: half a request head, a trickle, a body without end.
class RawConnection {
  public:
    RawConnection(int port, const char* from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    [[nodiscard]] bool Connected() const noexcept { return connection != INVALID_SOCKET && connected; }
    // Sends every byte; false once the server has closed or reset the connection.
    bool Send(const std::string& bytes);
    // The status of the reply that arrives within wait (0 for none, or a connection closed without
    // one); everything received is kept in Received().
    int ReadStatus(std::chrono::milliseconds wait);
    // True when the server closes (or resets) the connection within wait; what arrives is kept.
    bool WaitClosed(std::chrono::milliseconds wait);
    [[nodiscard]] const std::string& Received() const noexcept { return received; }
    // For a second thread that only sends while this one reads.
    [[nodiscard]] SOCKET Handle() const noexcept { return connection; }
    void Close();

  private:
    // -1: closed or failed, 0: nothing within wait, else bytes appended to received.
    int ReceiveSome(std::chrono::milliseconds wait);
    SOCKET connection = INVALID_SOCKET;
    bool connected = false;
    std::string received;
};

// The resident size (working set) of a process in MiB, or -1 when it cannot be read.
double ResidentMiB(HANDLE process);

// The largest resident size of a process while the object lives, sampled every few milliseconds, as
// growth over its size when sampling began.
class PeakSampler {
  public:
    explicit PeakSampler(HANDLE process);
    ~PeakSampler();
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;
    // Stops sampling; the growth in MiB (-1 when the size could not be read).
    double Growth();

  private:
    HANDLE process;
    double base;
    std::atomic<double> peak{-1};
    std::atomic<bool> done{false};
    std::thread thread;
};

struct HugeResult {
    int status = 0;        // of the reply, 0 for none
    double ms = -1;        // to the reply's status line
    double growthMiB = -1; // the server process's resident peak over its size before
};

// Sends prefix, then filler bytes ('a', in 64 KiB pieces, as chunks when chunked), then suffix to
// 127.0.0.1:port, while this thread waits (up to two minutes) for the reply; the sending stops when the
// reply has come or the server is gone. server: the process whose memory is watched.
HugeResult SendHuge(HANDLE server, int port, const std::string& prefix, std::size_t filler, const std::string& suffix,
                    bool chunked);

// Percent-encodes everything but the unreserved characters of URLs, for query strings and form bodies.
std::string UrlEncode(const std::string& text);

// A port that no socket of this machine is bound to right now (taken from the system, then released).
int FindFreePort();

// A plain Winsock socket bound to address:port and listening, as another program would hold a port
// ("0.0.0.0" for every interface).
class ListeningSocket {
  public:
    ListeningSocket(const char* address, int port);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    [[nodiscard]] bool Listening() const noexcept { return listening; }
    [[nodiscard]] int Error() const noexcept { return error; } // WSAGetLastError of the failed step
    void Close();

  private:
    SOCKET socket = INVALID_SOCKET;
    bool listening = false;
    int error = 0;
};

// True when a TCP connection to 127.0.0.1:port is accepted right now.
bool CanConnect(int port);

// Writes bytes to a file unchanged (no line-end translation), creating its folders; throws on failure.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes unchanged; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A new empty folder under the temporary folder, removed with everything in it by the destructor.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path; }
    // Writes bytes to a file at relative (folders are created); returns its full path.
    std::filesystem::path Write(const std::filesystem::path& relative, const std::string& bytes) const;
    std::filesystem::path MakeFolder(const std::filesystem::path& relative) const;

  private:
    std::filesystem::path path;
};

std::filesystem::path ExecutableFolder();

// The HKCU Run value "Vantoro" exactly as the registry holds it.
struct StoredRunValue {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::vector<BYTE> bytes;
};
StoredRunValue ReadRunValue();
// Stores the Run value "Vantoro" with exactly these bytes; true on success.
bool StoreRunValue(DWORD type, const void* data, DWORD bytes);
// Stores text as a REG_SZ with its terminator, as a program that starts at logon writes it.
bool StoreRunValue(const std::wstring& text);
// Removes the Run value "Vantoro"; an absent value is fine.
void DeleteRunValue();
// This executable's path in double quotes: the Run command the program writes for itself.
std::wstring QuotedOwnPath();

// Printable ASCII as is and everything else as \uXXXX, for messages about wide strings.
std::string Narrow(const std::wstring& text);

// One WM_KEYDOWN (or WM_SYSKEYDOWN, while Alt is down) as the focused window received it.
struct KeyDown {
    WPARAM key = 0;      // the virtual key (VK_PACKET for a Unicode character)
    LPARAM lParam = 0;   // repeat count, scan code (bits 16-23), extended-key flag (bit 24), ...
    bool system = false; // WM_SYSKEYDOWN
};

// A top-level window with a multi-line EDIT that has the keyboard focus while the object lives.
class TypingTarget {
  public:
    TypingTarget();
    ~TypingTarget();
    TypingTarget(const TypingTarget&) = delete;
    TypingTarget& operator=(const TypingTarget&) = delete;
    [[nodiscard]] std::wstring Text() const;
    void SetText(const std::wstring& text);
    [[nodiscard]] DWORD Caret() const;
    // Every WM_KEYDOWN and WM_SYSKEYDOWN the EDIT received so far, in order.
    [[nodiscard]] const std::vector<KeyDown>& KeyDowns() const noexcept { return keyDowns; }

  private:
    static LRESULT CALLBACK RecordingEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND frame = nullptr;
    HWND edit = nullptr;
    WNDPROC editProc = nullptr;
    std::vector<KeyDown> keyDowns;
};

// While it lives, the program sees this network instead of the machine's: GetAdaptersAddresses lists
// its adapters, and the host name resolves to loopback when the snapshot's host-name addresses are
// ["127.0.0.1"], and fails when they are empty (the only two cases this can play). Works by pointing the
// process's imports of those two functions elsewhere.
class SimulatedNetwork {
  public:
    explicit SimulatedNetwork(const NetworkSnapshot& network);
    ~SimulatedNetwork();
    SimulatedNetwork(const SimulatedNetwork&) = delete;
    SimulatedNetwork& operator=(const SimulatedNetwork&) = delete;
    // From now on the program sees this network instead.
    void Set(const NetworkSnapshot& network);
};

// While it lives, the first SendInput call of this process with at least minimumCount events inserts
// only the first `inserted` of them and returns that count, as when another program's input blocks ours
// halfway; every other call goes through whole. Works by pointing the process's import of SendInput
// elsewhere, so the program's code is exercised as it ships.
class PartialSendInput {
  public:
    PartialSendInput(UINT minimumCount, UINT inserted);
    ~PartialSendInput();
    PartialSendInput(const PartialSendInput&) = delete;
    PartialSendInput& operator=(const PartialSendInput&) = delete;
    // True once the call was cut short and the events it let in were inserted.
    [[nodiscard]] bool Happened() const;
};

// While it lives, closes the message box that this thread shows (as OK) and remembers its texts.
class MessageBoxWatcher {
  public:
    MessageBoxWatcher();
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    // The texts of the box that was closed; empty when none appeared.
    [[nodiscard]] std::wstring Text() const { return text; }
    [[nodiscard]] std::wstring Caption() const { return caption; }

  private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    UINT_PTR timer = 0;
    std::wstring text;
    std::wstring caption;
};

// Closes the main window as the user does (WM_CLOSE) if it is still open, handles what that leaves
// queued, and unregisters its window classes, so that the next window can be created afresh.
void CloseMainWindow(HWND window);

// The entries of the main window's log list, oldest first.
std::vector<LogEntry> LogEntries(HWND window);
std::wstring LastLogText(HWND window);

std::wstring ClipboardText();
void SetClipboardTextForTest(const std::wstring& text);

// Opens the tray context menu, reads which items are greyed, and closes it again.
std::vector<UINT> TrayMenuGreyedItems(HWND window);

// The Windows path under which Wine shows a path of the host (drive Z:).
std::wstring WindowsPath(const std::string& hostPath);

// The top-level windows of class "Vantoro" that belong to a process (any process for 0).
std::vector<HWND> MainWindowsOf(DWORD process);

// An exe started as Explorer starts it: its own folder as the working folder, no arguments. A process
// still running when the object goes is terminated.
class Program {
  public:
    explicit Program(const std::filesystem::path& exe);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] bool Started() const noexcept { return started; }
    // Its main window, once it exists; nullptr when none appeared within a minute.
    HWND WaitForWindow();
    // The exit code, or -1 when the process has not ended within the deadline.
    int WaitForExit(DWORD milliseconds = 60000);

  private:
    PROCESS_INFORMATION info{};
    bool started = false;
};

} // namespace test_support
