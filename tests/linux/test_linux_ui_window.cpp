// The real Linux main window as the user sees it on the X display: its geometry and controls, screenshots
// in both themes with the server stopped and running, the QR code read back from the screen, theme
// switching by a real click, the log list's look.
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "tests/linux/test_linux_ui_support.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/MainPaint.h"
#include "ui/linux/OwnerDraw.h"
#include "ui/linux/ToggleSwitch.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

using namespace test_support;

namespace {

// Opens the main window on a FakeCore and checks what it shows, mostly by reading single pixels
// and by counting pixels of an exact colour inside a box. A test first puts settings, an address
// or a notice into core, then opens the window, and hands a screenshot to the shared checks
// ExpectLayout, ExpectStopped and ExpectRunning. StartServer and ClickSwitch act through real
// clicks and return once the window has followed. Colours that differ between the themes are taken
// from the window's current theme, so the same checks serve light and dark.
constexpr QRgb kStartNormal = RgbOf(40, 191, 98);
constexpr QRgb kStopNormal = RgbOf(245, 61, 60);
constexpr QRgb kDisabledButton = RgbOf(123, 123, 123);
// The two status colours are QColor, not QRgb, because they go to Pixels::Count, which takes a
// QColor.
const QColor kStatusRed(220, 10, 10);
const QColor kStatusGreen(7, 207, 1);
constexpr QRgb kTrackOff = RgbOf(180, 180, 180);
constexpr QRgb kTrackOn = RgbOf(70, 160, 230);
constexpr QRgb kPinGrey = RgbOf(143, 145, 152);
constexpr QRgb kWhite = RgbOf(255, 255, 255);

class LinuxUiMainWindow : public ::testing::Test {
  protected:
    // Other settings must be in core before this call, since the window is built from them. The
    // theme comes from the argument: a value put into core.settings.theme earlier is overwritten.
    void Open(int theme = ThemeLight)
    {
        core.settings.theme = theme;
        window = std::make_unique<TestWindow>(core);
        ASSERT_TRUE((*window)->isVisible());
    }

    MainWindow& Window() { return **window; }
    CAppColorTheme& Theme() { return *Window().theme; }
    ToggleSwitchState& Switch() { return *Window().ItemAs<ToggleSwitch>(IDC_DARK_MODE)->state; }

    void StartServer()
    {
        // The START button's corner is at (32, 238), so this clicks at (81, 260), well inside it.
        ClickAt(window->OnScreen(32 + 49, 238 + 22).x(), window->OnScreen(32 + 49, 238 + 22).y());
        // STOP is enabled when the window has presented the Running state.
        ASSERT_TRUE(PumpUntil([&] { return Window().Item(IDM_STOP_SERVER)->isEnabled(); }));
    }

    // Clicks the dark-mode switch with the real pointer and waits until the theme follows and the knob
    // has arrived.
    void ClickSwitch()
    {
        // Kept from before the click, because the wait below has to compare with the old state.
        const bool wasOn = Switch().isOn;
        // The switch's corner is at (720, 508) and it is 40 by 24, so this is its middle.
        const QPoint at = window->OnScreen(740, 520);
        ClickAt(at.x(), at.y());
        // All three must hold: the state has flipped, the knob is at rest and the theme has
        // changed. From light, wasOn is false and ThemeDark is awaited. Without the knob's part, a
        // screenshot could catch it halfway, where the track pixel that ExpectLayout reads may be
        // covered.
        ASSERT_TRUE(PumpUntil([&] {
            return Switch().isOn != wasOn && Switch().position == Switch().target &&
                   Theme().themeMode == (wasOn ? ThemeLight : ThemeDark);
        }));
    }

