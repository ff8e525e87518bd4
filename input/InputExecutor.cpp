#include "input/InputExecutor.h"

#include "app/AppIds.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace {

// Milliseconds of a clock that only goes forward.
std::uint64_t Now()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

CInputExecutor::CInputExecutor(NotifyTarget notifyWindow) : notifyWindow(notifyWindow)
{
    try {
        worker = std::thread(&CInputExecutor::ThreadMain, this);
    } catch (...) {
        // No thread: jobs stay queued and nothing is typed; the window keeps working.
        finished = true;
    }
}

CInputExecutor::~CInputExecutor()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        jobs.clear();
    }
    jobAdded.notify_all();
    cancelled.notify_all();
    if (worker.joinable()) {
        JoinInputThread(worker, finished);
    }
    // Closing in the middle of a drag: the thread has ended, so nothing can follow this.
    ReleaseButtons(heldButtons);
    heldButtons = 0;
}

void CInputExecutor::Enqueue(InputJob job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            return;
        }
        if (job.kind == InputJobKind::Text) {
            busyTotal += job.text.size();
        }
        if (job.kind == InputJobKind::Pointer) {
            lastPointerEvent = Now();
        } else if (busySince == 0) {
            busySince = Now();
        }
        jobs.push_back(std::move(job));
    }
    jobAdded.notify_one();
}

DroppedInput CInputExecutor::CancelAll()
{
    DroppedInput dropped;
    std::lock_guard<std::mutex> lock(mutex);
    for (const InputJob& job : jobs) {
        if (job.kind == InputJobKind::Text) {
            ++dropped.texts;
            dropped.units += job.text.size();
        } else if (job.kind == InputJobKind::Key) {
            ++dropped.keys;
        } else {
            dropped.pointerEvents += job.pointer.size();
        }
    }
    jobs.clear();
    if (running && !cancelRunning) {
        // Units are typed under this lock, so the count is exact and nothing follows it.
        if (runningTexts > 0 && runningTyped < runningUnits) {
            dropped.texts += runningTexts;
            dropped.units += runningUnits - runningTyped;
        }
        dropped.keys += runningKeys;
        dropped.pointerEvents += runningPointerEvents;
        cancelRunning = true;
        cancelled.notify_all();
    }
    busyTyped = 0;
    busyTotal = 0;
    busySince = 0;
    progressShown = false;
    // Under the lock: units of a text and pointer events go out under it too, so this lands between them.
    dropped.releasedButtons = heldButtons;
    ReleaseButtons(heldButtons);
    heldButtons = 0;
    return dropped;
}

std::uint8_t CInputExecutor::DropPointerInput()
{
    std::lock_guard<std::mutex> lock(mutex);
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [](const InputJob& job) { return job.kind == InputJobKind::Pointer; }),
               jobs.end());
    // A pointer batch already taken injects under this lock, after checking for a cancel.
    if (running && runningPointerEvents > 0) {
        cancelRunning = true;
    }
    const std::uint8_t released = heldButtons;
    ReleaseButtons(released);
    heldButtons = 0;
    return released;
}

bool CInputExecutor::PopResult(InputJobResult& out)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (results.empty()) {
        return false;
    }
    out = std::move(results.front());
    results.pop_front();
    return true;
}

TypingProgress CInputExecutor::Progress() const
{
    std::lock_guard<std::mutex> lock(mutex);
    TypingProgress progress;
    progress.busy = !stopping && ((running && !cancelRunning) || !jobs.empty()) && busyTotal > 0;
    progress.typed = busyTyped;
    progress.total = busyTotal;
    return progress;
}

void CInputExecutor::ThreadMain()
{
    // Nothing may leave this thread: an escaping exception would end the whole program.
    try {
        std::deque<InputJob> batch;
        while (TakeNextJob(batch)) {
            // Outside the lock: the system may be asking the user first (see PrepareInjection).
            PrepareInjection();
            const InputJob& first = batch.front();
            if (first.kind == InputJobKind::Key) {
                RunKey(first);
            } else if (first.kind == InputJobKind::Pointer) {
                RunPointer(batch);
            } else if (first.viaClipboard) {
                RunPaste(batch);
            } else {
                RunText(first);
            }
            EndOfJob();
        }
    } catch (...) {
        // Out of memory: the thread ends and nothing more is typed.
    }
    finished = true;
}

