// The dark-mode switch of the Linux window: flip and notify on release, the ten-tick slide, reversal,
// its pixels, real clicks.
#include "tests/linux/test_linux_ui_support.h"
#include "ui/linux/ToggleSwitch.h"

#include <QCursor>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace test_support;

namespace {

// Drives one ToggleSwitch inside a small shown parent, both by calling its handlers directly and
// by real pointer input, and checks its state, its notifications and its pixels. Create gives the
// switch a ToggleSwitchState and keeps a raw pointer to it, so a test calls it before touching
// either. A release flips isOn and sets a new target, then Tick moves position towards that target
// by tenths. Tests that count ticks handle no events in between, so the switch's own timer can't
// add steps.
const QColor kOnColor(70, 160, 230);
// Unlike the other three colours, Create doesn't put this one into the state; the tests expect it
// all the same.
const QColor kOffTrack(180, 180, 180);
const QColor kKnob(255, 255, 255);
const QColor kBack(245, 247, 250); // the light theme's window fill

class LinuxUiToggleSwitch : public ::testing::Test {
  protected:
    void Create(bool on)
    {
        parent.setFixedSize(200, 100);
        toggle = new ToggleSwitch(&parent);
        toggle->setGeometry(120, 60, 40, 24);
        // The switch owns the record and the fixture's state pointer only borrows it.
        toggle->state = std::make_unique<ToggleSwitchState>();
        state = toggle->state.get();
        state->isOn = on;
        state->position = on ? 1.0f : 0.0f;
        // Position equal to target means at rest, so a test starts with no slide under way.
        state->target = state->position;
        state->backColor = kBack;
        state->knobColor = kKnob;
        state->onColor = kOnColor;
        // Reads isOn at the moment of the call, so the recorded value shows whether the flip came
        // before the notification.
        toggle->notify = [this] { notified.push_back(state->isOn); };
        parent.show();
        ASSERT_TRUE(PumpUntil([&] { return toggle->isVisible(); }));
    }
    Pixels Picture() { return CaptureOnScreen(*toggle); }