    // Checks every painted element that does not depend on the server's state.
    void ExpectLayout(const Pixels& pixels)
    {
        // One pixel for each painted area, compared with the colour the current theme gives it.
        for (const Probe& probe : kLayoutFills) {
            EXPECT_EQ(pixels.At(probe.x, probe.y), RgbOf(Theme().ColorOf(probe.color))) << probe.what;
        }
        // Text is checked by counting pixels of its exact colour. Blended pixels at the edges of
        // letters don't count, so the limit is low: it asks that the text is there in its colour,
        // not how it is shaped.
        for (const Label& label : kLayoutLabels) {
            EXPECT_GT(pixels.Count(ToQRect(label.box), Theme().ColorOf(label.color)), 10) << label.what;
        }
        // Radio buttons and check boxes on the Options card's colours, the edits and the log list white.
        EXPECT_EQ(pixels.At(296 + 176, 160 + 12), RgbOf(Theme().optionsCardBack)) << "radio button background";
        EXPECT_EQ(pixels.At(296 + 196, 262 + 12), RgbOf(Theme().optionsCardBack)) << "check box background";
        EXPECT_GT(pixels.Count(QRect(296, 160, 180, 48), Theme().optionText), 20) << "radio button texts";
        EXPECT_GT(pixels.Count(QRect(287, 238, 221, 48), Theme().optionText), 20) << "check box texts";
        EXPECT_EQ(pixels.At(236, 209), kWhite) << "web-root edit";
        EXPECT_EQ(pixels.At(700, 470), kWhite) << "log list";
        // The pin at the right end of the header, grey (not on top) on the header fill.
        EXPECT_EQ(pixels.At(750 + 8, 11 + 8), kPinGrey);
        // The corner of the pin's box still shows the header, so the pin is drawn without a
        // background of its own.
        EXPECT_EQ(pixels.At(750, 11), RgbOf(Theme().headerBack));
        // The switch: its track colour by state, on the window's fill.
        EXPECT_EQ(pixels.At(720 + (Switch().isOn ? 5 : 33), 508 + 12), Switch().isOn ? kTrackOn : kTrackOff);
        EXPECT_EQ(pixels.At(720, 508), RgbOf(Theme().windowBack));
        // The logo: something other than the header fill in its box, and the fill around it.
        EXPECT_GT(216 * 72 - pixels.Count(QRect(16, 6, 216, 72), Theme().headerBack), 2000);
        // The logo's box ends at x 231, so x 240 is just to the right of it.
        EXPECT_EQ(pixels.At(240, 40), RgbOf(Theme().headerBack));
    }

    void ExpectStopped(const Pixels& pixels)
    {
        EXPECT_GT(pixels.Count(QRect(106, 138, 114, 24), kStatusRed), 40) << "\u25A0 Stopped";
        // Ten pixels in from the button's left edge, where its plain fill shows beside the
        // caption.
        EXPECT_EQ(pixels.At(32 + 10, 238 + 22), kStartNormal) << "START enabled";
        EXPECT_EQ(pixels.At(142 + 10, 238 + 22), kDisabledButton) << "STOP disabled";
        EXPECT_EQ(pixels.At(32, 238), RgbOf(Theme().serverCardBack)) << "button corner shows the card";
        EXPECT_GT(pixels.Count(QRect(542, 137, 182, 157), Theme().qrCardText), 30) << "hint";
        // Exact black stands for the code's dark squares; this box is where ExpectRunning looks
        // for them.
        EXPECT_EQ(pixels.Count(QRect(588, 134, 110, 110), Qt::black), 0) << "no code";
    }

    void ExpectRunning(const Pixels& pixels)
    {
        EXPECT_GT(pixels.Count(QRect(106, 138, 114, 24), kStatusGreen), 40) << "\u25CF Running";
        // The red of the stopped text must be gone, not merely painted over in part.
        EXPECT_EQ(pixels.Count(QRect(106, 138, 114, 24), kStatusRed), 0);
        EXPECT_EQ(pixels.At(32 + 10, 238 + 22), kDisabledButton) << "START disabled";
        EXPECT_EQ(pixels.At(142 + 10, 238 + 22), kStopNormal) << "STOP enabled";
        EXPECT_GT(pixels.Count(QRect(588, 134, 110, 110), Qt::black), 300) << "the code";
        // A point on the top edge of the box at (588, 134) that holds the code.
        EXPECT_EQ(pixels.At(640, 134), RgbOf(128, 128, 128)) << "plate outline";
        EXPECT_GT(pixels.Count(QRect(527, 250, 235, 40), Theme().qrCardText), 20) << "address";
    }

