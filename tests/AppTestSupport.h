// Helpers for tests that drive the main window: message pumping with deadlines, a focused EDIT that
// receives injected input, the log list's entries, the clipboard, a watcher for message boxes.
#pragma once

#include "app/LogList.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Dispatches this thread's messages until condition holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(30));
void PumpMessagesFor(int milliseconds);
// Waits without dispatching anything.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(30));

std::filesystem::path ExecutableFolder();
std::filesystem::path MakeTempFolder(const std::wstring& prefix);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
std::string Narrow(const std::wstring& text);
// A port nobody listens on right now (taken from the system, then released).
int FindFreePort();

// Holds a TCP port on every interface the way another program would (a plain bind and listen).
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    [[nodiscard]] bool Held() const { return held; }

private:
    SOCKET socket = INVALID_SOCKET;
    bool held = false;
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

private:
    HWND frame = nullptr;
    HWND edit = nullptr;
};

// Closes the next message box of this process from a watcher thread and remembers its texts.
class MessageBoxWatcher {
public:
    MessageBoxWatcher();
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    // Waits for the watcher to have closed a box; empty when none appeared.
    std::wstring Text();
    std::wstring Caption();

private:
    void Watch();
    std::thread watcher;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::wstring text;
    std::wstring caption;
};

std::vector<LogEntry> LogEntries(HWND window);
std::wstring LastLogText(HWND window);

std::wstring ClipboardText();
void SetClipboardTextForTest(const std::wstring& text);

// Opens the tray context menu, reads which items are greyed, and closes it again.
std::vector<UINT> TrayMenuGreyedItems(HWND window);
