// The CLIPBOARD selection served by the program's own owner thread, read back by another client
// (xclip), given up to another program, and pasted into a Qt text field with Ctrl+V.
#include "input/linux/Injection.h"

#include "tests/linux/test_linux_input_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

using namespace test_support;

namespace {

// What another program reads from the clipboard as target.
std::string ReadClipboard(const std::string& target = "UTF8_STRING")
{
    // Only the output is kept, so an xclip that fails or is refused shows up as missing text and
    // not as an exit code.
    return RunProcess({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
}

std::string Utf8(const std::wstring& text)
{
    // On Linux a wchar_t holds a whole code point, so Qt first turns the text into UTF-16 and then
    // into UTF-8. The size is passed explicitly, so no terminator is looked for.
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Every script and plane at once, line breaks included, repeated to length characters.
std::wstring MixedText(std::size_t length)
{
    // The pattern is 26 wchar_t long and 48 bytes in UTF-8, with characters of one, two, three and
    // four bytes.
    const std::wstring pattern = L"Grüße, 👋🏽 日本語 Привет\tok\n€ ";
    std::wstring text;
    while (text.size() < length) {
        text += pattern;
    }
    // Cuts the overshoot of the last repeat: for a length of 40, two patterns give 52 characters,
    // and the text ends after the space behind 日本語. The cut cannot split a code point, but it can
    // part the hand from its skin tone.
    text.resize(length);
    return text;
}

struct ClipboardCase {
    const char* name;
    // A function and not a string, so that the long texts are built when a test runs and not when
    // the tables are initialised.
    std::function<std::wstring()> text;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const ClipboardCase& row, std::ostream* out)
{
    *out << row.name;
}

class ClipboardText : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardText, AnotherProgramReadsItWhole)
{
    const std::wstring text = GetParam().text();
    ASSERT_TRUE(SetClipboardText(nullptr, text));
    const std::string expected = Utf8(text);
    const std::string read = ReadClipboard();
    // The sizes are compared on their own because the comparison below yields a plain bool: a
    // failure shows how much is missing without printing over a megabyte of text.
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
    // TEXT leaves the encoding to the owner, which gives UTF-8.
    EXPECT_TRUE(ReadClipboard("TEXT") == expected);
}

// MixedText(600000) is 23076 whole patterns and 24 characters more, which makes 1,107,692 bytes in
// UTF-8.
const ClipboardCase kClipboardCases[] = {
    {"Ascii", [] { return std::wstring(L"Hello"); }},
    {"EveryScriptAndEmoji", [] { return MixedText(40); }},
    {"Empty", [] { return std::wstring(); }},
    {"TwentyThousandCharacters", [] { return MixedText(20000); }},
    // Over the size that goes in one piece: the INCR protocol, piece by piece.
    {"AboveAMegabyteInPieces", [] { return MixedText(600000); }},
};

// The row names become part of the test names, so they must be unique within the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Texts, ClipboardText, ::testing::ValuesIn(kClipboardCases),
                         [](const ::testing::TestParamInfo<ClipboardCase>& info) { return info.param.name; });

TEST(Clipboard, OffersItsTargets)
{
    ASSERT_TRUE(SetClipboardText(nullptr, L"targets"));
    std::istringstream lines(ReadClipboard("TARGETS"));
    // The set makes the order of the listed targets irrelevant, while the comparison below still
    // fails on one too many or one too few.
    std::set<std::string> targets;
    for (std::string line; std::getline(lines, line);) {
        targets.insert(line);
    }
    EXPECT_EQ(targets, (std::set<std::string>{"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT",
                                              "text/plain;charset=utf-8"}));
    EXPECT_EQ(ReadClipboard("text/plain;charset=utf-8"), "targets");
    // A target it does not offer is refused, not answered with something else.
    EXPECT_EQ(RunProcess({"sh", "-c", "xclip -o -selection clipboard -t image/png 2>/dev/null"}).output, "");
}

// A private text (a password) also offers the hint that clipboard managers read as "keep this out of the
// history"; any other text does not.
TEST(Clipboard, APrivateTextOffersThePasswordManagersHint)
{
    // Asks the owner anew on each call, because the list is needed once for the private text and
    // once for the open one.
    const auto targets = [] {
        std::istringstream lines(ReadClipboard("TARGETS"));
        std::set<std::string> found;
        for (std::string line; std::getline(lines, line);) {
            found.insert(line);
        }
        return found;
    };
    ASSERT_TRUE(SetClipboardText(nullptr, L"pässword", true));
    EXPECT_EQ(targets(), (std::set<std::string>{"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT",
                                                "text/plain;charset=utf-8", "x-kde-passwordManagerHint"}));
    EXPECT_EQ(ReadClipboard("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(ReadClipboard(), "pässword");

    // An ordinary text follows the private one to show that the hint belongs to a single text and
    // does not stay with the owner.
    ASSERT_TRUE(SetClipboardText(nullptr, L"open"));
    EXPECT_EQ(targets().count("x-kde-passwordManagerHint"), 0u);
    // The shell is there to drop xclip's error message: RunProcess redirects standard input and
    // output but leaves standard error alone.
    EXPECT_EQ(
        RunProcess({"sh", "-c", "xclip -o -selection clipboard -t x-kde-passwordManagerHint 2>/dev/null"}).output,
        "");
    EXPECT_EQ(ReadClipboard(), "open");
}

TEST(Clipboard, StringIsLatin1)
{
    ASSERT_TRUE(SetClipboardText(nullptr, L"Grüße, 👋 ÿ"));
    // In Latin-1 ü, ß and ÿ are the single bytes FC, DF and FF; the emoji has no place there and
    // comes out as one question mark. The literal is split after \xDF because the e that follows
    // is a hexadecimal digit and would be read as part of the escape.
    EXPECT_EQ(ReadClipboard("STRING"), "Gr\xFC\xDF"
                                       "e, ? \xFF");
}

// The xclip that takes over runs with captureOutput false: the process it leaves in the background
// would inherit the pipe and hold it open, and RunProcess would go on reading until its deadline.
TEST(Clipboard, GivesWayToAnotherProgramAndTakesItBack)
{
    ASSERT_TRUE(SetClipboardText(nullptr, L"first"));
    EXPECT_EQ(ReadClipboard(), "first");
    // xclip owns the selection in the background until it has served one request.
    ASSERT_EQ(
        RunProcess({"sh", "-c", "printf other | xclip -i -selection clipboard -loops 1"}, {}, false).exitCode, 0);
    // WaitUntil returns at the first matching read and does not ask again, which matters because
    // xclip answers one request only.
    EXPECT_TRUE(WaitUntil([] { return ReadClipboard() == "other"; }));
    ASSERT_TRUE(SetClipboardText(nullptr, L"third"));
    EXPECT_EQ(ReadClipboard(), "third");
}

class ClipboardPaste : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardPaste, CtrlVPastesItIntoATextField)
{
    (void)Application();
    QPlainTextEdit edit;
    edit.setGeometry(60, 60, 700, 500);
    ASSERT_TRUE(ShowFocused(edit));
    const std::wstring text = GetParam().text();
    std::atomic<bool> done{false};
    std::atomic<bool> set{false};
    // The text is set and pasted from a second thread because this one has to pump Qt's events
    // meanwhile; otherwise the text field could not handle the key press and fetch the text. The
    // clipboard is set before the keys are pressed, so the paste finds the new text.
    std::thread input([&] {
        set = SetClipboardText(nullptr, text);
        PressPaste();
        done = true;
    });
    const QString expected = QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
    const QString shown =
        PumpUntilSettled<QString>([&] { return edit.toPlainText(); }, expected, [&] { return done.load(); });
    // The thread refers to locals of this test, so it must be joined before they go. Checks
    // between its start and this line must not return early, since destroying a joinable
    // std::thread ends the program.
    input.join();
    EXPECT_TRUE(set);
    EXPECT_TRUE(SameText(shown, expected));
    XProbe probe;
    // A paste must not leave Ctrl or another modifier held down, which would change the meaning of
    // later key presses.
    EXPECT_EQ(probe.ModifierKeysDown(), std::vector<std::string>{});
}

const ClipboardCase kPasteCases[] = {
    {"EveryScriptAndEmoji", [] { return MixedText(40); }},
    {"TwentyThousandCharacters", [] { return MixedText(20000); }},
};

INSTANTIATE_TEST_SUITE_P(Texts, ClipboardPaste, ::testing::ValuesIn(kPasteCases),
                         [](const ::testing::TestParamInfo<ClipboardCase>& info) { return info.param.name; });

// A paste's text is read when the program with the focus asks for it; until then (at most a second)
// the next text must not replace it. Another client's read (a clipboard manager's copy) does not count.
TEST(ClipboardPasteRead, TheTargetIsBusyUntilTheFocusedProgramHasReadTheText)
{
    (void)Application();
    QPlainTextEdit edit;
    edit.setGeometry(60, 60, 300, 200);
    ASSERT_TRUE(ShowFocused(edit));
    ASSERT_TRUE(SetClipboardText(nullptr, L"read by the focus"));
    const PasteTarget paste = CurrentPasteTarget();
    ASSERT_NE(paste, 0U);
    EXPECT_TRUE(PasteTargetBusy(paste));
    EXPECT_EQ(ReadClipboard(), "read by the focus") << "xclip, another client";
    EXPECT_TRUE(PasteTargetBusy(paste)) << "another client's read does not count";
    // This read comes from the test's own process, which also owns the focused text field, so it
    // counts as the focused program's read. It blocks this thread, and can be answered because the
    // selection is served on another one.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("read by the focus"));
    EXPECT_FALSE(PasteTargetBusy(paste)) << "the focused program has read it";
}

TEST(ClipboardPasteRead, ATextNobodyReadsIsWaitedForOneSecondAtMost)
{
    (void)Application();
    QPlainTextEdit edit;
    edit.setGeometry(60, 60, 300, 200);
    ASSERT_TRUE(ShowFocused(edit));
    ASSERT_TRUE(SetClipboardText(nullptr, L"never read"));
    const PasteTarget paste = CurrentPasteTarget();
    const auto start = std::chrono::steady_clock::now();
    // Spins without pumping Qt's events, so the text field does nothing that could read the text.
    // The 30 seconds only keep the test from hanging if the target never stops being busy.
    while (PasteTargetBusy(paste) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The clock starts after the text was set, so part of the second may already have passed; 900
    // ms leaves 100 ms for that.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

// A clipboard manager as desktops run one (a test fixture): it owns CLIPBOARD_MANAGER, and when a
// program that ends asks it to SAVE_TARGETS, reads the CLIPBOARD text from it, answers, and from then
// on owns CLIPBOARD itself, serving the text it saved.
class TestClipboardManager {
  public:
    // Returns once the selection is owned, or after WaitUntil's deadline if that fails; tests
    // therefore check Ready() before they rely on the manager.
    TestClipboardManager() : thread([this] { Run(); })
    {
        (void)WaitUntil([this] { return ready.load(); });
    }
    // Run() looks at the flag between events and sleeps 5 ms at a time, so the join is short. It
    // also works if Run() returned early for lack of a display.
    ~TestClipboardManager()
    {
        stopping = true;
        thread.join();
    }
    [[nodiscard]] bool Ready() const { return ready; }
    // Returns a copy made under the lock, because the manager's thread may be assigning the text
    // at the same time.
    [[nodiscard]] std::string Saved()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return saved;
    }

  private:
    // Opens, uses and closes its own display connection on this thread, so no Xlib call here
    // shares a connection with Qt or the test. A save runs over two events: the request starts a
    // conversion, and the notification that the text has arrived completes it.
    void Run()
    {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return;
        }
        // Never mapped: it serves only as the owner of the selections and as the place where
        // converted text is delivered.
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
        const Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const Atom copied = XInternAtom(display, "VANTORO_TEST_MANAGER_COPY", False);
        XSetSelectionOwner(display, manager, window, CurrentTime);
        XSync(display, False);
        // Asks the server who owns the selection instead of assuming that the call above
        // succeeded.
        ready = XGetSelectionOwner(display, manager) == window;
        XSelectionRequestEvent pending{};
        bool saving = false;
        while (!stopping) {
            // XNextEvent blocks when the queue is empty, and the loop would then not notice the
            // stopping flag.
            if (XPending(display) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                if (request.selection == manager && request.target == saveTargets) {
                    // The request is copied because the reference points into this iteration's
                    // event, while the answer is due only when the text has arrived. Answering now
                    // would let the asking program end before its text was read.
                    pending = request;
                    saving = true;
                    XConvertSelection(display, clipboard, utf8, copied, window, request.time);
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex);
                const bool served = request.selection == clipboard && request.target == utf8;
                // Only UTF8_STRING from CLIPBOARD is served; any other request is refused with the
                // property None. The data has to be in the requestor's property before the
                // notification goes out.
                if (served) {
                    XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(saved.data()),
                                    static_cast<int>(saved.size()));
                }
                Answer(display, request, served ? request.property : None);
            } else if (event.type == SelectionNotify && saving && event.xselection.selection == clipboard) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                // None means that the owner refused the conversion, and the saved text then stays
                // as it was. The length is counted in units of four bytes, so 1 << 20 allows 4
                // MiB; True deletes the property once it has been read to its end.
                if (event.xselection.property != None &&
                    XGetWindowProperty(display, window, copied, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                       &count, &after, &data) == Success &&
                    data != nullptr) {
                    std::lock_guard<std::mutex> lock(mutex);
                    saved.assign(reinterpret_cast<const char*>(data), count);
                }
                if (data != nullptr) {
                    XFree(data);
                }
                // Ownership is taken before the answer is sent, and the server handles one
                // connection's requests in order. When the asking program learns that it may end,
                // CLIPBOARD already has its new owner.
                XSetSelectionOwner(display, clipboard, window, CurrentTime);
                Answer(display, pending, pending.property);
                saving = false;
            }
        }
        XCloseDisplay(display);
    }

    // Sends the SelectionNotify that ends a request, repeating its selection, target and time so
    // that the requestor can match it. With an empty event mask it goes to the client that created
    // the requestor window.
    static void Answer(Display* display, const XSelectionRequestEvent& request, Atom property)
    {
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = property;
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(display);
    }

    std::atomic<bool> ready{false};
    std::atomic<bool> stopping{false};
    // Guards saved, which the manager's thread writes and serves while the test's thread reads it
    // through Saved().
    std::mutex mutex;
    std::string saved;
    // Declared last so that the flags, the mutex and the text exist before the thread that uses
    // them starts.
    std::thread thread;
};

TEST(ClipboardHandOver, AtTheEndTheLastTextGoesToTheClipboardManager)
{
    TestClipboardManager manager;
    ASSERT_TRUE(manager.Ready());
    // Runs this same test program again in a child mode, because the hand-over happens when a
    // process ends. RunProcess returns after that end, so the checks below see the finished state.
    const ProcessResult child =
        RunProcess({OwnExecutable().native()}, {std::string(kChildModeVariable) + "=set-clipboard-then-exit"});
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(manager.Saved(), "kept after the end ✓");
    EXPECT_EQ(ReadClipboard(), "kept after the end ✓") << "served by the manager now";
}

TEST(ClipboardHandOver, APrivateTextIsNeverHandedToTheClipboardManager)
{
    TestClipboardManager manager;
    ASSERT_TRUE(manager.Ready());
    const ProcessResult child = RunProcess({OwnExecutable().native()},
                                           {std::string(kChildModeVariable) + "=set-private-clipboard-then-exit"});
    // Without this check a child that failed before setting a text could pass the next ones, as it
    // would leave nothing to save either.
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(manager.Saved(), "");
    EXPECT_EQ(RunProcess({"sh", "-c", "xclip -o -selection clipboard 2>/dev/null"}).output, "")
        << "it ended with the program";
}

} // namespace
