// The input thread's logic (order, pacing, Stop typing, merged pastes and pointer requests, progress,
// buttons let up after a while) over a recording stand-in of the platform's injection and of the window's
// notifications: what goes out, in which order and when, without a display.
#include "app/AppIds.h"
#include "input/InputExecutor.h"
#include "tests/linux/test_linux_input_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using test_support::WaitUntil;

// One call the executor made of the system.
struct Injected {
    // Two more forms occur: "key+" followed by the modifier bits, and "clipboard-refused" for a
    // write that failed.
    std::string what; // "type", "clipboard", "private-clipboard", "paste", "key", "pointer", "release"
    std::wstring text;
    // Depends on the call: the virtual key of a key, the number of events of a pointer call, the
    // button mask of a release, otherwise 0.
    int value = 0;
    // Taken while the recorder's mutex is held, so the times in calls follow the order of the
    // entries.
    Clock::time_point at;
};

// Shared by the executor's thread, which appends calls and posts, and the test's thread, which
// reads them and sets the gates. A closed gate holds the executor at a known point, and the
// matching counter tells the test that it has arrived there. A change of a gate is signalled
// through changed.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Injected> calls;
    std::vector<unsigned> posts;
    int clipboardFailures = 0;    // the next this many clipboard writes fail (-1: all of them)
    bool clipboardClosed = false; // clipboard writes wait while set
    int clipboardWaiting = 0;     // writes waiting for that
    bool prepareClosed = false;   // PrepareInjection waits while set (a desktop asking the user)
    int preparing = 0;            // calls waiting for that
    int prepared = 0;             // calls that returned
};

// The injection functions are free functions without a context, so they find the current test's
// recorder here. It must be set for as long as an executor exists, since they use it without a
// null check.
Recorder* g_recorder = nullptr;

void Record(std::string what, std::wstring text = {}, int value = 0)
{
    std::lock_guard<std::mutex> lock(g_recorder->mutex);
    g_recorder->calls.push_back(Injected{std::move(what), std::move(text), value, Clock::now()});
}

} // namespace

// The injection functions of input/Injection.h, recorded instead of injected.
void TypeUnit(wchar_t unit)
{
    Record("type", std::wstring(1, unit));
}

// Waits at the gate first, then applies the planned failures, and records the write only when it
// succeeds. The waiting count changes under the mutex that the wait releases, so a test that reads
// 1 knows the thread is held here.
bool SetClipboardText(NotifyTarget, const std::wstring& text, bool isPrivate)
{
    {
        std::unique_lock<std::mutex> lock(g_recorder->mutex);
        ++g_recorder->clipboardWaiting;
        g_recorder->changed.wait(lock, [] { return !g_recorder->clipboardClosed; });
        --g_recorder->clipboardWaiting;
        if (g_recorder->clipboardFailures != 0) {
            // A positive count runs down to success: 3 gives three refusals, then a write. A
            // negative one is left as it is, so writes fail until the test changes it.
            if (g_recorder->clipboardFailures > 0) {
                --g_recorder->clipboardFailures;
            }
            g_recorder->calls.push_back({"clipboard-refused", text, 0, Clock::now()});
            return false;
        }
    }
    // Record locks the mutex itself, so the block above has to end first; a std::mutex must not be
    // locked twice by one thread.
    Record(isPrivate ? "private-clipboard" : "clipboard", text);
    return true;
}

void PressPaste()
{
    Record("paste");
}

void PressKey(std::uint16_t virtualKey)
{
    Record("key", {}, virtualKey);
}

// The modifiers become part of the name, so CountCalls("key") counts only presses without
// modifiers.
void PressKeyWithModifiers(std::uint16_t virtualKey, std::uint8_t modifiers)
{
    Record("key+" + std::to_string(modifiers), {}, virtualKey);
}

// Keeps the caller's mask as well as recording: Down sets the button's bit, any other button
// action clears it, and moves leave it alone. The whole batch is one entry with its size, which is
// how the tests see that requests were merged.
void InjectPointerEvents(const std::vector<PointerEvent>& events, std::uint8_t& held)
{
    for (const PointerEvent& event : events) {
        if (event.kind == PointerEventKind::Button) {
            const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(event.button));
            held = event.action == PointerAction::Down ? static_cast<std::uint8_t>(held | bit)
                                                       : static_cast<std::uint8_t>(held & ~bit);
        }
    }
    Record("pointer", {}, static_cast<int>(events.size()));
}

