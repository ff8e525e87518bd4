// The Linux shell: commands, the presentation of the server's states, the log list, the tray icon with its
// menu, tooltips and balloons, start-up and shutdown, typing, on a stand-in core and the build's X display
// with its notification-area host.
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/Notify.h"
#include "app/linux/Commands.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "app/linux/ServerStatus.h"
#include "app/linux/TrayIcon.h"
#include "app/linux/Typing.h"
#include "tests/linux/test_linux_ui_support.h"
#include "ui/linux/OwnerDraw.h"
#include "ui/linux/ToggleSwitch.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>

using namespace test_support;

namespace {

// Answers the message boxes that come up while it lives: keeps their title and text and closes them.
class MessageBoxWatch {
  public:
    // A modal box holds its caller in a nested event loop until it closes, so a test that opens
    // one through OnCommand could not answer it itself. The timer fires inside that loop and
    // closes the box, so the watch must exist before the command that may open a box.
    MessageBoxWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Without a modal widget the pointer is null and the cast gives null too; a modal
            // widget of another class fails the cast and stays open. Either way the tick does
            // nothing and the next one looks again.
            if (auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                titles.push_back(box->windowTitle().toStdString());
                texts.push_back(box->text().toStdString());
                icons.push_back(box->icon());
                // Closing comes last, once the title, text and icon are copied. A closed box is no
                // longer the active modal widget, so the next tick 20 ms later does not record it
                // a second time.
                box->done(0);
            }
        });
        timer.start(20);
    }
    // The three lists grow together, so index i in each of them describes the same box, in the
    // order the boxes were closed.
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    std::vector<QMessageBox::Icon> icons;

  private:
    // Declared last and therefore destroyed first: no tick can reach the lists after they are
    // gone. The connection ends with the timer that sends the signal.
    QTimer timer;
};

// Base of the tests that need a window. A test first prepares the fake core's settings, then calls
// Open, then drives the window through commands, posted messages or real clicks, and reads the
// results from the log, the controls, the tray icon and the calls the core recorded. GoogleTest
// builds a new fixture for each test, so the core starts fresh, but the g_ variables are globals
// outside it.
class LinuxApp : public ::testing::Test {
  protected:
    // Start-up reads core.settings and core.runAtStartup, so a test must set them before this
    // call; changing them afterwards does not reach the controls.
    void Open() { window = std::make_unique<TestWindow>(core); }
    // Unwraps twice: the unique_ptr, then the TestWindow. Valid only after Open. The MainWindow
    // can still be read after window->Close(), which the shutdown tests rely on.
    MainWindow& Window() { return **window; }
    // Not for use after Close: shutdown sets the window's tray pointer to null.
    CTrayIcon& Tray() { return *Window().tray; }

    // Handles the posted state notification.
    void SetState(ServerState state)
    {
        // Every state logs at least one line, so a longer log is the sign that the notification
        // was handled. The count has to be taken before the change. It would not work on a full
        // log, whose length stays at 1000.
        const std::size_t lines = LogTexts(Window()).size();
        core.SetState(state);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and its own checks then fail as well.
        ASSERT_TRUE(PumpUntil([&] { return LogTexts(Window()).size() > lines; }));
    }

    // The line edit inside the spin box. Setting its text directly puts in exactly what a user
    // could leave there, such as nothing or "0", where setting the spin box's value would force a
    // number within its range.
    QLineEdit* PortText() { return Window().ItemAs<QSpinBox>(IDC_PORT_EDIT)->findChild<QLineEdit*>(); }

    // Declared before the window, so it is destroyed after it: the window is built on this core
    // and must not outlive it.
    FakeCore core;
    std::unique_ptr<TestWindow> window;
};

// ---- what each server state shows ----

struct PresentationCase {
    const char* name;
    ServerState state;
    const wchar_t* logLine;
    const wchar_t* tip;
    const wchar_t* balloonTitle;
    const wchar_t* balloonText;
    BalloonIcon balloonIcon;
    // An empty optional means that the state leaves the button as it is. Starting, Stopping and
    // Error use it for both buttons; Running and Stopped set both.
    std::optional<bool> startEnabled;
    std::optional<bool> stopEnabled;
    // GoogleTest prints a parameter through this operator when a row fails; without it the message
    // would show the raw bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const PresentationCase& row) { return out << row.name; }
};

// Needs no window or core: PresentServerState gets everything it depends on as arguments, so the
// table checks the texts alone.
class StatePresentationRow : public ::testing::TestWithParam<PresentationCase> {};

TEST_P(StatePresentationRow, HasItsTextsBalloonAndButtons)
{
    const PresentationCase& row = GetParam();
    // Every row gets the same address and error text, so the table also shows where they must not
    // turn up: the address belongs to Running, the error text to the balloon of Error, and the
    // port number to the log line of Starting.
    const StatePresentation shown =
        PresentServerState(row.state, 33251, L"192.168.1.20:33251", "bind: Address already in use");
    EXPECT_EQ(shown.logLine, row.logLine);
    EXPECT_EQ(shown.tip, row.tip);
    EXPECT_EQ(shown.balloonTitle, row.balloonTitle);
    EXPECT_EQ(shown.balloonText, row.balloonText);
    EXPECT_EQ(shown.balloonIcon, row.balloonIcon);
    EXPECT_EQ(shown.startEnabled, row.startEnabled);
    EXPECT_EQ(shown.stopEnabled, row.stopEnabled);
}

