// The "ToggleSwitch" control: flip and notify on release, the ten-tick slide, reversal, its pixels.
#include "app/AppIds.h"
#include "tests/ScreenTestSupport.h"
#include "ui/ColorTheme.h"
#include "ui/ToggleSwitch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace test_support;

namespace {

// These colours are compared exactly, so the tests sample inner points of the track and knob, away
// from smoothed edges.
constexpr COLORREF kOnColor = RGB(70, 160, 230);
constexpr COLORREF kOffTrack = RGB(180, 180, 180);
constexpr COLORREF kKnob = RGB(255, 255, 255);

class UiToggleSwitchTest : public ::testing::Test {
  protected:
    // Creates the switch and picks up the state that its window keeps in GWLP_USERDATA. The
    // results go into members because ASSERT macros need a function returning void. The switch
    // owns the state, so the pointer must not be used once the window is destroyed.
    void Create(bool on)
    {
        toggle = parent.CreateSwitch(on);
        ASSERT_NE(toggle, nullptr);
        state = reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(toggle, GWLP_USERDATA));
        ASSERT_NE(state, nullptr);
    }
    // The switch's own messages, sent directly: no real timer message is dispatched in between
    // because nothing here pumps the queue.
    void Click() { SendMessageW(toggle, WM_LBUTTONUP, 0, MAKELPARAM(20, 12)); }
    // SendMessageW runs the window procedure before it returns, so one call is exactly one step of
    // the slide.
    void Tick() { SendMessageW(toggle, WM_TIMER, kToggleSwitchTimerId, 0); }
    // Asking is destructive: KillTimer reports success only if the timer existed, and removes it.
    // A second call in a row returns false, and a test that wants the slide to go on must set the
    // timer again.
    bool TimerRunning() { return KillTimer(toggle, kToggleSwitchTimerId) != FALSE; }
    // Paints synchronously before the capture, so the picture shows the current state without
    // pumping messages.
    Pixels Picture()
    {
        RedrawWindow(toggle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return CaptureClient(toggle);
    }

    TestParent parent;
    HWND toggle = nullptr;
    ToggleSwitchState* state = nullptr;
};

TEST_F(UiToggleSwitchTest, ClassHasTheHandCursorAndNoBackgroundBrush)
{
    Create(false);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(toggle, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_HAND));
    // With no class brush the system does not erase the background, so the control's own painting
    // has to fill the corners around the track.
    EXPECT_EQ(GetClassLongPtrW(toggle, GCLP_HBRBACKGROUND), 0);
    EXPECT_EQ(GetClassLongPtrW(toggle, GCL_STYLE), 0);
}

TEST_F(UiToggleSwitchTest, ReleaseFlipsFirstThenTellsTheParent)
{
    Create(false);
    Click();
    ASSERT_EQ(parent.Commands().size(), 1u);
    const TestParent::Command& command = parent.Commands()[0];
    EXPECT_EQ(command.id, IDC_DARK_MODE);
    EXPECT_EQ(command.code, BN_CLICKED);
    EXPECT_EQ(command.sender, toggle);
    // switchOn belongs to the recorded command, so it shows the order of events: had the
    // notification come before the flip, it would be false here.
    EXPECT_TRUE(command.switchOn) << "the parent must see the new state";
    EXPECT_TRUE(state->isOn);
    EXPECT_EQ(state->target, 1.0f);
    EXPECT_EQ(state->position, 0.0f) << "the knob starts moving on the first tick";
    EXPECT_TRUE(TimerRunning());
}

struct SlideCase {
    const char* name;
    bool startOn;
    friend std::ostream& operator<<(std::ostream& out, const SlideCase& row) { return out << row.name; }
};

class ToggleSwitchSlide : public UiToggleSwitchTest, public ::testing::WithParamInterface<SlideCase> {};