bool CInputExecutor::TakeNextJob(std::deque<InputJob>& batch)
{
    batch.clear();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stopping) {
            return false;
        }
        if (heldButtons != 0) {
            const std::uint64_t now = Now();
            const std::uint64_t due = lastPointerEvent + kButtonHoldLimit;
            if (now >= due) {
                ReleaseAfterHoldLimit(lock);
                continue;
            }
            if (!jobs.empty()) {
                break;
            }
            (void)jobAdded.wait_for(lock, std::chrono::milliseconds(due - now));
            continue;
        }
        if (!jobs.empty()) {
            break;
        }
        jobAdded.wait(lock);
    }
    batch.push_back(std::move(jobs.front()));
    jobs.pop_front();
    // Texts for the clipboard that are queued right behind each other go out as one paste: the
    // target reads the clipboard once, and the next text cannot replace it before that read.
    if (batch.front().kind == InputJobKind::Text && batch.front().viaClipboard) {
        while (!jobs.empty() && jobs.front().kind == InputJobKind::Text && jobs.front().viaClipboard) {
            batch.push_back(std::move(jobs.front()));
            jobs.pop_front();
        }
    }
    // Pointer requests that queued up behind something go out together, in one SendInput call.
    if (batch.front().kind == InputJobKind::Pointer) {
        while (!jobs.empty() && jobs.front().kind == InputJobKind::Pointer) {
            batch.push_back(std::move(jobs.front()));
            jobs.pop_front();
        }
    }
    running = true;
    cancelRunning = false;
    runningTexts = 0;
    runningKeys = 0;
    runningPointerEvents = 0;
    runningUnits = 0;
    runningTyped = 0;
    for (const InputJob& job : batch) {
        if (job.kind == InputJobKind::Text) {
            ++runningTexts;
            runningUnits += job.text.size();
        } else if (job.kind == InputJobKind::Key) {
            ++runningKeys;
        } else {
            runningPointerEvents += job.pointer.size();
        }
    }
    return true;
}

void CInputExecutor::RunText(const InputJob& job)
{
    const std::size_t count = job.text.size();
    if (count == 0) {
        Finish(job);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (CancelledLocked()) {
                return;
            }
            TypeUnit(job.text[i]);
            ++runningTyped;
            ++busyTyped;
        }
        if (i + 1 == count) {
            Finish(job); // logged as soon as the last unit is out; the pause still follows
        }
        ReportProgress();
        if (!PauseUnlessCancelled(kUnitPause)) {
            return;
        }
    }
}

