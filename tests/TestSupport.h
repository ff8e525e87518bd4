// Shared helpers for the Windows tests: those of the portable core (tests/CoreTestSupport.h: pumping and
// waiting, a message-only window that counts the messages posted to it, a small HTTP client for 127.0.0.1,
// ports, temporary folders and files), and helpers for driving the main window (a focused EDIT that
// receives injected input, message boxes, the log list, the clipboard and the tray menu). Pixels, screenshots and
// host commands are in ScreenTestSupport.h.
#pragma once

#include "app/LanAddress.h"
#include "app/LogList.h"
#include "tests/CoreTestSupport.h"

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

// The resident size (working set) of a process in MiB, or -1 when it cannot be read.
double ResidentMiB(HANDLE process);

// SendHuge (tests/CoreTestSupport.h) watching the memory of another process, the server.
HugeResult SendHuge(HANDLE server, int port, const std::string& prefix, std::size_t filler,
                    const std::string& suffix, bool chunked);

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
// The data of the registered clipboard format name as a DWORD (its first four bytes); nullopt when the
// clipboard holds no such format.
std::optional<DWORD> ClipboardFormatDword(const wchar_t* name);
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