// The last argument names each test after its row, for example
// Rows/StatePresentationRow.HasItsTextsBalloonAndButtons/Running. GoogleTest needs these names to
// be unique and made of letters, digits and underscores, so a new row's name must not contain
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatePresentationRow,
    ::testing::Values(
        PresentationCase{"Stopped", ServerState::Stopped, L"HTTP Server Stopped", L"Vantoro\nStopped",
                         L"Server Stopped.", L"The HTTP server has stopped.", BalloonIcon::None, true, false},
        PresentationCase{"Starting", ServerState::Starting, L"Starting HTTP Server ... (PORT 33251)",
                         L"Vantoro\nStarting ...", L"", L"", BalloonIcon::None, std::nullopt, std::nullopt},
        PresentationCase{"Running", ServerState::Running, L"HTTP Server Running",
                         L"Vantoro\nRunning\n192.168.1.20:33251", L"Server Started.", L"192.168.1.20:33251",
                         BalloonIcon::None, false, true},
        PresentationCase{"Stopping", ServerState::Stopping, L"HTTP Server Stopping ...", L"Vantoro\nStopping ...",
                         L"", L"", BalloonIcon::None, std::nullopt, std::nullopt},
        PresentationCase{"Error", ServerState::Error, L"HTTP Server Error", L"Vantoro\nHTTP Server Error",
                         L"Server Error.", L"bind: Address already in use", BalloonIcon::Error, std::nullopt,
                         std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxApp, RunningPublishesTheUrlAndStoppedForgetsTheAddress)
{
    Open();
    // Port and token must be in the core before the notification is handled, because that is when
    // the URL and the address are put together from them.
    core.server.port = 33251;
    core.server.token = core.token;
    SetState(ServerState::Running);
    EXPECT_EQ(g_connectionUrl, "http://192.168.1.20:33251/?token=" + core.token);
    EXPECT_EQ(g_serverAddress, L"192.168.1.20:33251");
    EXPECT_FALSE(Window().Item(IDM_START_SERVER)->isEnabled());
    EXPECT_TRUE(Window().Item(IDM_STOP_SERVER)->isEnabled());
    EXPECT_EQ(Tray().icon->toolTip(), QStringLiteral("Vantoro\nRunning\n192.168.1.20:33251"));
    EXPECT_EQ(LogTexts(Window()).back(), L"HTTP Server Running");

    SetState(ServerState::Stopped);
    // Stopped empties the address but not the URL. Code that wants to know whether the server can
    // be reached must therefore not take a filled g_connectionUrl as the answer.
    EXPECT_TRUE(g_serverAddress.empty());
    EXPECT_EQ(g_connectionUrl, "http://192.168.1.20:33251/?token=" + core.token) << "kept, but no longer drawn";
    EXPECT_TRUE(Window().Item(IDM_START_SERVER)->isEnabled());
    EXPECT_FALSE(Window().Item(IDM_STOP_SERVER)->isEnabled());
    EXPECT_EQ(Tray().icon->toolTip(), QStringLiteral("Vantoro\nStopped"));
}

TEST_F(LinuxApp, AFailedStartKeepsTheButtonsAndNeverLogsTheErrorText)
{
    Open();
    core.server.errorText = "bind: Address already in use";
    SetState(ServerState::Error);
    // Error has no opinion on the buttons in the presentation table, so they keep what they showed
    // after start-up: START enabled and STOP greyed.
    EXPECT_TRUE(Window().Item(IDM_START_SERVER)->isEnabled());
    EXPECT_FALSE(Window().Item(IDM_STOP_SERVER)->isEnabled());
    EXPECT_EQ(LogTexts(Window()).back(), L"HTTP Server Error");
    EXPECT_EQ(Tray().icon->toolTip(), QStringLiteral("Vantoro\nHTTP Server Error"));
}

// A failed bind passes through Running on its way to Error; when all three notifications are handled
// after the failure, the log tells each state, and the buttons show the Error the server is in: START can
// be pressed again.
TEST_F(LinuxApp, AFailedBindThatAnnouncedRunningLeavesStartEnabled)
{
    Open();
    const std::size_t before = LogTexts(Window()).size();
    core.server.errorText = "bind: Address already in use";
    core.SetState(ServerState::Starting);
    core.SetState(ServerState::Running);
    core.SetState(ServerState::Error);
    // The three changes were made without pumping in between, so the notifications are handled
    // only here, when the server is already in Error. The new lines begin at index before:
    // Starting there, Running at before + 1, Error at before + 2.
    ASSERT_TRUE(PumpUntil([&] { return LogTexts(Window()).size() == before + 3; }));
    const std::vector<std::wstring> lines = LogTexts(Window());
    EXPECT_EQ(lines[before + 1], L"HTTP Server Running");
    EXPECT_EQ(lines[before + 2], L"HTTP Server Error");
    // Going by the table alone, Running would grey START and Error would leave it grey. The check
    // fails if the buttons follow the announced state instead of the one the server is in now.
    EXPECT_TRUE(Window().Item(IDM_START_SERVER)->isEnabled());
    EXPECT_FALSE(Window().Item(IDM_STOP_SERVER)->isEnabled());
}

// Both notifications are handled after the server reached Running: each still shows the state it
// announced, so the log tells them in order.
TEST_F(LinuxApp, NotificationsHandledAfterTheChangeShowEachStateInOrder)
{
    Open();
    const std::size_t before = LogTexts(Window()).size();
    core.SetState(ServerState::Starting);
    core.SetState(ServerState::Running);
    ASSERT_TRUE(PumpUntil([&] { return LogTexts(Window()).size() == before + 2; }));
    const std::vector<std::wstring> lines = LogTexts(Window());
    EXPECT_EQ(lines[before], L"Starting HTTP Server ... (PORT " + std::to_wstring(core.server.port) + L")");
    EXPECT_EQ(lines[before + 1], L"HTTP Server Running");
}

struct ReleaseCase {
    const char* name;
    ServerState state;
    const wchar_t* line; // nullptr: no release line
    friend std::ostream& operator<<(std::ostream& out, const ReleaseCase& row) { return out << row.name; }
};

class HeldButtonsOnStateChange : public LinuxApp, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(HeldButtonsOnStateChange, AreLetUpWhenThePageCanNoLongerSendTheRelease)
{
    Open();
    // Pretends that the page pressed the left button and has not released it. The window has to
    // ask the core to let it up, which empties this field, in the states where no release can come
    // any more; in Running the page still can send it.
    core.heldButtons = L"left";
    SetState(GetParam().state);
    const std::vector<std::wstring> lines = LogTexts(Window());
    // A null line is swapped for the empty string, since comparing a wstring with a null pointer
    // is undefined. No log line is empty, so the search then finds nothing. The whole log is
    // searched because the release line need not be the last one.
    const bool logged =
        std::find(lines.begin(), lines.end(), GetParam().line != nullptr ? GetParam().line : L"") != lines.end();
    EXPECT_EQ(logged, GetParam().line != nullptr);
    EXPECT_EQ(core.heldButtons.empty(), GetParam().line != nullptr) << "asked to let them up";
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldButtonsOnStateChange,
                         ::testing::Values(ReleaseCase{"Starting", ServerState::Starting,
                                                       L"Released the left mouse button: new access token"},
                                           ReleaseCase{"Stopped", ServerState::Stopped,
                                                       L"Released the left mouse button: the server stopped"},
                                           ReleaseCase{"Error", ServerState::Error,
                                                       L"Released the left mouse button: the server stopped"},
                                           ReleaseCase{"Running", ServerState::Running, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- commands ----

struct PortCase {
    const char* name;
    const char* typed;
    // Zero is free to serve as the mark for a refused port because valid ports begin at 1.
    int started; // 0: the warning instead
    friend std::ostream& operator<<(std::ostream& out, const PortCase& row) { return out << row.name; }
};

class StartCommand : public LinuxApp, public ::testing::WithParamInterface<PortCase> {};

TEST_P(StartCommand, ChecksThePortBeforeStarting)
{
    Open();
    PortText()->setText(QString::fromUtf8(GetParam().typed));
    MessageBoxWatch boxes;
    // True means that the id was a command and was handled, not that the server started: the rows
    // with a refused port expect true as well.
    EXPECT_TRUE(OnCommand(Window(), IDM_START_SERVER));
    if (GetParam().started == 0) {
        EXPECT_TRUE(core.starts.empty());
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], "Enter a port number from 1 to 65535");
        EXPECT_EQ(boxes.titles[0], "Vantoro");
        EXPECT_EQ(boxes.icons[0], QMessageBox::Warning);
    } else {
        EXPECT_TRUE(boxes.texts.empty());
        ASSERT_EQ(core.starts.size(), 1u);
        EXPECT_EQ(core.starts[0].port, GetParam().started);
        EXPECT_EQ(core.starts[0].webRoot, L"./webroot");
    }
}

// The rows stand at the edges of the range: 0 and an empty box bring the warning, 1 and 65535
// start the server with exactly that port.
INSTANTIATE_TEST_SUITE_P(Rows, StartCommand,
                         ::testing::Values(PortCase{"Empty", "", 0}, PortCase{"Zero", "0", 0},
                                           PortCase{"Lowest", "1", 1}, PortCase{"Typed", "33251", 33251},
                                           PortCase{"Highest", "65535", 65535}),
                         [](const auto& info) { return std::string(info.param.name); });

// No control shows plain_requests: every start takes it from the settings as loaded, and closing writes
// it back unchanged.
TEST_F(LinuxApp, PlainRequestsFromTheSettingsReachEveryStartAndAreSavedBack)
{
    core.settings.plain_requests = true;
    Open();
    EXPECT_TRUE(OnCommand(Window(), IDM_START_SERVER));
    ASSERT_EQ(core.starts.size(), 1u);
    EXPECT_TRUE(core.starts[0].plainRequests);
    window->Close();
    ASSERT_EQ(core.saved.size(), 1u);
    EXPECT_TRUE(core.saved[0].plain_requests);
}

// The fallback applies to the start alone. The box stays empty and is saved empty, as the
// EmptyWebRootStaysEmpty row of ShutdownSaves checks.
TEST_F(LinuxApp, StartWithAnEmptyWebRootServesTheFolderWeb)
{
    Open();
    Window().ItemAs<QLineEdit>(IDC_WEB_ROOT_EDIT)->clear();
    EXPECT_TRUE(OnCommand(Window(), IDM_START_SERVER));
    ASSERT_EQ(core.starts.size(), 1u);
    EXPECT_EQ(core.starts[0].webRoot, L"./web");
}

TEST_F(LinuxApp, RealClickOnStartStartsAndTheTypedPortStaysInItsBox)
{
    Open();
    // Typing in the port box and then clicking START: the box keeps the focus and what was typed.
    const QPoint box = window->OnScreen(130, 178);
    ClickAt(box.x(), box.y());
    // xdotool sends its keys to whatever window has the keyboard focus at that moment, so the test
    // must see the focus in the port box before it types.
    ASSERT_TRUE(PumpUntil([&] { return Window().Item(IDC_PORT_EDIT)->hasFocus(); }));
    (void)RunCommand(QStringLiteral("xdotool"),
                     {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    ASSERT_TRUE(PumpUntil([&] { return PortText()->text().isEmpty(); }));
    MessageBoxWatch boxes;
    const QPoint start = window->OnScreen(81, 260);
    ClickAt(start.x(), start.y());
    // The click is a real one and OnCommand runs inside this pumping, message box included. The
    // watch closes the box, and its recorded text ends the wait.
    ASSERT_TRUE(PumpUntil([&] { return boxes.texts.size() == 1; }));
    EXPECT_TRUE(core.starts.empty()) << "an emptied box is no port";

    // Back from the message box (a window manager gives the window the keyboard again; here there is
    // none).
    Window().activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return Window().isActiveWindow(); }));
    ClickAt(box.x(), box.y());
    (void)RunCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
    (void)RunCommand(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("4242")});
    ASSERT_TRUE(PumpUntil([&] { return PortText()->text() == QStringLiteral("4242"); }));
    ClickAt(start.x(), start.y());
    ASSERT_TRUE(PumpUntil([&] { return core.starts.size() == 1; }));
    EXPECT_EQ(core.starts[0].port, 4242);
    // The start only reaches the core first; the buttons change when the Running notification is
    // handled, so STOP needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return Window().Item(IDM_STOP_SERVER)->isEnabled(); }));
    EXPECT_FALSE(Window().Item(IDM_START_SERVER)->isEnabled());
}