    // Declared before window and so destroyed after it: TestWindow keeps a reference to the core
    // and still needs it while shutting down.
    FakeCore core;
    std::unique_ptr<TestWindow> window;
};

TEST_F(LinuxUiMainWindow, HasAFixed780By540ClientAreaWithoutMaximiseAtTheBottomRight)
{
    Open();
    EXPECT_EQ(Window().size(), QSize(780, 540));
    // Minimum and maximum both equal to the size are what keep the user from resizing the window.
    EXPECT_EQ(Window().minimumSize(), QSize(780, 540));
    EXPECT_EQ(Window().maximumSize(), QSize(780, 540));
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Vantoro"));
    const Qt::WindowFlags flags = Window().windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame, not the client area, is measured against the corner, so the window manager's
    // border counts too. The available area leaves out space reserved for panels.
    EXPECT_EQ(Window().frameGeometry().right(), area.right());
    EXPECT_EQ(Window().frameGeometry().bottom(), area.bottom());
}

// Every child control at its place and size, with its text.
class ChildControl : public LinuxUiMainWindow, public ::testing::WithParamInterface<ControlPlace> {};

TEST_P(ChildControl, SitsAtItsPlaceWithItsText)
{
    Open();
    const QWidget* control = Window().Item(GetParam().id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), ToQRect(GetParam().bounds));
    EXPECT_TRUE(control->isVisible());
    // A row without a text has no caption to compare; only its place and visibility are checked.
    if (GetParam().text != nullptr) {
        // The common base of push buttons, radio buttons and check boxes, so one cast reaches the
        // text of each kind.
        const auto* button = dynamic_cast<const QAbstractButton*>(control);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromWCharArray(GetParam().text));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ChildControl, ::testing::ValuesIn(kControlPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxUiMainWindow, PortAndWebRootBoxesKeepTheirRangesAndLimits)
{
    core.settings.port = 33251;
    // 13 characters and 300 more make 313, well over the limit of 260 checked below.
    core.settings.web_root = L"/srv/vantoro/" + std::wstring(300, L'w');
    Open();
    const auto* port = Window().ItemAs<QSpinBox>(IDC_PORT_EDIT);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->minimum(), 1);
    EXPECT_EQ(port->maximum(), 65535);
    // Stepping up from 65535 goes to 1, and down from 1 to 65535.
    EXPECT_TRUE(port->wrapping());
    EXPECT_EQ(port->text(), QStringLiteral("33251")) << "no thousands separator";
    const auto* webRoot = Window().ItemAs<QLineEdit>(IDC_WEB_ROOT_EDIT);
    ASSERT_NE(webRoot, nullptr);
    EXPECT_EQ(webRoot->maxLength(), 260);
    EXPECT_EQ(webRoot->text().size(), 260) << "cut to its limit";
    EXPECT_EQ(webRoot->cursorPosition(), 0) << "a long path shows its beginning";
    // The text font: 15 pixels, as 11 pt at 96 DPI.
    EXPECT_EQ(QFontInfo(webRoot->font()).pixelSize(), 15);
    // QFontInfo tells what the font system really supplies, which can differ from what the QFont
    // asked for.
    EXPECT_EQ(QFontInfo(*g_fontTitle).pixelSize(), 19);
    EXPECT_TRUE(QFontInfo(*g_fontTitle).bold());
}

// The radio buttons' and check boxes' texts are not cut off in the font the window really has (DejaVu
// Sans here, where Segoe UI is missing), and the controls stay inside the Options card's outline.
TEST_F(LinuxUiMainWindow, OptionTextsFitTheirControlsInsideTheOptionsCard)
{
    Open();
    for (int id : kOptionControlIds) {
        const auto* box = Window().ItemAs<QAbstractButton>(id);
        ASSERT_NE(box, nullptr);
        // The size hint is the width the style wants for the mark and the text in the current
        // font; a narrower control would cut the text.
        EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
        EXPECT_LT(box->geometry().right(), kOptionsCardOutlineX) << box->text().toStdString();
    }
}

// The version text ends inside the header band, however wide the font makes it.
TEST_F(LinuxUiMainWindow, VersionTextEndsInsideTheHeaderBand)
{
    Open();
    // A short and a long version, 11 and 15 characters, to show that the text's right end holds
    // whatever its length.
    for (const std::wstring& version : {std::wstring(L"ver 0.4.3.0"), std::wstring(L"ver 10.20.30.40")}) {
        g_versionText = version;
        // Painted off-screen by the window's own drawing code, so the changed global shows at once
        // without waiting for a repaint.
        const Pixels pixels = Render(780, 540, [&](QPainter& painter) {
            RenderMainWindow(Window(), painter, QRect(0, 0, 780, 540), Theme());
        });
        // The searched box runs to x 779, past the band's end at 777, so text that ran too far
        // would be found rather than cut off by the search.
        const QRect ink = pixels.Bounds(QRect(240, 30, 540, 50), Theme().plainText);
        EXPECT_GT(ink.width(), 60) << "the text is drawn";
        EXPECT_LE(ink.right(), 770) << "clear of the band's right end at 777";
        EXPECT_EQ(pixels.At(777, 60), RgbOf(Theme().headerBorder)) << "the outline is not painted over";
    }
    // The global outlives this window, so later tests in the same process need the usual text
    // back.
    g_versionText = L"ver 0.4.3.0";
}