void CInputExecutor::RunPaste(std::deque<InputJob>& batch)
{
    std::wstring merged;
    merged.reserve(std::accumulate(batch.begin(), batch.end(), std::size_t{0},
                                   [](std::size_t sum, const InputJob& job) { return sum + job.text.size(); }));
    // One private text makes the whole paste private: it is all on the clipboard at once.
    bool isPrivate = false;
    for (const InputJob& job : batch) {
        merged += job.text;
        isPrivate = isPrivate || job.isPrivate;
    }
    if (!merged.empty()) {
        WaitForPasteToBeRead();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (CancelledLocked()) {
                return;
            }
        }
        // Not under the lock: writing the clipboard sends messages to the owner's thread, which may be
        // waiting for this lock. The clipboard is refused while another program has it open, typically
        // the target still reading the previous paste: wait for it rather than lose the text.
        bool written = false;
        for (int attempt = 0; !written; ++attempt) {
            written = SetClipboardText(notifyWindow, merged, isPrivate);
            if (!written && (attempt == kClipboardAttempts || !PauseUnlessCancelled(kClipboardRetryPause))) {
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (CancelledLocked()) {
            return; // the text stays on the clipboard, but nothing is pasted after a stop
        }
        if (written) {
            PressPaste();
            lastPasteTarget = CurrentPasteTarget();
            lastPasteTime = std::chrono::steady_clock::now();
            pastedBefore = true;
        }
        runningTyped = runningUnits;
        busyTyped += merged.size();
    }
    // Every text gets its own log line, also when the clipboard could not be written.
    for (const InputJob& job : batch) {
        Finish(job);
    }
    ReportProgress();
}

void CInputExecutor::RunKey(const InputJob& job)
{
    for (std::uint16_t press = 0; press < job.repeat; ++press) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (CancelledLocked()) {
                return;
            }
            if (job.modifiers != 0) {
                PressKeyWithModifiers(job.virtualKey, job.modifiers);
            } else {
                PressKey(job.virtualKey);
            }
        }
        // Repeated presses are paced like typed text: some applications drop keys that arrive faster.
        if (press + 1 < job.repeat && !PauseUnlessCancelled(kUnitPause)) {
            return;
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    runningKeys = 0;
}

void CInputExecutor::RunPointer(const std::deque<InputJob>& batch)
{
    std::vector<PointerEvent> events;
    for (const InputJob& job : batch) {
        events.insert(events.end(), job.pointer.begin(), job.pointer.end());
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (CancelledLocked()) {
        return;
    }
    InjectPointerEvents(events, heldButtons);
    runningPointerEvents = 0;
    lastPointerEvent = Now();
}

void CInputExecutor::ReleaseAfterHoldLimit(std::unique_lock<std::mutex>& lock)
{
    InputJobResult result;
    result.kind = InputJobKind::Pointer;
    result.releasedButtons = heldButtons;
    ReleaseButtons(heldButtons);
    heldButtons = 0;
    results.push_back(std::move(result));
    lock.unlock();
    PostNotification(notifyWindow, WM_APP_INPUT_DONE);
    lock.lock();
}

void CInputExecutor::Finish(const InputJob& job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        InputJobResult result;
        result.kind = job.kind;
        result.text = job.text;
        result.viaClipboard = job.viaClipboard;
        result.isPrivate = job.isPrivate;
        results.push_back(std::move(result));
    }
    PostNotification(notifyWindow, WM_APP_INPUT_DONE);
}

void CInputExecutor::EndOfJob()
{
    bool clearProgress = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        cancelRunning = false;
        if (jobs.empty()) {
            busyTyped = 0;
            busyTotal = 0;
            busySince = 0;
            clearProgress = progressShown;
            progressShown = false;
        }
    }
    if (clearProgress) {
        PostNotification(notifyWindow, WM_APP_TYPING_PROGRESS);
    }
}

void CInputExecutor::ReportProgress()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::uint64_t now = Now();
        // Short texts show nothing: a status that flickers for each word helps nobody and costs paints.
        if (busySince == 0 || now - busySince < kProgressInterval || now - lastProgressPost < kProgressInterval) {
            return;
        }
        lastProgressPost = now;
        progressShown = true;
    }
    PostNotification(notifyWindow, WM_APP_TYPING_PROGRESS);
}

bool CInputExecutor::PauseUnlessCancelled(std::uint32_t milliseconds)
{
    // The pause between units is short enough to sleep through: a stop waits at most that long. Waiting
    // on an event or timer instead goes through Wine's server and stretched 5 ms to 7.6 ms per unit.
    if (milliseconds <= kUnitPause) {
        SleepInputThread(milliseconds);
        std::lock_guard<std::mutex> lock(mutex);
        return !CancelledLocked();
    }
    std::unique_lock<std::mutex> lock(mutex);
    return !cancelled.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return CancelledLocked(); });
}

void CInputExecutor::WaitForPasteToBeRead()
{
    if (!pastedBefore) {
        return;
    }
    // Whole milliseconds rounded up: the next paste must not come even a fraction too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::milliseconds(LeastPasteInterval()) -
                                                                   (std::chrono::steady_clock::now() - lastPasteTime));
    if (left.count() > 0 && !PauseUnlessCancelled(static_cast<std::uint32_t>(left.count()))) {
        return;
    }
    // A target that is still busy (with the paste, or with anything) has not read the clipboard yet; a
    // hung one is not waited for.
    if (lastPasteTarget == 0) {
        return;
    }
    const std::uint64_t giveUp = Now() + 1000;
    while (Now() < giveUp) {
        if (!PasteTargetBusy(lastPasteTarget)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (CancelledLocked()) {
            return;
        }
    }
}