    ApplicationFirst application;
    QWidget parent;
    // Owned by parent as its child; a test that deletes it earlier also takes it off the parent's
    // list, so it isn't deleted twice.
    ToggleSwitch* toggle = nullptr;
    ToggleSwitchState* state = nullptr;
    std::vector<bool> notified; // isOn as the parent saw it when told
};

TEST_F(LinuxUiToggleSwitch, ShowsTheHandCursor)
{
    Create(false);
    EXPECT_EQ(toggle->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(LinuxUiToggleSwitch, ReleaseFlipsFirstThenTellsTheParent)
{
    Create(false);
    toggle->OnLeftButtonUp();
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_TRUE(notified[0]) << "the parent must see the new state";
    EXPECT_TRUE(state->isOn);
    EXPECT_EQ(state->target, 1.0f);
    EXPECT_EQ(state->position, 0.0f) << "the knob starts moving on the first tick";
    EXPECT_TRUE(toggle->Animating());
}

struct SlideCase {
    const char* name;
    bool startOn;
    friend std::ostream& operator<<(std::ostream& out, const SlideCase& row) { return out << row.name; }
};

class ToggleSwitchSlide : public LinuxUiToggleSwitch, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(ToggleSwitchSlide, ReachesTheOtherEndOnTheTenthTickAndStops)
{
    Create(GetParam().startOn);
    const float end = GetParam().startOn ? 0.0f : 1.0f;
    toggle->OnLeftButtonUp();
    // From off, tick 3 gives about 0.3; from on, about 0.7. The tolerance is there because 0.1 has
    // no exact float value and the error adds up.
    for (int tick = 1; tick <= 9; ++tick) {
        toggle->Tick();
        EXPECT_NE(state->position, end) << "tick " << tick;
        EXPECT_NEAR(state->position, GetParam().startOn ? 1.0f - tick * 0.1f : tick * 0.1f, 1e-5)
            << "tick " << tick;
    }
    toggle->Tick();
    // Compared exactly: ten plain additions of 0.1f come to slightly more than 1, so the last step
    // has to land on the target itself.
    EXPECT_EQ(state->position, end);
    EXPECT_FALSE(toggle->Animating()) << "the tenth tick stops the timer";
}

INSTANTIATE_TEST_SUITE_P(LinuxUiDirections, ToggleSwitchSlide,
                         ::testing::Values(SlideCase{"OffToOn", false}, SlideCase{"OnToOff", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxUiToggleSwitch, ClickDuringTheSlideReversesFromWhereTheKnobIs)
{
    Create(false);
    toggle->OnLeftButtonUp();
    for (int i = 0; i < 4; ++i) {
        toggle->Tick();
    }
    ASSERT_NEAR(state->position, 0.4f, 1e-5);
    // The second click may change only the direction. The knob stays at 0.4 until the next tick,
    // so it never jumps.
    toggle->OnLeftButtonUp();
    EXPECT_FALSE(state->isOn);
    EXPECT_EQ(state->target, 0.0f);
    EXPECT_NEAR(state->position, 0.4f, 1e-5);
    // Back to 0 from 0.4: four steps of 0.1, and a fifth when float rounding leaves a hair above 0.
    int ticks = 0;
    // The limit of 5 ends the loop even if the position never reaches 0 exactly.
    while (state->position != 0.0f && ticks < 5) {
        EXPECT_TRUE(toggle->Animating()) << "stops only at the latest target";
        toggle->Tick();
        ++ticks;
        EXPECT_GE(state->position, 0.0f) << "never past the end";
    }
    EXPECT_EQ(state->position, 0.0f);
    EXPECT_GE(ticks, 4);
    EXPECT_FALSE(toggle->Animating());
    EXPECT_EQ(notified, (std::vector<bool>{true, false}));
}

TEST_F(LinuxUiToggleSwitch, RealTimerSlidesTheKnobToTheEnd)
{
    Create(false);
    toggle->OnLeftButtonUp();
    // Handling events lets the switch's own timer deliver the ticks here; the test calls Tick
    // nowhere.
    ASSERT_TRUE(PumpUntil([&] { return state->position == 1.0f; }));
    EXPECT_FALSE(toggle->Animating());
}

TEST_F(LinuxUiToggleSwitch, WithoutStateAClickOnlyNotifies)
{
    Create(false);
    // Moved out rather than reset: the switch is left with a null state, while the record lives on
    // here to show that the click didn't touch it.
    std::unique_ptr<ToggleSwitchState> detached = std::move(toggle->state);
    toggle->notify = [this] { notified.push_back(false); };
    toggle->OnLeftButtonUp();
    EXPECT_EQ(notified.size(), 1u);
    EXPECT_FALSE(toggle->Animating());
    EXPECT_FALSE(detached->isOn);
}

TEST_F(LinuxUiToggleSwitch, DestroyedDuringTheSlideGetsNoMoreTicks)
{
    Create(false);
    toggle->OnLeftButtonUp();
    toggle->Tick();
    // Deleted while its slide is still running. The record goes with it, so the fixture's state
    // pointer must not be used from here on.
    delete toggle;
    toggle = nullptr;
    // A tick already due for the destroyed switch goes with it; handling events must not crash.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(parent.findChildren<ToggleSwitch*>().isEmpty());
}

TEST_F(LinuxUiToggleSwitch, OffShowsAGreyTrackWithTheKnobLeft)
{
    Create(false);
    const Pixels pixels = Picture();
    EXPECT_EQ(pixels.At(0, 0), RgbOf(kBack));
    EXPECT_EQ(pixels.At(39, 23), RgbOf(kBack));
    // At position 0 the knob's left edge is at x 2, so x 12 lies on the knob and x 33 on the bare
    // track to its right.
    EXPECT_EQ(pixels.At(33, 12), RgbOf(kOffTrack));
    EXPECT_EQ(pixels.At(12, 12), RgbOf(kKnob));
    EXPECT_EQ(pixels.Count(QRect(0, 0, 40, 24), kOnColor), 0);
}

TEST_F(LinuxUiToggleSwitch, OnShowsTheBlueTrackTheMarkAndTheKnobRight)
{
    Create(true);
    const Pixels pixels = Picture();
    EXPECT_EQ(pixels.At(0, 0), RgbOf(kBack));
    EXPECT_EQ(pixels.At(39, 0), RgbOf(kBack));
    EXPECT_EQ(pixels.At(5, 12), RgbOf(kOnColor));
    // At position 1 the knob's left edge is at 2 + 14 = 16, so x 27 lies on the knob and x 5 on
    // the track to its left.
    EXPECT_EQ(pixels.At(27, 12), RgbOf(kKnob));
    EXPECT_EQ(pixels.Count(QRect(0, 0, 40, 24), kOffTrack), 0);
    // The mark: a light vertical bar around x 11 between y 9 and 15 on the blue track.
    EXPECT_GT(qRed(pixels.At(11, 12)), 150) << "mark pixel " << std::hex << pixels.At(11, 12);
    EXPECT_EQ(pixels.At(11, 5), RgbOf(kOnColor)) << "the mark is short";
}

TEST_F(LinuxUiToggleSwitch, MidSlideTheKnobIsDrawnBetweenTheEnds)
{
    Create(false);
    toggle->OnLeftButtonUp();
    for (int i = 0; i < 5; ++i) {
        toggle->Tick();
    }
    // Painted straight from the state into a picture: no events are handled, so the timer can't
    // move the knob on from 0.5 before it is drawn.
    const Pixels pixels = Render(40, 24, [&](QPainter& painter) { PaintToggleSwitch(painter, *state, 40, 24); });
    // Knob left edge at 2 + 14 * 0.5 = 9: its middle is near x 20.
    EXPECT_EQ(pixels.At(20, 12), RgbOf(kKnob));
    EXPECT_EQ(pixels.At(4, 12), RgbOf(kOnColor)) << "already on: the track is blue";
}

TEST_F(LinuxUiToggleSwitch, BackColourFillsEveryCornerAndFollowsItsRecord)
{
    Create(false);
    state->backColor = QColor(103, 106, 112);
    // Writing the colour into the record repaints nothing by itself; update() asks for the new
    // paint.
    toggle->update();
    const Pixels pixels = Picture();
    for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 23), QPoint(39, 23)}) {
        EXPECT_EQ(pixels.At(corner.x(), corner.y()), RgbOf(103, 106, 112));
    }
}

TEST_F(LinuxUiToggleSwitch, RealClickTogglesAndPressWithReleaseElsewhereDoesNot)
{
    Create(false);
    const QPoint centre = toggle->mapToGlobal(QPoint(20, 12));
    ClickAt(centre.x(), centre.y());
    ASSERT_TRUE(PumpUntil([&] { return notified.size() == 1; }));
    EXPECT_TRUE(state->isOn);
    // Lets the first slide finish, so the second half starts from a settled switch.
    ASSERT_TRUE(PumpUntil([&] { return state->position == 1.0f; }));

    MovePointer(centre.x(), centre.y());
    PressButton(1);
    PumpFor(std::chrono::milliseconds(100));
    // From the switch's centre at (140, 72) in the parent to (40, 22): off the switch but still
    // inside the parent.
    MovePointer(centre.x() - 100, centre.y() - 50);
    ReleaseButton(1);
    PumpFor(std::chrono::milliseconds(300));
    // Still the one notification of the first click; the wait before gave a wrong second one time
    // to arrive.
    EXPECT_EQ(notified.size(), 1u);
    EXPECT_TRUE(state->isOn);

    // The right button does not count.
    ClickAt(centre.x(), centre.y(), 3);
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(notified.size(), 1u);
}

} // namespace