TEST_F(LinuxUiMainWindow, LightAndStopped)
{
    Open();
    const Pixels pixels = window->Screenshot("light_stopped");
    EXPECT_EQ(Theme().themeMode, ThemeLight);
    ExpectLayout(pixels);
    ExpectStopped(pixels);
    // The first log line in its grey, 8 pixels in from the list's left edge.
    EXPECT_GT(pixels.Count(QRect(34, 353, 366, 22), QColor(80, 80, 80)), 20) << "Vantoro started.";
    EXPECT_GT(pixels.Count(QRect(700, 52, 80, 22), Theme().plainText), 10) << "ver 0.4.3.0";
}

TEST_F(LinuxUiMainWindow, RunningShowsTheCodeOfTheConnectionUrlOnTheScreen)
{
    core.address = "192.168.1.20";
    Open();
    StartServer();
    const Pixels pixels = window->Screenshot("light_running");
    ExpectLayout(pixels);
    ExpectRunning(pixels);
    EXPECT_GT(pixels.Count(QRect(34, 353, 706, 67), QColor(10, 70, 240)), 20) << "status lines in blue";

    // Read from what the display shows, as a phone would.
    const QPoint card = window->OnScreen(526, 96);
    const std::optional<std::string> url = DecodeQr(CaptureScreenArea(QRect(card, QSize(238, 200))));
    ASSERT_TRUE(url.has_value()) << "no QR code on the screen";
    // The port is read from the core after the start, so the code has to carry the one the server
    // holds, along with the token.
    EXPECT_EQ(*url, "http://192.168.1.20:" + std::to_string(core.server.port) + "/?token=" + core.token +
                        "#k=" + core.keyText);
    EXPECT_EQ(g_serverAddress, L"192.168.1.20:" + std::to_wstring(core.server.port));
}