void ReleaseButtons(std::uint8_t held)
{
    // An empty mask leaves no entry, so the "release" count covers only calls that had a button to
    // let up.
    if (held != 0) {
        Record("release", {}, held);
    }
}

PasteTarget CurrentPasteTarget()
{
    // The same target each time, and never busy below, so no result here depends on which window
    // has the focus.
    return 0;
}

bool PasteTargetBusy(PasteTarget)
{
    return false;
}

std::uint32_t LeastPasteInterval()
{
    // The test of merged pastes measures the gap after a paste against this same constant.
    return CInputExecutor::kPasteSettle; // as on Windows
}

// Holds the executor's thread while the gate is closed. preparing counts the calls held at the
// moment, prepared the calls let through since the test began.
void PrepareInjection()
{
    {
        std::unique_lock<std::mutex> lock(g_recorder->mutex);
        ++g_recorder->preparing;
        g_recorder->changed.wait(lock, [] { return !g_recorder->prepareClosed; });
        --g_recorder->preparing;
        ++g_recorder->prepared;
    }
}

void SleepInputThread(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void JoinInputThread(std::thread& worker, const std::atomic<bool>&)
{
    // Returns only when the thread has ended, which it cannot do while held at a closed gate: a
    // test has to open its gates before the executor goes.
    worker.join();
}

// The window's side: every post is counted.
void PostNotification(NotifyTarget, unsigned message, int)
{
    std::lock_guard<std::mutex> lock(g_recorder->mutex);
    // Kept apart from calls, so notifications do not show up in Sequence() or shift the indexes
    // the tests use.
    g_recorder->posts.push_back(message);
}

namespace {

// Gives each test its own recorder and executor. A test enqueues jobs, waits until the recorded
// calls or posts reach an expected number, and then compares them. The work happens on another
// thread, so a comparison without that wait would depend on timing.
class ExecutorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Set before the executor is made, because its thread may call the recording functions
        // from then on.
        g_recorder = &recorder;
        executor = std::make_unique<CInputExecutor>(nullptr);
    }
    void TearDown() override
    {
        // Destroyed while g_recorder is still set: ending lets up held buttons, and that call is
        // recorded too.
        executor.reset();
        g_recorder = nullptr;
    }

    // Returns a copy, so the test can walk through it while the executor's thread goes on
    // appending.
    std::vector<Injected> Calls()
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.calls;
    }
    std::size_t CountCalls(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // Names are compared whole: "key" does not count "key+1", nor "clipboard" a
        // "private-clipboard".
        return static_cast<std::size_t>(std::count_if(recorder.calls.begin(), recorder.calls.end(),
                                                      [&](const Injected& call) { return call.what == what; }));
    }
    std::size_t CountPosts(unsigned message)
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return static_cast<std::size_t>(std::count(recorder.posts.begin(), recorder.posts.end(), message));
    }
    // Writes each call as its name, then its text and its value where there are any: "type a",
    // "pointer 2", "paste". A value of 0 is left out. The text is narrowed unit by unit, which
    // suits the ASCII texts of these tests.
    std::vector<std::string> Sequence()
    {
        std::vector<std::string> sequence;
        for (const Injected& call : Calls()) {
            std::string line = call.what;
            // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about " " + a temporary string.
            if (!call.text.empty()) {
                line += ' ';
                line.append(call.text.begin(), call.text.end());
            }
            if (call.value != 0) {
                line += ' ';
                line += std::to_string(call.value);
            }
            sequence.push_back(line);
        }
        return sequence;
    }
    // The results of every WM_APP_INPUT_DONE so far, one per post.
    std::vector<InputJobResult> Results()
    {
        std::vector<InputJobResult> results;
        InputJobResult result;
        // Results are taken out as they are read, so a second call returns only those that came
        // since.
        while (executor->PopResult(result)) {
            results.push_back(result);
        }
        return results;
    }
    void SetPrepareClosed(bool closed)
    {
        {
            // The flag changes under the mutex, so the waiting thread cannot test the old value
            // and then sleep through the notification.
            std::lock_guard<std::mutex> lock(recorder.mutex);
            recorder.prepareClosed = closed;
        }
        recorder.changed.notify_all();
    }
    void SetClipboardClosed(bool closed)
    {
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            recorder.clipboardClosed = closed;
        }
        recorder.changed.notify_all();
    }

    static InputJob Text(const std::wstring& text, bool viaClipboard = false, bool isPrivate = false)
    {
        InputJob job;
        job.kind = InputJobKind::Text;
        job.text = text;
        job.viaClipboard = viaClipboard;
        job.isPrivate = isPrivate;
        return job;
    }
    static InputJob Key(std::uint16_t virtualKey, std::uint8_t modifiers = 0, std::uint16_t repeat = 1)
    {
        InputJob job;
        job.kind = InputJobKind::Key;
        job.virtualKey = virtualKey;
        job.modifiers = modifiers;
        job.repeat = repeat;
        return job;
    }
    static InputJob Pointer(std::vector<PointerEvent> events)
    {
        InputJob job;
        job.kind = InputJobKind::Pointer;
        job.pointer = std::move(events);
        return job;
    }
    static PointerEvent Button(PointerAction action)
    {
        return PointerEvent{.kind = PointerEventKind::Button, .button = PointerButton::Left, .action = action};
    }
    static PointerEvent Move(int dx, int dy)
    {
        return PointerEvent{.kind = PointerEventKind::Move, .dx = dx, .dy = dy};
    }

    // Declared before executor and so destroyed after it, as members go in reverse order.
    Recorder recorder;
    std::unique_ptr<CInputExecutor> executor;
};