struct DroppedCase {
    const char* name;
    bool stopServer;
    // The four numbers are texts, characters, keys and pointer events. What was being typed and
    // what was still queued are added up for the log line: {1, 7000, 0, 0} and {1, 234, 0, 0} give
    // 2 texts and 7,234 characters.
    DroppedCounts running;
    DroppedCounts queued;
    const wchar_t* line; // nullptr: nothing logged
    friend std::ostream& operator<<(std::ostream& out, const DroppedCase& row) { return out << row.name; }
};

class StopCommands : public LinuxApp, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(StopCommands, DropTheInputFirstAndSayWhatWasDropped)
{
    Open();
    // Written straight into the field, which posts no notification. A SetState here would add a
    // log line of its own and upset the count taken below.
    core.server.state = ServerState::Running;
    core.runningInput = GetParam().running;
    core.queuedInput = GetParam().queued;
    g_typingStatus = L"Typing 1,200 / 8,000";
    const std::size_t before = LogTexts(Window()).size();
    // Forgets what start-up called, so that the list compared below holds the calls of this
    // command alone.
    core.calls.clear();
    EXPECT_TRUE(OnCommand(Window(), GetParam().stopServer ? IDM_STOP_SERVER : IDM_STOP_TYPING));
    // The order is part of the contract: the text being typed is cancelled first, then the server
    // is stopped if asked, and the queue is emptied last, so that input the server queued until it
    // stopped is dropped too.
    std::vector<std::string> expected = {"cancelTyping"};
    if (GetParam().stopServer) {
        expected.emplace_back("stopServer");
    }
    expected.emplace_back("dropQueuedInput");
    EXPECT_EQ(core.calls, expected);
    EXPECT_TRUE(g_typingStatus.empty());
    const std::vector<std::wstring> lines = LogTexts(Window());
    if (GetParam().line == nullptr) {
        EXPECT_EQ(lines.size(), before);
    } else {
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), GetParam().line);
    }
}

// STOP TYPING answers even when there was nothing to drop, since the user asked for just that;
// stopping the server then stays silent. The rows also cover the wording: singular and plural,
// kinds with a zero count left out, and "and" before the last of several.
INSTANTIATE_TEST_SUITE_P(
    Rows, StopCommands,
    ::testing::Values(
        DroppedCase{"StopTypingNothing", false, {}, {}, L"Typing stopped: nothing was waiting to be typed"},
        DroppedCase{"StopTypingTexts",
                    false,
                    {1, 7000, 0, 0},
                    {1, 234, 0, 0},
                    L"Typing stopped: dropped 2 texts (7,234 characters)"},
        DroppedCase{"StopTypingAll",
                    false,
                    {1, 1, 0, 0},
                    {0, 0, 3, 12},
                    L"Typing stopped: dropped 1 text (1 character), 3 keys and 12 pointer events"},
        DroppedCase{"StopTypingOneKey", false, {}, {0, 0, 1, 0}, L"Typing stopped: dropped 1 key"},
        DroppedCase{"StopServerNothing", true, {}, {}, nullptr},
        DroppedCase{
            "StopServerKeys", true, {}, {0, 0, 2, 1}, L"Typing stopped: dropped 2 keys and 1 pointer event"}),
    [](const auto& info) { return std::string(info.param.name); });

