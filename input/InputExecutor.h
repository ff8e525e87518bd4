// The one ordered road of every injected input: texts, keys and pointer events go out from a thread of
// their own, in the order the window thread hands them over, one job at a time, so nothing can
// interleave and the window stays responsive while a long text is typed. The window thread feeds the
// FIFO and reads back what was done; only it touches windows.
#pragma once

#include "app/Notify.h"
#include "input/Injection.h"
#include "server/InputItems.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class InputJobKind : std::int32_t {
    Text = 0,    // a UTF-16 text, typed unit by unit or pasted through the clipboard
    Key = 1,     // one virtual key pressed and released by scan code, alone or with modifiers
    Pointer = 2, // the events of one pointer request: moves, buttons, wheel turns
};

struct InputJob {
    InputJobKind kind = InputJobKind::Text;
    std::wstring text;                 // Text
    bool viaClipboard = false;         // Text: the transmission mode read when the text was taken from the server
    bool isPrivate = false;            // Text: kept out of logs and off clipboard history (QueuedText)
    std::uint16_t virtualKey = 0;      // Key
    std::uint8_t modifiers = 0;        // Key: KeyModifier bits held around it; 0 for the plain press
    std::uint16_t repeat = 1;          // Key: presses, one after the other
    std::vector<PointerEvent> pointer; // Pointer
};

// One per text job that reached its end (typed or pasted), in job order, for its log line; dropped texts
// have none. Keys and pointer events have none either: the one pointer result tells of buttons let up
// after kButtonHoldLimit.
struct InputJobResult {
    InputJobKind kind = InputJobKind::Text;
    std::wstring text;
    bool viaClipboard = false;
    bool isPrivate = false;
    std::uint8_t releasedButtons = 0; // Pointer: HeldButton bits
};

// The work since the executor last became busy, in UTF-16 code units of text.
struct TypingProgress {
    bool busy = false;
    std::size_t typed = 0;
    std::size_t total = 0;
};

// What CancelAll took away: the untyped rest of the running text counts as a text.
struct DroppedInput {
    std::size_t texts = 0;
    std::size_t units = 0;
    std::size_t keys = 0;
    std::size_t pointerEvents = 0;
    std::uint8_t releasedButtons = 0; // HeldButton bits let up with them
    [[nodiscard]] bool Empty() const noexcept { return texts == 0 && keys == 0 && pointerEvents == 0; }
};

class CInputExecutor {
  public:
    // notifyWindow gets WM_APP_INPUT_DONE and WM_APP_TYPING_PROGRESS (app/AppIds.h) and owns what goes on
    // the clipboard.
    explicit CInputExecutor(NotifyTarget notifyWindow);
    // Drops everything and waits for the thread, answering messages that the thread sends meanwhile.
    ~CInputExecutor();
    CInputExecutor(const CInputExecutor&) = delete;
    CInputExecutor& operator=(const CInputExecutor&) = delete;

    // Window thread. Jobs run in the order they were enqueued.
    void Enqueue(InputJob job);
    // Window thread. Drops the running job and all queued ones and lets up the mouse buttons that pointer
    // events left pressed (a drag); nothing is injected after it returns.
    DroppedInput CancelAll();
    // Window thread. Drops the queued pointer events (and a pointer request about to go out) and lets up
    // the buttons they left pressed, in one step, so that a queued "down" cannot press again; texts and
    // keys go on. Returns the buttons let up (HeldButton bits).
    std::uint8_t DropPointerInput();
    // Window thread: one result per WM_APP_INPUT_DONE.
    bool PopResult(InputJobResult& out);
    [[nodiscard]] TypingProgress Progress() const;

    // Pause after each typed code unit: some applications drop characters that arrive faster.
    static constexpr std::uint32_t kUnitPause = 5;
    // Least time between a paste and the next clipboard write, so the target can read the first, where
    // the system cannot tell when it has (LeastPasteInterval).
    static constexpr std::uint32_t kPasteSettle = 100;
    // A clipboard held by another program is tried again this often, this long apart (about 1 s).
    static constexpr int kClipboardAttempts = 100;
    static constexpr std::uint32_t kClipboardRetryPause = 10;
    // Progress is shown for jobs running longer than this, and refreshed at this pace.
    static constexpr std::uint32_t kProgressInterval = 200;
    // A button held down by a pointer event is let up after this long without pointer events: a phone
    // that went away in the middle of a drag must not leave it pressed.
    static constexpr std::uint32_t kButtonHoldLimit = 10000;

  private:
    void ThreadMain();
    bool TakeNextJob(std::deque<InputJob>& batch);
    void RunText(const InputJob& job);
    void RunPaste(std::deque<InputJob>& batch);
    void RunKey(const InputJob& job);
    void RunPointer(const std::deque<InputJob>& batch);
    // With the lock held by lock: lets up the held buttons and reports them as a result.
    void ReleaseAfterHoldLimit(std::unique_lock<std::mutex>& lock);
    void Finish(const InputJob& job);
    // Waits up to milliseconds; false when cancelled meanwhile.
    bool PauseUnlessCancelled(std::uint32_t milliseconds);
    void WaitForPasteToBeRead();
    void ReportProgress();
    void EndOfJob();
    [[nodiscard]] bool CancelledLocked() const noexcept { return cancelRunning || stopping; }

    NotifyTarget notifyWindow;
    mutable std::mutex mutex;
    std::condition_variable jobAdded;
    std::condition_variable cancelled; // notified by CancelAll and the destructor; cuts long waits short
    std::deque<InputJob> jobs;
    std::deque<InputJobResult> results;
    bool stopping = false;
    bool cancelRunning = false; // the running job was dropped
    bool running = false;       // a job is between TakeNextJob and its end
    std::size_t runningTexts = 0;
    std::size_t runningKeys = 0;
    std::size_t runningPointerEvents = 0;
    std::size_t runningUnits = 0;
    std::size_t runningTyped = 0;
    std::size_t busyTyped = 0; // since the FIFO was last empty
    std::size_t busyTotal = 0;
    std::uint64_t lastProgressPost = 0;
    std::uint64_t busySince = 0;
    bool progressShown = false;
    PasteTarget lastPasteTarget = 0;
    std::chrono::steady_clock::time_point lastPasteTime{}; // exact: the settle time is a least time
    bool pastedBefore = false;
    std::uint8_t heldButtons = 0;   // HeldButton bits left pressed by injected pointer events
    std::uint64_t lastPointerEvent = 0; // when the last pointer job arrived or went out
    std::atomic<bool> finished{false}; // set by the thread as its last act
    std::thread worker;
};