TEST_F(ExecutorTest, TextsKeysAndPointerEventsGoOutInTheOrderTheyCame)
{
    executor->Enqueue(Text(L"ab"));
    executor->Enqueue(Key(0x41, ModifierCtrl, 2));
    executor->Enqueue(Pointer({Move(3, -4), Move(1, 1)}));
    executor->Enqueue(Text(L"c", true));
    executor->Enqueue(Key(0x0D));
    // The last job is the only key without modifiers, so once it is recorded the calls before it
    // are in the list as well.
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("key") == 1; }));

    EXPECT_EQ(Sequence(), (std::vector<std::string>{"type a", "type b", "key+1 65", "key+1 65", "pointer 2",
                                                    "clipboard c", "paste", "key 13"}));
    // A text has its result (for its log line); a key and pointer events have none.
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_INPUT_DONE) == 2; }));
    const std::vector<InputJobResult> results = Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].text, L"ab");
    EXPECT_FALSE(results[0].viaClipboard);
    EXPECT_EQ(results[1].text, L"c");
    EXPECT_TRUE(results[1].viaClipboard);
}

TEST_F(ExecutorTest, EveryTypedUnitAndRepeatedKeyIsFollowedByItsPause)
{
    executor->Enqueue(Text(L"0123456789"));
    executor->Enqueue(Key(0x08, 0, 5));
    executor->Enqueue(Key(0x1B));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("key") == 6; }));

    const std::vector<Injected> calls = Calls();
    // Ten units, five presses and the last key: indexes 0 to 9, 10 to 14, and 15. The loop stops
    // before 15, so nothing is claimed about the gap between the last repeat and the next job.
    ASSERT_EQ(calls.size(), 16u);
    const auto pause = std::chrono::milliseconds(CInputExecutor::kUnitPause);
    // After each unit of the text (its last one too) and between the presses of a repeated key; a key
    // pressed once is pressed at once.
    for (std::size_t i = 1; i < 15; ++i) {
        EXPECT_GE(calls[i].at - calls[i - 1].at, pause) << "before call " << i << " (" << calls[i].what << ")";
    }
}