// Changing the flags of a shown Qt widget normally hides it, so visibility is checked after both
// clicks. The flags are read from the widget and from its QWindow, because the first could change
// without the window system being told.
TEST_F(LinuxApp, PinTwiceKeepsTheWindowOnTopAndBackWithoutHidingIt)
{
    Open();
    auto* pin = Window().ItemAs<OwnerDrawButton>(IDC_ALWAYS_ON_TOP);
    const QPoint at = window->OnScreen(758, 19);
    ClickAt(at.x(), at.y());
    // The button's userData is the pinned state, 1 for pinned and 0 for not, and it also decides
    // which pin is drawn.
    ASSERT_TRUE(PumpUntil([&] { return pin->userData == 1; }));
    EXPECT_TRUE(Window().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Window().windowHandle()->flags() & Qt::WindowStaysOnTopHint) << "told to the window system";
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(CaptureOnScreen(*pin).At(8, 8), RgbOf(189, 29, 35)) << "the red pin";

    ClickAt(at.x(), at.y());
    ASSERT_TRUE(PumpUntil([&] { return pin->userData == 0; }));
    EXPECT_FALSE(Window().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(Window().windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(CaptureOnScreen(*pin).At(8, 8), RgbOf(143, 145, 152)) << "the grey pin";
}

TEST_F(LinuxApp, PinOnAHiddenWindowLeavesItHidden)
{
    core.settings.auto_start = true;
    Open();
    ASSERT_FALSE(Window().isVisible());
    EXPECT_TRUE(OnCommand(Window(), IDC_ALWAYS_ON_TOP));
    // Gives a wrongly posted show the time to take effect; checking at once would miss it.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(Window().isVisible());
    EXPECT_TRUE(Window().windowFlags() & Qt::WindowStaysOnTopHint);
    // Shown later, it asks the window manager to keep it above the others.
    BringForward(Window());
    ASSERT_TRUE(PumpUntil([&] { return Window().isVisible(); }));
    // Reads the property from the X server itself. Qt's own flag was already seen above and would
    // not prove that the hint went out when the window was finally shown.
    const std::optional<std::string> state =
        RunCommand(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), QString::number(Window().winId()), QStringLiteral("_NET_WM_STATE")});
    ASSERT_TRUE(state.has_value());
    EXPECT_NE(state->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *state;
}

TEST_F(LinuxApp, AboutNamesTheProgramAndItsMaker)
{
    Open();
    MessageBoxWatch boxes;
    EXPECT_TRUE(OnCommand(Window(), IDM_ABOUT));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.titles[0], "About Vantoro");
    EXPECT_EQ(boxes.texts[0], "Vantoro\nMade by the Vantoro Project");
    EXPECT_EQ(boxes.icons[0], QMessageBox::Information);
}

TEST_F(LinuxApp, OpenBringsAHiddenWindowBackAndOtherIdsAreNotCommands)
{
    core.settings.auto_start = true;
    Open();
    ASSERT_FALSE(Window().isVisible());
    EXPECT_TRUE(OnCommand(Window(), IDM_OPEN));
    ASSERT_TRUE(PumpUntil([&] { return Window().isVisible() && !Window().isMinimized(); }));
    // False tells the caller that the id is not a command. The port box's id belongs to a control
    // and 12345 to nothing, and both are answered the same way.
    EXPECT_FALSE(OnCommand(Window(), IDC_PORT_EDIT));
    EXPECT_FALSE(OnCommand(Window(), 12345));
}

TEST_F(LinuxApp, DarkModeCommandAppliesTheSwitchesState)
{
    Open();
    auto* toggle = Window().ItemAs<ToggleSwitch>(IDC_DARK_MODE);
    // The command reads the switch and applies what it finds; it does not flip it. On a real click
    // the switch changes its own state first, so here the test has to do that.
    toggle->state->isOn = true;
    EXPECT_TRUE(OnCommand(Window(), IDC_DARK_MODE));
    EXPECT_EQ(Window().theme->themeMode, ThemeDark);
    EXPECT_EQ(RgbOf(toggle->state->backColor), RgbOf(103, 106, 112));
    EXPECT_EQ(RgbOf(Window().Item(IDC_AUTO_START)->palette().color(QPalette::Window)), RgbOf(84, 94, 112));
    EXPECT_EQ(RgbOf(Window().Item(IDC_AUTO_START)->palette().color(QPalette::WindowText)), RgbOf(190, 214, 248));
}

// ---- start-up and shutdown ----

TEST_F(LinuxApp, StartUpLoadsTheSettingsFileBesideTheExecutableAndLogsFirst)
{
    core.settings.port = 4321;
    core.settings.web_root = L"/srv/page";
    core.settings.mode = 1;
    core.settings.auto_start = false;
    core.runAtStartup = true;
    Open();
    EXPECT_EQ(core.settingsFile,
              std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "vantoro.toml");
    // Exactly one line: restoring the settings into the controls must not log anything or run a
    // command.
    EXPECT_EQ(LogTexts(Window()), std::vector<std::wstring>{L"Vantoro started."});
    EXPECT_EQ(ReadPortBox(Window()), 4321u);
    EXPECT_EQ(Window().ItemAs<QLineEdit>(IDC_WEB_ROOT_EDIT)->text(), QStringLiteral("/srv/page"));
    EXPECT_TRUE(Window().ItemAs<QRadioButton>(IDC_MODE_CLIPBOARD)->isChecked());
    EXPECT_EQ(CurrentTransmissionMode(Window()), 1);
    EXPECT_TRUE(Window().ItemAs<QCheckBox>(IDC_RUN_AT_STARTUP)->isChecked());
    EXPECT_FALSE(Window().ItemAs<QCheckBox>(IDC_AUTO_START)->isChecked());
    EXPECT_FALSE(Window().Item(IDM_STOP_SERVER)->isEnabled());
    EXPECT_TRUE(Window().isVisible());
    EXPECT_TRUE(core.starts.empty());
    EXPECT_EQ(g_versionText, L"ver 0.4.3.0");
}

TEST_F(LinuxApp, AutoStartStartsTheServerAndStaysInTheNotificationArea)
{
    core.settings.auto_start = true;
    core.settings.port = 4321;
    Open();
    // The start happens during Open itself, so it can be checked without pumping. The window is
    // given 200 ms further down to show that it does not appear after all.
    ASSERT_EQ(core.starts.size(), 1u);
    EXPECT_EQ(core.starts[0].port, 4321);
    EXPECT_FALSE(core.starts[0].plainRequests) << "off unless the settings file turns them on";
    EXPECT_TRUE(Tray().added);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(LogTexts(Window()).back(), L"HTTP Server Running");
}