TEST_F(LinuxUiMainWindow, WithoutAnAddressTheCardSaysSoInsteadOfACode)
{
    // Cleared before the window opens and the server starts, so no connection URL can be made from
    // it.
    core.address.clear();
    Open();
    StartServer();
    const Pixels pixels = window->Screenshot("no_address");
    EXPECT_TRUE(g_connectionUrl.empty());
    // Covers the card's whole area, not just the code's usual box, so a code drawn elsewhere in it
    // would be noticed.
    EXPECT_EQ(pixels.Count(QRect(527, 96, 237, 200), Qt::black), 0) << "no code";
    EXPECT_NE(pixels.At(640, 134), RgbOf(128, 128, 128)) << "no plate";
    EXPECT_FALSE(DecodeQr(pixels).has_value());
    // The words, drawn as the hint is: the same text drawn into a bare card.
    const Pixels words = Render(780, 300, [&](QPainter& painter) {
        painter.fillRect(QRect(0, 0, 780, 300), Theme().qrCardBack);
        painter.setFont(*g_fontText);
        painter.setPen(Theme().qrCardText);
        // A QRect made from two points includes both, so this is 182 wide and 157 high: the same
        // box as QRect(542, 137, 182, 157).
        painter.drawText(QRect(QPoint(542, 137), QPoint(723, 293)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("No network address"));
    });
    // Counts the pixels that differ over the whole box. Zero means the same words at the same
    // place, and nothing else drawn there.
    int different = 0;
    for (int y = 137; y < 294; ++y) {
        for (int x = 542; x < 724; ++x) {
            different += pixels.At(x, y) != words.At(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(different, 0);
    // Guards the comparison above: two boxes without any text would match as well.
    EXPECT_GT(words.Count(QRect(542, 137, 182, 157), Theme().qrCardText), 20);
}

TEST_F(LinuxUiMainWindow, DarkByTheSwitchStoppedAndRunning)
{
    Open();
    const Pixels light = window->Screenshot("before_dark");
    ClickSwitch();
    const Pixels dark = window->Screenshot("dark_stopped");
    EXPECT_EQ(Theme().themeMode, ThemeDark);
    // Checked as a fixed number because ExpectLayout takes its colours from the theme itself and
    // would accept any values found there.
    EXPECT_EQ(RgbOf(Theme().windowBack), RgbOf(103, 106, 112));
    ExpectLayout(dark);
    ExpectStopped(dark);
    // The dark logo replaces the light one.
    int changed = 0;
    for (int y = 6; y < 78; ++y) {
        for (int x = 16; x < 232; ++x) {
            changed += light.At(x, y) != dark.At(x, y) ? 1 : 0;
        }
    }
    // The box has 216 * 72 = 15552 pixels, so more than 7776 of them must have changed.
    EXPECT_GT(changed, 216 * 72 / 2);

    StartServer();
    const Pixels running = window->Screenshot("dark_running");
    ExpectLayout(running);
    ExpectRunning(running);
    EXPECT_EQ(DecodeQr(running), g_connectionUrl) << "the code stays black on white";

    // Switches back while the server runs: the running state and its code must survive a change of
    // theme.
    ClickSwitch();
    const Pixels back = window->Screenshot("light_running_again");
    EXPECT_EQ(Theme().themeMode, ThemeLight);
    ExpectLayout(back);
    ExpectRunning(back);
}

TEST_F(LinuxUiMainWindow, DarkSettingIsDarkBeforeTheWindowIsFirstShown)
{
    core.settings.theme = 1;
    // With false the startup is left unfinished, so the theme and the switch can be examined
    // before the window is first shown.
    window = std::make_unique<TestWindow>(core, false);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(Theme().themeMode, ThemeDark);
    EXPECT_TRUE(Switch().isOn);
    // The knob is already at its end, so the window doesn't open with a slide.
    EXPECT_EQ(Switch().position, 1.0f);
    FinishStartup(Window());
    ASSERT_TRUE(PumpUntil([&] { return Window().isVisible(); }));
    const Pixels pixels = window->Screenshot("dark_from_settings");
    ExpectLayout(pixels);
    ExpectStopped(pixels);
}

TEST_F(LinuxUiMainWindow, TheEditsAndTheLogListStayWhiteInTheDarkTheme)
{
    Open(ThemeDark);
    const Pixels pixels = window->Screenshot("dark_controls");
    EXPECT_EQ(pixels.At(236, 209), kWhite) << "web-root edit";
    EXPECT_EQ(pixels.At(150, 170), kWhite) << "port box";
    EXPECT_EQ(pixels.At(700, 470), kWhite) << "log list";
}

TEST_F(LinuxUiMainWindow, LogLinesAreColouredByKindAndTheNewestIsInView)
{
    Open();
    // Far more lines than the list shows at once. They push the lines logged at startup out of
    // view, so each colour looked for below can come only from its own line.
    for (int i = 0; i < 30; ++i) {
        AppendLogLine(Window(), LogInfo, L"line " + std::to_wstring(i));
    }
    AppendLogLine(Window(), LogStatus, L"HTTP Server Running");
    AppendLogLine(Window(), LogInput, L"Send : Tom & Jerry (SendInput)");
    AppendLogLine(Window(), LogError, L"Wayland session without X11");
    const Pixels pixels = window->Screenshot("log_colours");
    // The last three rows of the five the list shows, in blue, green and red.
    const QRect list(34, 353, 690, 124);
    // The bounds enclose the letters drawn in that colour, not the row, so they tell where the
    // line's text sits.
    const QRect blue = pixels.Bounds(list, QColor(10, 70, 240));
    const QRect green = pixels.Bounds(list, QColor(10, 150, 10));
    const QRect red = pixels.Bounds(list, QColor(220, 50, 50));
    ASSERT_FALSE(blue.isEmpty());
    ASSERT_FALSE(green.isEmpty());
    ASSERT_FALSE(red.isEmpty());
    // One block of colour ends before the next begins, which proves the order of the lines, oldest
    // at the top.
    EXPECT_LT(blue.bottom(), green.top());
    EXPECT_LT(green.bottom(), red.top());
    // The tolerance allows for the first letters' heights: the tops of the two texts are compared,
    // not the tops of the rows.
    EXPECT_NEAR(green.top() - blue.top(), 22, 2) << "rows 22 pixels apart";
    EXPECT_GE(blue.left(), 32 + 8) << "indented";
    const auto* view = Window().ItemAs<QListView>(IDC_LOG_LIST);
    // The scroll bar at its maximum means the list is scrolled all the way down.
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

    // Scrolled back, a new line brings the view to the newest again.
    view->verticalScrollBar()->setValue(0);
    AppendLogLine(Window(), LogInfo, L"one more");
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(LinuxUiMainWindow, TypingProgressIsShownInTheServerCard)
{
    Open();
    core.typing = TypingView{true, 1200, 8000};
    // The message carries no figures; the window fetches them from core.typing, so they have to be
    // set before it is posted.
    PostAppMessage(&Window(), WM_APP_TYPING_PROGRESS);
    ASSERT_TRUE(PumpUntil([&] { return g_typingStatus == L"Typing 1,200 / 8,000"; }));
    const Pixels typing = window->Screenshot("typing");
    // Wider than the box used for the stopped and running texts, as the progress text is longer.
    EXPECT_GT(typing.Count(QRect(106, 138, 140, 24), kStatusGreen), 60);
    EXPECT_EQ(typing.Count(QRect(106, 138, 140, 24), kStatusRed), 0);

    // An empty view means that nothing is being typed, and the card must go back to the server's
    // state.
    core.typing = TypingView{};
    PostAppMessage(&Window(), WM_APP_TYPING_PROGRESS);
    ASSERT_TRUE(PumpUntil([&] { return g_typingStatus.empty(); }));
    const Pixels idle = window->Screenshot("typing_done");
    EXPECT_GT(idle.Count(QRect(106, 138, 114, 24), kStatusRed), 40) << "\u25A0 Stopped again";
}

TEST_F(LinuxUiMainWindow, SessionNoticeIsShownInTheWindowAndLogged)
{
    core.notice = L"Wayland session without an X11 fallback: typing into other programs does not work";
    Open();
    const Pixels pixels = window->Screenshot("session_notice");
    // The notice's box ends at x 627, and the switch's label, checked below, begins at 640.
    EXPECT_GT(pixels.Count(QRect(16, 507, 612, 26), QColor(220, 50, 50)), 100);
    // Besides being painted, the notice must be the newest line of the log once startup is done.
    EXPECT_EQ(LogTexts(Window()).back(), core.notice);
    // Drawn over nothing else: the switch and its label stay.
    EXPECT_EQ(pixels.At(720 + 33, 508 + 12), kTrackOff);
    EXPECT_GT(pixels.Count(QRect(640, 509, 76, 23), Theme().plainText), 10);
}

TEST_F(LinuxUiMainWindow, PinIsRedWhenOnTop)
{
    core.settings.always_on_top = true;
    Open();
    const Pixels pixels = window->Screenshot("on_top");
    // The same pixel that ExpectLayout expects to be grey when the window isn't on top.
    EXPECT_EQ(pixels.At(750 + 8, 11 + 8), RgbOf(189, 29, 35));
}

TEST_F(LinuxUiMainWindow, StartLightsUpUnderThePointer)
{
    Open();
    const QPoint point = window->OnScreen(32 + 49, 238 + 22);
    // The pointer may still rest on START from an earlier click, so it is first moved away; the
    // next move then really enters the button.
    MovePointer(point.x() - 100, point.y() + 100);
    PumpFor(std::chrono::milliseconds(50));
    MovePointer(point.x(), point.y());
    auto* start = Window().ItemAs<OwnerDrawButton>(IDM_START_SERVER);
    // userData turns 1 while the pointer is over the button and back to 0 when it leaves.
    ASSERT_TRUE(PumpUntil([&] { return start->userData == 1; }));
    EXPECT_EQ(CaptureOnScreen(Window()).At(32 + 10, 238 + 22), RgbOf(18, 206, 91));
    // The disabled STOP does not light up.
    const QPoint stop = window->OnScreen(142 + 49, 238 + 22);
    MovePointer(stop.x(), stop.y());
    // START going dark shows that the window has handled the move to STOP; the short wait after it
    // gives STOP time to light up wrongly.
    ASSERT_TRUE(PumpUntil([&] { return start->userData == 0; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Window().ItemAs<OwnerDrawButton>(IDM_STOP_SERVER)->userData, 0);
    EXPECT_EQ(CaptureOnScreen(Window()).At(142 + 10, 238 + 22), kDisabledButton);
}

} // namespace