TEST_F(ExecutorTest, StopTypingDropsTheRestAtOnceAndCountsItExactly)
{
    const std::wstring text(2000, L'x');
    executor->Enqueue(Text(text));
    executor->Enqueue(Text(L"queued text"));
    executor->Enqueue(Key(0x41, 0, 3));
    executor->Enqueue(Pointer({Move(1, 1), Move(2, 2), Move(3, 3)}));
    // Twenty of 2000 units are out, so the stop falls in the middle of the first text with the
    // other three jobs still queued.
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("type") >= 20; }));
    EXPECT_TRUE(executor->Progress().busy);

    const DroppedInput dropped = executor->CancelAll();
    // Counted after CancelAll has returned; the sum below holds only if no further unit goes out
    // once it has.
    const std::size_t typed = CountCalls("type");
    EXPECT_EQ(dropped.texts, 2u);
    // What was left of the first text plus the 11 units of "queued text": with 20 typed, 1980 + 11
    // = 1991.
    EXPECT_EQ(dropped.units, text.size() - typed + 11);
    // A key counts once however often it repeats, here 3 times, while pointer input counts by
    // event.
    EXPECT_EQ(dropped.keys, 1u);
    EXPECT_EQ(dropped.pointerEvents, 3u);
    EXPECT_FALSE(executor->Progress().busy);

    // What comes after the stop goes out, and nothing of what was dropped goes out before it.
    executor->Enqueue(Key(0x0D));
    executor->Enqueue(Text(L"z"));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("key") == 1 && CountCalls("type") == typed + 1; }));
    EXPECT_EQ(CountCalls("pointer"), 0u);
    // The stopped text has no log line (nor has a key); the text after the stop has.
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_INPUT_DONE) == 1; }));
    const std::vector<InputJobResult> results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, InputJobKind::Text);
    EXPECT_EQ(results[0].text, L"z");
}

// Where the desktop asks the user before the first input (the RemoteDesktop portal), the question waits
// in PrepareInjection for as long as the user takes: the window thread's calls must not wait with it.
TEST_F(ExecutorTest, WhileTheSystemIsPreparedTheWindowThreadIsNotHeld)
{
    // Closed before the first job, so that the executor's thread is held with "first" taken but
    // not yet typed.
    SetPrepareClosed(true);
    executor->Enqueue(Text(L"first"));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.preparing == 1;
    }));
    // From another thread, so that a call held by the preparation fails the test instead of hanging it.
    std::atomic<bool> returned{false};
    DroppedInput dropped;
    std::thread window([&] {
        executor->Enqueue(Text(L"second"));
        (void)executor->Progress();
        dropped = executor->CancelAll();
        returned = true;
    });
    // The answer has to be settled before the gate opens, or calls that had waited for it would
    // pass as well. The gate in turn has to open before the join, or a held thread would hang the
    // test.
    const bool windowWasFree = WaitUntil([&] { return returned.load(); });
    SetPrepareClosed(false);
    window.join();
    EXPECT_TRUE(windowWasFree) << "Enqueue, Progress or CancelAll waited for the preparation";
    // "first" counts although it had already been taken from the queue, because none of it was
    // typed.
    EXPECT_EQ(dropped.texts, 2u);

    // Nothing of the stopped texts goes out; each job taken is prepared once.
    executor->Enqueue(Text(L"z"));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("type") == 1; }));
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"type z"}));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // One preparation for "first", under way at the stop, and one for "z". "second" was dropped
    // while still queued and was never prepared.
    EXPECT_EQ(recorder.prepared, 2);
}

TEST_F(ExecutorTest, StopWithNothingWaitingDropsNothing)
{
    EXPECT_TRUE(executor->CancelAll().Empty());
    executor->Enqueue(Text(L"after"));
    // The five units of "after": a stop on an idle executor must not carry over to the next job.
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("type") == 5; }));
}