// One control and the setting it ends up in: change works on the open window, and check gets what
// the core was asked to save when that window closed.
struct SaveCase {
    const char* name;
    std::function<void(MainWindow&)> change;
    std::function<void(const CVantoroConfig&)> check;
    friend std::ostream& operator<<(std::ostream& out, const SaveCase& row) { return out << row.name; }
};

class ShutdownSaves : public LinuxApp, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ShutdownSaves, TheControlsIntoTheSettings)
{
    core.settings.port = 4321;
    Open();
    GetParam().change(Window());
    window->Close();
    ASSERT_EQ(core.saved.size(), 1u);
    GetParam().check(core.saved[0]);
}

// The same as the fixture's PortText, but as a free function: the lambdas in the rows below get a
// window and have no fixture.
QLineEdit* PortLine(MainWindow& window)
{
    return window.ItemAs<QSpinBox>(IDC_PORT_EDIT)->findChild<QLineEdit*>();
}

// An emptied port box is saved as 1, although START refuses it with a warning: saving needs some
// valid number and cannot ask. An empty web root, by contrast, is saved as it is. The Dark row
// goes through the switch's own mouse handler, so it covers the path from the click to the
// setting.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShutdownSaves,
    ::testing::Values(
        SaveCase{"Unchanged", [](MainWindow&) {},
                 [](const CVantoroConfig& saved) {
                     EXPECT_EQ(saved.port, 4321);
                     EXPECT_EQ(saved.web_root, L"./webroot");
                     EXPECT_EQ(saved.mode, 0);
                     EXPECT_FALSE(saved.auto_start);
                     EXPECT_FALSE(saved.always_on_top);
                     EXPECT_EQ(saved.theme, 0);
                 }},
        SaveCase{"EmptyPortIsOne", [](MainWindow& window) { PortLine(window)->clear(); },
                 [](const CVantoroConfig& saved) { EXPECT_EQ(saved.port, 1); }},
        SaveCase{"EmptyWebRootStaysEmpty",
                 [](MainWindow& window) { window.ItemAs<QLineEdit>(IDC_WEB_ROOT_EDIT)->clear(); },
                 [](const CVantoroConfig& saved) { EXPECT_EQ(saved.web_root, L""); }},
        SaveCase{"Clipboard",
                 [](MainWindow& window) { window.ItemAs<QRadioButton>(IDC_MODE_CLIPBOARD)->setChecked(true); },
                 [](const CVantoroConfig& saved) { EXPECT_EQ(saved.mode, 1); }},
        SaveCase{"AutoStart",
                 [](MainWindow& window) { window.ItemAs<QCheckBox>(IDC_AUTO_START)->setChecked(true); },
                 [](const CVantoroConfig& saved) { EXPECT_TRUE(saved.auto_start); }},
        SaveCase{"OnTop", [](MainWindow& window) { (void)OnCommand(window, IDC_ALWAYS_ON_TOP); },
                 [](const CVantoroConfig& saved) { EXPECT_TRUE(saved.always_on_top); }},
        SaveCase{"Dark", [](MainWindow& window) { window.ItemAs<ToggleSwitch>(IDC_DARK_MODE)->OnLeftButtonUp(); },
                 [](const CVantoroConfig& saved) { EXPECT_EQ(saved.theme, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxApp, ShutdownEndsInputFirstSavesBeforeStoppingAndRunsOnce)
{
    Open();
    core.server.state = ServerState::Running;
    Window().ItemAs<QCheckBox>(IDC_RUN_AT_STARTUP)->setChecked(true);
    core.calls.clear();
    window->Close();
    // Input ends first, so nothing more is typed while the program goes down. The settings are
    // saved before the server is stopped and so do not depend on how the stop goes.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"endInput", "saveSettings", "stopServer"}));
    EXPECT_EQ(core.runAtStartupSet, std::vector<bool>{true});
    EXPECT_TRUE(Window().destroyed);
    EXPECT_FALSE(Window().isVisible());
    // Shutdown clears these pointers, and handlers that run afterwards must check them before use.
    // The notification posted next tries that.
    EXPECT_EQ(Window().core, nullptr);
    EXPECT_EQ(Window().theme, nullptr);
    EXPECT_EQ(Window().tray, nullptr);
    EXPECT_EQ(Window().config, nullptr);
    // A state notification that arrives afterwards finds no core and does nothing.
    PostAppMessage(&Window(), WM_APP_SERVER_STATUS);
    PumpFor(std::chrono::milliseconds(100));
    // A second call, as when closing is reached on two ways, must do nothing: the settings stay
    // saved once.
    OnShutdown(Window());
    EXPECT_EQ(core.saved.size(), 1u);
}

TEST_F(LinuxApp, QuitFromTheMenuShutsDownAndUntickedRunAtStartupIsRemoved)
{
    Open();
    EXPECT_TRUE(OnCommand(Window(), IDM_QUIT));
    EXPECT_TRUE(Window().destroyed);
    EXPECT_EQ(core.saved.size(), 1u);
    // The box is written back in both directions: unticked, it asks the core to remove the entry
    // instead of leaving an earlier one in place.
    EXPECT_EQ(core.runAtStartupSet, std::vector<bool>{false});
}

// ---- the log ----

TEST_F(LinuxApp, TheLogKeepsTheNewest1000Lines)
{
    Open();
    for (int i = 1; i < 1000; ++i) {
        AppendLogLine(Window(), LogInfo, L"line " + std::to_wstring(i));
    }
    ASSERT_EQ(LogCount(Window()), 1000);
    EXPECT_EQ(LogTexts(Window()).front(), L"Vantoro started.");
    AppendLogLine(Window(), LogInfo, L"line 1000");
    const std::vector<std::wstring> lines = LogTexts(Window());
    EXPECT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), L"line 1");
    EXPECT_EQ(lines.back(), L"line 1000");
}

TEST_F(LinuxApp, ServerLogLinesArriveInOrderOneLinePerMessage)
{
    Open();
    for (int i = 0; i < 250; ++i) {
        core.PushLog("[127.0.0.1] POST /input text=" + std::to_string(i));
    }
    // C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it. The stray
    // byte becomes one U+FFFD and the "(" survives; a broken line is neither dropped nor cut off.
    core.PushLog("bad \xC3\x28 byte");
    // One start-up line, 250 requests and the broken one make 252. The start-up line is also why
    // request i is found at index i + 1.
    ASSERT_TRUE(PumpUntil([&] { return LogCount(Window()) == 252; }));
    const std::vector<std::wstring> lines = LogTexts(Window());
    for (int i = 0; i < 250; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], L"[127.0.0.1] POST /input text=" + std::to_wstring(i));
    }
    EXPECT_EQ(lines.back(), L"bad \uFFFD( byte");
    EXPECT_TRUE(core.logQueue.empty());
}