// The first nine positions are compared with a tolerance because repeated steps of 0.1f gather
// rounding errors; sliding from on to off, tick 3 expects about 0.7. The tenth must hit the end
// exactly, otherwise the slide would not recognise its target and stop.
TEST_P(ToggleSwitchSlide, ReachesTheOtherEndOnTheTenthTickAndStops)
{
    Create(GetParam().startOn);
    const float end = GetParam().startOn ? 0.0f : 1.0f;
    Click();
    for (int tick = 1; tick <= 9; ++tick) {
        Tick();
        EXPECT_NE(state->position, end) << "tick " << tick;
        EXPECT_NEAR(state->position, GetParam().startOn ? 1.0f - tick * 0.1f : tick * 0.1f, 1e-5)
            << "tick " << tick;
    }
    Tick();
    EXPECT_EQ(state->position, end);
    EXPECT_FALSE(TimerRunning()) << "the tenth tick stops timer 1";
}

INSTANTIATE_TEST_SUITE_P(UiDirections, ToggleSwitchSlide,
                         ::testing::Values(SlideCase{"OffToOn", false}, SlideCase{"OnToOff", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiToggleSwitchTest, ClickDuringTheSlideReversesFromWhereTheKnobIs)
{
    Create(false);
    Click();
    for (int i = 0; i < 4; ++i) {
        Tick();
    }
    ASSERT_NEAR(state->position, 0.4f, 1e-5);
    // The second click turns the target round but leaves the position alone, so the knob does not
    // jump.
    Click();
    EXPECT_FALSE(state->isOn);
    EXPECT_EQ(state->target, 0.0f);
    EXPECT_NEAR(state->position, 0.4f, 1e-5);
    // Back to 0 from 0.4: four steps of 0.1, and a fifth when float rounding leaves a hair above 0.
    int ticks = 0;
    // The limit of five ticks keeps the loop finite if the position should not reach exactly 0.
    while (state->position != 0.0f && ticks < 5) {
        EXPECT_TRUE(TimerRunning()) << "stops only at the latest target";
        // TimerRunning has just removed the timer. Setting it again with the same id lets the
        // check after the loop show that the last tick stopped it.
        SetTimer(toggle, kToggleSwitchTimerId, kToggleSwitchTimerPeriod, nullptr);
        Tick();
        ++ticks;
        EXPECT_GE(state->position, 0.0f) << "never past the end";
    }
    EXPECT_EQ(state->position, 0.0f);
    EXPECT_GE(ticks, 4);
    EXPECT_FALSE(TimerRunning());
    // One command for each of the two clicks; the ticks in between send none.
    EXPECT_EQ(parent.Commands().size(), 2u);
}

TEST_F(UiToggleSwitchTest, RealTimerSlidesTheKnobToTheEnd)
{
    Create(false);
    Click();
    // Here the timer messages come from the system and are dispatched by the pump, so this covers
    // the real timer id and period as well as the step.
    ASSERT_TRUE(PumpUntil([&] { return state->position == 1.0f; }));
    EXPECT_FALSE(TimerRunning());
}

TEST_F(UiToggleSwitchTest, WithoutStateAClickOnlyNotifies)
{
    Create(false);
    // Detaches the state from the window. The fixture's pointer is now the only way to reach it,
    // which is why the test deletes it at the end.
    SetWindowLongPtrW(toggle, GWLP_USERDATA, 0);
    Click();
    EXPECT_EQ(parent.Commands().size(), 1u);
    EXPECT_FALSE(TimerRunning());
    UpdateWindow(toggle); // painting without a state only validates
    RECT update{};
    // No update region may remain: a window that leaves its region invalid is sent WM_PAINT again
    // and again.
    EXPECT_FALSE(GetUpdateRect(toggle, &update, FALSE));
    delete state; // it was detached, so the switch no longer owns it
}

TEST_F(UiToggleSwitchTest, DestroyedDuringTheSlideGetsNoMoreTicks)
{
    Create(false);
    Click();
    Tick();
    // From here on the test does not touch state, which belonged to the window.
    DestroyWindow(toggle);
    // A tick already queued for the destroyed window is dropped with it; pumping must not crash.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(IsWindow(toggle));
}

TEST_F(UiToggleSwitchTest, OffShowsAGreyTrackWithTheKnobLeft)
{
    Create(false);
    const Pixels pixels = Picture();
    const COLORREF back = parent.Theme().windowBack;
    EXPECT_EQ(pixels.At(0, 0), back);
    EXPECT_EQ(pixels.At(39, 23), back);
    // At position 0 the knob's left edge is at 2 + 14 * 0 = 2, so x 12 is on the knob and x 33 on
    // the bare track to its right.
    EXPECT_EQ(pixels.At(33, 12), kOffTrack);
    EXPECT_EQ(pixels.At(12, 12), kKnob);
    EXPECT_EQ(pixels.Count(RECT{0, 0, 40, 24}, kOnColor), 0);
}

TEST_F(UiToggleSwitchTest, OnShowsTheBlueTrackTheMarkAndTheKnobRight)
{
    Create(true);
    const Pixels pixels = Picture();
    const COLORREF back = parent.Theme().windowBack;
    EXPECT_EQ(pixels.At(0, 0), back);
    EXPECT_EQ(pixels.At(39, 0), back);
    EXPECT_EQ(pixels.At(5, 12), kOnColor);
    // At position 1 the left edge is at 2 + 14 = 16, which moves the knob's middle to about x 27
    // and leaves x 5 on bare track.
    EXPECT_EQ(pixels.At(27, 12), kKnob);
    EXPECT_EQ(pixels.Count(RECT{0, 0, 40, 24}, kOffTrack), 0);
    // The mark: a light vertical bar around x 11 between y 9 and 15 on the blue track.
    const COLORREF mark = pixels.At(11, 12);
    // A threshold is enough here: the track's red value is only 70, so anything above 150 must
    // come from the mark.
    EXPECT_GT(GetRValue(mark), 150) << "mark pixel " << std::hex << mark;
    EXPECT_EQ(pixels.At(11, 5), kOnColor) << "the mark is short";
}

TEST_F(UiToggleSwitchTest, MidSlideTheKnobIsDrawnBetweenTheEnds)
{
    Create(false);
    Click();
    for (int i = 0; i < 5; ++i) {
        Tick();
    }
    const Pixels pixels = Picture();
    // Knob left edge at 2 + 14 * 0.5 = 9: its middle is near x 20.
    EXPECT_EQ(pixels.At(20, 12), kKnob);
    // The colour follows isOn and not the position, so it is already blue halfway.
    EXPECT_EQ(pixels.At(4, 12), kOnColor) << "already on: the track is blue";
}

// Real pointer input: the release over the switch is what counts.
void MoveTo(int x, int y)
{
    SetCursorPos(x, y);
}
// Sends one button event at the current cursor position; without a move flag the zero coordinates
// are ignored. The event arrives through the input queue, so the caller has to pump messages to
// see its effect.
void Button(DWORD flag)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    SendInput(1, &input, sizeof(input));
}

TEST_F(UiToggleSwitchTest, RealClickTogglesAndPressWithReleaseElsewhereDoesNot)
{
    Create(false);
    UpdateWindow(parent.Handle());
    POINT centre{20, 12};
    // SetCursorPos takes screen coordinates, so the middle of the 40 by 24 switch is converted
    // first.
    ClientToScreen(toggle, &centre);

    MoveTo(centre.x, centre.y);
    Button(MOUSEEVENTF_LEFTDOWN);
    Button(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PumpUntil([&] { return parent.Commands().size() == 1; }));
    EXPECT_TRUE(state->isOn);
    // Lets the first slide finish, so the second half starts with the switch at rest.
    ASSERT_TRUE(PumpUntil([&] { return state->position == 1.0f; }));

    MoveTo(centre.x, centre.y);
    Button(MOUSEEVENTF_LEFTDOWN);
    // Delivers the press to the switch before the cursor moves away.
    PumpPending();
    MoveTo(centre.x - 300, centre.y - 300);
    Button(MOUSEEVENTF_LEFTUP);
    // The absence of a command cannot be waited for, so the pump runs for 300 ms to give an
    // unwanted one time to arrive.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(parent.Commands().size(), 1u);
    EXPECT_TRUE(state->isOn);
}

} // namespace