TEST_F(ExecutorTest, ClipboardTextsQueuedBehindAPasteGoOutAsOnePasteWithALineEach)
{
    // Holds the executor inside the first paste while the others are queued. Without this, whether
    // they merge would depend on timing.
    SetClipboardClosed(true);
    executor->Enqueue(Text(L"first ", true));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.clipboardWaiting == 1;
    }));
    executor->Enqueue(Text(L"second ", true));
    executor->Enqueue(Text(L"third", true));
    // A typed text between clipboard texts ends the merging: " last" needs its own paste, or it
    // would overtake "typed".
    executor->Enqueue(Text(L"typed"));
    executor->Enqueue(Text(L" last", true));
    SetClipboardClosed(false);
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("paste") == 3; })) << ::testing::PrintToString(Sequence());

    const std::vector<std::string> sequence = Sequence();
    // The two spaces in "clipboard  last" are Sequence's separator and the text's own leading
    // space.
    const std::vector<std::string> expected{
        "clipboard first ", "paste",  "clipboard second third", "paste", "type t", "type y", "type p",
        "type e",           "type d", "clipboard  last",        "paste"};
    EXPECT_EQ(sequence, expected);
    // A paste follows the previous one only after the target had time to read it.
    const std::vector<Injected> calls = Calls();
    EXPECT_GE(calls[2].at - calls[1].at, std::chrono::milliseconds(CInputExecutor::kPasteSettle));
    // Five results for three pastes and one typed text: merging joins the pastes, not the results,
    // and each text keeps its own.
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_INPUT_DONE) == 5; }));
    std::vector<std::wstring> logged;
    for (const InputJobResult& result : Results()) {
        logged.push_back(result.text);
    }
    EXPECT_EQ(logged, (std::vector<std::wstring>{L"first ", L"second ", L"third", L"typed", L" last"}));
}

// A private text goes on the clipboard as private, and so does a paste it is merged into; its result
// says so, for its log line. Typed, it is typed as any other.
TEST_F(ExecutorTest, APrivateTextIsPastedAsPrivateAlsoWhenMergedWithOthers)
{
    SetClipboardClosed(true);
    executor->Enqueue(Text(L"plain", true));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.clipboardWaiting == 1;
    }));
    // This plain text and the private one after it share a paste, which has to go out as private
    // for the sake of "pw".
    executor->Enqueue(Text(L"user ", true));
    executor->Enqueue(Text(L"pw", true, true));
    executor->Enqueue(Text(L"k", false, true));
    SetClipboardClosed(false);
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("paste") == 2 && CountCalls("type") == 1; }))
        << ::testing::PrintToString(Sequence());
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"clipboard plain", "paste", "private-clipboard user pw",
                                                    "paste", "type k"}));
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_INPUT_DONE) == 4; }));
    std::vector<bool> privateResults;
    for (const InputJobResult& result : Results()) {
        privateResults.push_back(result.isPrivate);
    }
    // One entry per text: "user " stays plain although its paste was private, and "k" is private
    // although it was typed.
    EXPECT_EQ(privateResults, (std::vector<bool>{false, false, true, true}));
}

TEST_F(ExecutorTest, ABusyClipboardIsTriedAgainAndAnUnwritableOneStillLogsTheText)
{
    // Set without the lock, which works because no job is queued yet and so no clipboard write can
    // be reading it.
    recorder.clipboardFailures = 3;
    executor->Enqueue(Text(L"late", true));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("paste") == 1; }));
    EXPECT_EQ(CountCalls("clipboard-refused"), 3u);

    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.clipboardFailures = -1;
    }
    executor->Enqueue(Text(L"never", true));
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_INPUT_DONE) == 2; }));
    // Three refusals from the first text, then kClipboardAttempts + 1 for the second. The paste
    // count below stays at 1: no paste may follow a write that failed, or the old clipboard
    // content would go out.
    EXPECT_EQ(CountCalls("clipboard-refused"), 3u + CInputExecutor::kClipboardAttempts + 1);
    EXPECT_EQ(CountCalls("paste"), 1u);
    const std::vector<InputJobResult> results = Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].text, L"never");
}

TEST_F(ExecutorTest, ProgressIsPostedWhileALongTextIsTypedAndClearedAfter)
{
    const std::wstring text(150, L'p');
    executor->Enqueue(Text(text));
    executor->Enqueue(Text(L"tail"));
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_TYPING_PROGRESS) >= 1; }));
    const TypingProgress during = executor->Progress();
    EXPECT_TRUE(during.busy);
    EXPECT_GT(during.typed, 0u);
    EXPECT_LT(during.typed, text.size() + 4);
    // The total spans both queued texts, 150 + 4 = 154 units, not just the one being typed.
    EXPECT_EQ(during.total, text.size() + 4);

    ASSERT_TRUE(WaitUntil([&] { return CountCalls("type") == text.size() + 4; }));
    // Waited for separately, because the last unit is recorded before the executor has finished
    // its job.
    ASSERT_TRUE(WaitUntil([&] { return !executor->Progress().busy; }));
    // The last post tells the window to take the progress away.
    const std::size_t posts = CountPosts(WM_APP_TYPING_PROGRESS);
    // At least one post while typing and one for the end.
    EXPECT_GE(posts, 2u);
    EXPECT_EQ(executor->Progress().total, 0u);
}