struct ShortenCase {
    const char* name;
    std::wstring text;
    std::wstring expected;
    friend std::ostream& operator<<(std::ostream& out, const ShortenCase& row) { return out << row.name; }
};

class LogTextShortening : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(LogTextShortening, KeepsTheHeadAndSaysTheLength)
{
    EXPECT_EQ(ShortenLogText(GetParam().text), GetParam().expected);
}

// The limit is 300 characters: 300 pass untouched, 301 are cut to 300 and get the full length
// appended. The length has a thousands separator, as in 8,000. On Linux wchar_t holds a whole code
// point, so an emoji counts as one and is not split.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogTextShortening,
    ::testing::Values(ShortenCase{"Short", L"hello", L"hello"},
                      ShortenCase{"Exactly300", std::wstring(300, L'a'), std::wstring(300, L'a')},
                      ShortenCase{"Long", std::wstring(8000, L'b'),
                                  std::wstring(300, L'b') + L"\u2026 (8,000 characters)"},
                      ShortenCase{"EmojiCountOnce", std::wstring(301, L'\U0001F600'),
                                  std::wstring(300, L'\U0001F600') + L"\u2026 (301 characters)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DoneCase {
    const char* name;
    InputDone done;
    const wchar_t* line; // nullptr: nothing logged
    LogKind kind;
    friend std::ostream& operator<<(std::ostream& out, const DoneCase& row) { return out << row.name; }
};

class InputDoneLine : public LinuxApp, public ::testing::WithParamInterface<DoneCase> {};

TEST_P(InputDoneLine, RecordsWhatWasTyped)
{
    Open();
    // The message itself carries no data: the result waits in the core's list and the window
    // fetches it when the message arrives. It must therefore be stored before the message is
    // posted.
    core.done.push_back(GetParam().done);
    PostAppMessage(&Window(), WM_APP_INPUT_DONE);
    if (GetParam().line == nullptr) {
        // That nothing happens cannot be waited for, so the test pumps for a fixed time and then
        // finds only the start-up line.
        PumpFor(std::chrono::milliseconds(200));
        EXPECT_EQ(LogCount(Window()), 1);
        return;
    }
    ASSERT_TRUE(PumpUntil([&] { return LogCount(Window()) == 2; }));
    EXPECT_EQ(LogTexts(Window()).back(), GetParam().line);
}

// The values of InputDone are, in order: whether a text was typed, the text, whether it went
// through the clipboard, and the names of the buttons that were let up. With no text and no
// buttons there is nothing to report.
INSTANTIATE_TEST_SUITE_P(
    Rows, InputDoneLine,
    ::testing::Values(
        DoneCase{"Typed", InputDone{true, L"Grüße 😀", false, L""}, L"Send : Grüße 😀 (SendInput)", LogInput},
        DoneCase{"Pasted", InputDone{true, L"hello", true, L""}, L"Send : hello (Clipboard)", LogInput},
        DoneCase{"ButtonsLetUp", InputDone{false, L"", false, L"left"},
                 L"Released the left mouse button: no pointer event for 10 s", LogStatus},
        DoneCase{"PointerWithoutRelease", InputDone{false, L"", false, L""}, nullptr, LogStatus}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxApp, InputMessagesGoToTheCoreInOrder)
{
    Open();
    // The text message comes twice, with others in between, so that merging or sorting by kind
    // would show.
    for (int message : {WM_APP_INPUT_TEXT, WM_APP_INPUT_KEY, WM_APP_INPUT_POINTER, WM_APP_INPUT_TEXT}) {
        PostAppMessage(&Window(), message);
    }
    ASSERT_TRUE(PumpUntil([&] { return core.inputMessages.size() == 4; }));
    EXPECT_EQ(core.inputMessages,
              (std::vector<int>{WM_APP_INPUT_TEXT, WM_APP_INPUT_KEY, WM_APP_INPUT_POINTER, WM_APP_INPUT_TEXT}));
}

// The core's threads reach the window through PostNotification: posts from another thread arrive on the
// window's thread in the order they were made, and a post to no window goes nowhere.
TEST_F(LinuxApp, CoreNotificationsFromAnotherThreadArriveInOrder)
{
    Open();
    std::thread coreThread([window = &Window()] {
        // Had the post to no window arrived anywhere, the count below would be 51 and the first
        // message a key.
        PostNotification(nullptr, WM_APP_INPUT_KEY);
        for (int i = 0; i < 50; ++i) {
            PostNotification(window, i % 2 == 0 ? WM_APP_INPUT_TEXT : WM_APP_INPUT_POINTER);
        }
    });
    // Joined before any pumping: a post that waited for the window's thread to handle it would
    // hang here, because that thread is the one waiting.
    coreThread.join();
    ASSERT_TRUE(PumpUntil([&] { return core.inputMessages.size() == 50; }));
    for (std::size_t i = 0; i < core.inputMessages.size(); ++i) {
        EXPECT_EQ(core.inputMessages[i], i % 2 == 0 ? WM_APP_INPUT_TEXT : WM_APP_INPUT_POINTER) << i;
    }
}

TEST_F(LinuxApp, TypingProgressIsOneMoreLineOfTheTooltip)
{
    Open();
    core.server.port = 10000;
    SetState(ServerState::Running);
    core.typing = TypingView{true, 1200, 8000};
    PostAppMessage(&Window(), WM_APP_TYPING_PROGRESS);
    ASSERT_TRUE(PumpUntil([&] { return !g_typingStatus.empty(); }));
    EXPECT_EQ(Tray().icon->toolTip(),
              QStringLiteral("Vantoro\nRunning\n192.168.1.20:10000\nTyping 1,200 / 8,000"));
    // A default view means that nothing is being typed. The window then empties the status and
    // builds the tooltip again without the last line, keeping the state and the address.
    core.typing = TypingView{};
    PostAppMessage(&Window(), WM_APP_TYPING_PROGRESS);
    ASSERT_TRUE(PumpUntil([&] { return g_typingStatus.empty(); }));
    EXPECT_EQ(Tray().icon->toolTip(), QStringLiteral("Vantoro\nRunning\n192.168.1.20:10000"));
}

// ---- the tray icon ----

// The notification-area host's window, where the icons dock.
QRect TrayHostArea()
{
    const std::optional<std::string> found = RunCommand(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^panel$"),
                                    QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")});
    if (!found.has_value()) {
        // An empty rectangle is not valid and contains no point, so the callers' checks fail
        // instead of using a made-up place.
        return {};
    }
    std::map<std::string, int> values;
    std::istringstream lines(*found);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            // The tool prints lines such as WIDTH=200; the part before the sign becomes the key
            // and the number after it the value. Lines without the sign are skipped, and a key
            // that did not appear reads as 0 below.
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        }
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// The icon's middle on the screen once it has docked: its window (Qt's own for an XEmbed host) is shown
// inside the host's.
QPoint DockedIcon(CTrayIcon& tray)
{
    const QRect host = TrayHostArea();
    (void)PumpUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // QSystemTrayIconSys is a private class of Qt, so it can only be recognised by its
            // name. Its window has to be exposed as well, because the geometry is of no use before
            // the host has taken the icon in.
            if (widget->inherits("QSystemTrayIconSys") && widget->windowHandle() != nullptr &&
                widget->windowHandle()->isExposed()) {
                return host.contains(tray.icon->geometry().center());
            }
        }
        return false;
    });
    // A timeout is not reported here: the caller gets whatever position Qt holds, and its own
    // check or click then fails.
    return tray.icon->geometry().center();
}