TEST_F(ExecutorTest, ShortTextsShowNoProgress)
{
    executor->Enqueue(Text(L"hi"));
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_INPUT_DONE) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !executor->Progress().busy; }));
    EXPECT_EQ(CountPosts(WM_APP_TYPING_PROGRESS), 0u);
}

TEST_F(ExecutorTest, PointerRequestsQueuedBehindTextGoOutTogether)
{
    // Typing 20 units leaves time for the three pointer requests to queue up behind them.
    executor->Enqueue(Text(std::wstring(20, L'w')));
    executor->Enqueue(Pointer({Move(1, 0)}));
    executor->Enqueue(Pointer({Move(0, 1), Move(2, 2)}));
    executor->Enqueue(Pointer({Button(PointerAction::Click)}));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("pointer") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("type") == 20; }));
    const std::vector<std::string> sequence = Sequence();
    // 1 + 2 + 1 events in a single call, placed after the text that was queued first.
    EXPECT_EQ(sequence.back(), "pointer 4");
}

TEST_F(ExecutorTest, AHeldButtonIsLetUpOnRequestOrAfterTheHoldLimit)
{
    executor->Enqueue(Pointer({Button(PointerAction::Down)}));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("pointer") == 1; }));
    // The first call returns the buttons it let up. The second finds none held, returns 0 and adds
    // no "release".
    EXPECT_EQ(executor->DropPointerInput(), HeldLeft);
    EXPECT_EQ(executor->DropPointerInput(), 0);
    EXPECT_EQ(CountCalls("release"), 1u);

    // Taken before the job is queued, so any delay only lengthens the measured time and the lower
    // bound still holds.
    const auto pressed = Clock::now();
    executor->Enqueue(Pointer({Button(PointerAction::Down)}));
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(WM_APP_INPUT_DONE) == 1; }));
    EXPECT_GE(Clock::now() - pressed, std::chrono::milliseconds(CInputExecutor::kButtonHoldLimit));
    EXPECT_EQ(CountCalls("release"), 2u);
    const std::vector<InputJobResult> results = Results();
    // Only the release after the hold limit has a result; the one requested through
    // DropPointerInput told its caller directly.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, InputJobKind::Pointer);
    EXPECT_EQ(results[0].releasedButtons, HeldLeft);
    EXPECT_EQ(HeldButtonNames(results[0].releasedButtons), L"left");
}

TEST_F(ExecutorTest, EndingInTheMiddleOfALongTextIsQuickAndLetsUpHeldButtons)
{
    executor->Enqueue(Pointer({Button(PointerAction::Down)}));
    executor->Enqueue(Text(std::wstring(5000, L'e')));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls("type") >= 5; }));
    const auto ending = Clock::now();
    // Ends the executor with most of the text still to type. TearDown's own reset then finds an
    // empty pointer and does nothing.
    executor.reset();
    EXPECT_LT(Clock::now() - ending, std::chrono::seconds(2));
    EXPECT_LT(CountCalls("type"), 5000u);
    // The executor is gone, so the list is final, and its last entry must be the release of the
    // button pressed at the start.
    const std::vector<Injected> calls = Calls();
    EXPECT_EQ(calls.back().what, "release");
    EXPECT_EQ(calls.back().value, HeldLeft);
}

TEST(HeldButtonNames, NameEachButtonInTheirOrder)
{
    // No button gives an empty string, and a single one comes without the " and " that joins
    // several.
    EXPECT_EQ(HeldButtonNames(0), L"");
    EXPECT_EQ(HeldButtonNames(HeldRight), L"right");
    EXPECT_EQ(HeldButtonNames(HeldLeft | HeldRight), L"left and right");
    EXPECT_EQ(HeldButtonNames(HeldLeft | HeldRight | HeldMiddle), L"left and right and middle");
}

} // namespace