// Shown, and mapped so that clicks reach it.
bool Exposed(QWidget& widget)
{
    // isVisible turns true as soon as show is called, before the X server has mapped the window. A
    // click sent in between would land on whatever lies beneath, so the exposed state is asked for
    // too.
    return widget.isVisible() && widget.windowHandle() != nullptr && widget.windowHandle()->isExposed();
}

// Docks, right-clicks (button 3) and waits until the menu can take clicks. The result is null when
// the menu did not open, which callers must check; the menu stays owned by the tray.
QMenu* OpenTrayMenu(CTrayIcon& tray)
{
    const QPoint icon = DockedIcon(tray);
    ClickAt(icon.x(), icon.y(), 3);
    (void)PumpUntil([&] { return Exposed(*tray.menu); });
    return Exposed(*tray.menu) ? tray.menu.get() : nullptr;
}

TEST_F(LinuxApp, TheIconDocksInTheNotificationAreaWithItsTooltip)
{
    Open();
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(Tray().added);
    EXPECT_TRUE(Tray().icon->isVisible());
    const QRect host = TrayHostArea();
    ASSERT_TRUE(host.isValid());
    const QPoint icon = DockedIcon(Tray());
    EXPECT_TRUE(host.contains(icon)) << "icon at " << icon.x() << "," << icon.y();
    EXPECT_EQ(Tray().icon->toolTip(), QStringLiteral("Vantoro"));
    EXPECT_FALSE(Tray().icon->icon().isNull());

    // The tooltip shows under the pointer.
    MovePointer(icon.x(), icon.y());
    ASSERT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Vantoro"));

    // Closing takes it out.
    QSystemTrayIcon* shown = Tray().icon.get();
    EXPECT_TRUE(shown->isVisible());
    window->Close();
    EXPECT_EQ(Window().tray, nullptr);
}

TEST_F(LinuxApp, TooltipsAndBalloonTextsAreCutAsTheWin32FieldsCutThem)
{
    Open();
    SetTip(Tray(), std::wstring(200, L't'));
    // The Win32 tip field has room for 128 characters and the balloon title for 64, each including
    // the terminator. That leaves 127 and 63 characters of the 200 and 100 given here.
    EXPECT_EQ(Tray().icon->toolTip().size(), 127);
    EXPECT_TRUE(ShowBalloon(Tray(), std::wstring(100, L'T'), std::wstring(400, L'x'), BalloonIcon::None));
    QLabel* title = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // QBalloonTip is private to Qt as well, hence the search by class name. The title is
            // told from the body by its letters, T against x.
            if (widget->inherits("QBalloonTip") && widget->isVisible()) {
                for (QLabel* label : widget->findChildren<QLabel*>()) {
                    if (label->text().startsWith(QStringLiteral("TTT"))) {
                        title = label;
                    }
                }
            }
        }
        return title != nullptr;
    }));
    EXPECT_EQ(title->text().size(), 63);
}

struct BalloonCase {
    const char* name;
    ServerState state;
    const char* title; // nullptr: no balloon
    const char* text;
    friend std::ostream& operator<<(std::ostream& out, const BalloonCase& row) { return out << row.name; }
};

class StateBalloon : public LinuxApp, public ::testing::WithParamInterface<BalloonCase> {};

// The balloon Qt draws for an icon in an XEmbed notification area: a top-level widget with the title and
// the text as labels.
std::vector<std::string> BalloonTexts()
{
    std::vector<std::string> texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QBalloonTip") && widget->isVisible()) {
            for (const QLabel* label : widget->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    texts.push_back(label->text().toStdString());
                }
            }
        }
    }
    return texts;
}

TEST_P(StateBalloon, AppearsForItsStateOnly)
{
    Open();
    core.server.port = 33251;
    core.server.errorText = "bind: Address already in use";
    SetState(GetParam().state);
    if (GetParam().title == nullptr) {
        PumpFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(BalloonTexts().empty());
        return;
    }
    ASSERT_TRUE(PumpUntil([] { return !BalloonTexts().empty(); }));
    const std::vector<std::string> texts = BalloonTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), GetParam().title), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), GetParam().text), texts.end());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StateBalloon,
    ::testing::Values(BalloonCase{"Running", ServerState::Running, "Server Started.", "192.168.1.20:33251"},
                      BalloonCase{"Stopped", ServerState::Stopped, "Server Stopped.",
                                  "The HTTP server has stopped."},
                      BalloonCase{"Error", ServerState::Error, "Server Error.", "bind: Address already in use"},
                      BalloonCase{"Starting", ServerState::Starting, nullptr, nullptr},
                      BalloonCase{"Stopping", ServerState::Stopping, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxApp, NoBalloonWhileTheIconIsNotInANotificationArea)
{
    Open();
    RemoveTrayIcon(Tray());
    // False tells the caller that no balloon was shown. The pumping after it makes sure that none
    // comes up late.
    EXPECT_FALSE(ShowBalloon(Tray(), L"Server Started.", L"192.168.1.20:10000", BalloonIcon::None));
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(BalloonTexts().empty());
}

struct MenuCase {
    const char* name;
    ServerState state;
    bool typing;
    bool startEnabled;
    bool stopEnabled;
    friend std::ostream& operator<<(std::ostream& out, const MenuCase& row) { return out << row.name; }
};

class TrayMenu : public LinuxApp, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenu, RightClickOpensItWithTheItemsOfTheStateGreyed)
{
    Open();
    // Set without a notification: the menu takes its greyed items from the core's state at the
    // time it opens, not from what the window last displayed.
    core.server.state = GetParam().state;
    g_typingStatus = GetParam().typing ? L"Typing 1 / 2" : L"";
    QMenu* menu = OpenTrayMenu(Tray());
    ASSERT_NE(menu, nullptr);
    struct Item {
        std::string text;
        int id;
        bool enabled;
        bool separator;
    };
    std::vector<Item> items;
    for (QAction* action : menu->actions()) {
        items.push_back(Item{action->text().toStdString(), action->data().toInt(), action->isEnabled(),
                             action->isSeparator()});
    }
    // Six commands and a separator. The separator has no text, and its missing data reads as id 0,
    // which is why it can stand in the same table at index 4.
    ASSERT_EQ(items.size(), 7u);
    const std::vector<std::pair<std::string, int>> expected = {{"&Open Vantoro", IDM_OPEN},
                                                               {"Star&t Server", IDM_START_SERVER},
                                                               {"Sto&p Server", IDM_STOP_SERVER},
                                                               {"Stop t&yping", IDM_STOP_TYPING},
                                                               {"", 0},
                                                               {"&About Vantoro", IDM_ABOUT},
                                                               {"&Quit", IDM_QUIT}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, expected[i].first) << i;
        EXPECT_EQ(items[i].id, expected[i].second) << i;
        EXPECT_EQ(items[i].separator, i == 4) << i;
    }
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].enabled, GetParam().startEnabled);
    EXPECT_EQ(items[2].enabled, GetParam().stopEnabled);
    EXPECT_EQ(items[3].enabled, GetParam().typing);
    EXPECT_TRUE(items[5].enabled);
    EXPECT_TRUE(items[6].enabled);
    menu->hide();
}

// Running is the one state that greys START and offers STOP; the passing states Starting and
// Stopping count as not running. Stop typing depends on the typing status alone, as the Error row
// with typing shows.
INSTANTIATE_TEST_SUITE_P(Rows, TrayMenu,
                         ::testing::Values(MenuCase{"Stopped", ServerState::Stopped, false, true, false},
                                           MenuCase{"Starting", ServerState::Starting, false, true, false},
                                           MenuCase{"Running", ServerState::Running, false, false, true},
                                           MenuCase{"RunningTyping", ServerState::Running, true, false, true},
                                           MenuCase{"Stopping", ServerState::Stopping, false, true, false},
                                           MenuCase{"Error", ServerState::Error, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChoiceCase {
    const char* name;
    int id;
    // Tells from the core and the window whether the command was carried out. It is polled,
    // because the click goes through the X server and takes effect some time later.
    std::function<bool(FakeCore&, MainWindow&)> done;
    friend std::ostream& operator<<(std::ostream& out, const ChoiceCase& row) { return out << row.name; }
};

class TrayMenuChoice : public LinuxApp, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(TrayMenuChoice, ClickingAnItemCarriesOutItsCommand)
{
    Open();
    // Hidden first, so that for the Open row a visible window can only come from the menu item.
    Window().hide();
    QMenu* menu = OpenTrayMenu(Tray());
    ASSERT_NE(menu, nullptr);
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        // Keeps the earlier choice when an action does not match. Separators are left out by name
        // because their id reads as 0.
        chosen = action->data().toInt() == GetParam().id && !action->isSeparator() ? action : chosen;
    }
    ASSERT_NE(chosen, nullptr);
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(chosen).center());
    ClickAt(at.x(), at.y());
    ASSERT_TRUE(PumpUntil([&] { return GetParam().done(core, Window()); }));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrayMenuChoice,
    ::testing::Values(
        ChoiceCase{"Open", IDM_OPEN, [](FakeCore&, MainWindow& window) { return window.isVisible(); }},
        ChoiceCase{"StartServer", IDM_START_SERVER,
                   [](FakeCore& core, MainWindow&) { return core.starts.size() == 1; }},
        ChoiceCase{"Quit", IDM_QUIT,
                   [](FakeCore& core, MainWindow& window) { return window.destroyed && core.saved.size() == 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A click on the icon brings the window back as a double click does: the desktops' StatusNotifierItem
// hosts report only single clicks (Trigger).
class TrayIconClick : public LinuxApp, public ::testing::WithParamInterface<bool> {};

TEST_P(TrayIconClick, BringsTheWindowBack)
{
    Open();
    Window().showMinimized();
    ASSERT_TRUE(PumpUntil([&] { return !Window().isVisible(); })) << "minimising hides the window in the tray";
    const QPoint icon = DockedIcon(Tray());
    if (GetParam()) {
        DoubleClickAt(icon.x(), icon.y());
    } else {
        ClickAt(icon.x(), icon.y());
    }
    ASSERT_TRUE(PumpUntil([&] { return Window().isVisible(); }));
    EXPECT_FALSE(Window().isMinimized());
}

INSTANTIATE_TEST_SUITE_P(Rows, TrayIconClick, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DoubleClick" : "SingleClick"; });

TEST_F(LinuxApp, TheReasonsOfAClickBringTheWindowBackAndTheContextMenuDoesNot)
{
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        bool shows;
    } rows[] = {{QSystemTrayIcon::Trigger, true},
                {QSystemTrayIcon::DoubleClick, true},
                {QSystemTrayIcon::Context, false},
                {QSystemTrayIcon::MiddleClick, false}};
    Open();
    for (const auto& row : rows) {
        // Each row starts from a hidden window; otherwise the window shown by the row before would
        // count as a success for this one.
        Window().hide();
        ASSERT_TRUE(PumpUntil([&] { return !Window().isVisible(); }));
        OnTrayNotify(Window(), row.reason);
        // A fixed time instead of waiting for the window, because two of the rows expect that it
        // stays hidden.
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(Window().isVisible(), row.shows) << "reason " << row.reason;
    }
}

TEST_F(LinuxApp, WithoutANotificationAreaMinimisingKeepsTheWindow)
{
    Open();
    // Takes away the place the window would minimise into. Compare TrayIconClick, where the icon
    // is present and minimising hides the window.
    RemoveTrayIcon(Tray());
    Window().showMinimized();
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(Window().isMinimized());
    EXPECT_TRUE(Window().isVisible()) << "not hidden: there would be no way back to it";
}

class WindowMenu : public LinuxApp, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowMenu, RightClickOnTheWindowOffersStopTypingWhileTyping)
{
    Open();
    const bool typing = GetParam();
    g_typingStatus = typing ? L"Typing 1 / 2" : L"";
    core.calls.clear();
    const QPoint at = window->OnScreen(400, 40);
    ClickAt(at.x(), at.y(), 3);
    QMenu* menu = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        // The menu runs as a popup and is not reachable through the window, so it is picked up as
        // the active popup once it is open.
        menu = dynamic_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* stop = menu->actions()[0];
    EXPECT_EQ(stop->text(), QStringLiteral("Stop t&yping"));
    EXPECT_EQ(stop->isEnabled(), typing);
    const QPoint item = menu->mapToGlobal(menu->actionGeometry(stop).center());
    ClickAt(item.x(), item.y());
    if (!typing) {
        // A click on the greyed item should cause nothing, so the test waits a fixed time and
        // checks that the core was not called.
        PumpFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(core.calls.empty()) << "a greyed item does nothing";
        return;
    }
    ASSERT_TRUE(PumpUntil([&] { return !core.calls.empty(); }));
    EXPECT_EQ(core.calls.front(), "cancelTyping");
    EXPECT_TRUE(g_typingStatus.empty());
    EXPECT_EQ(LogTexts(Window()).back(), L"Typing stopped: nothing was waiting to be typed");
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowMenu, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Typing" : "Idle"; });

} // namespace
