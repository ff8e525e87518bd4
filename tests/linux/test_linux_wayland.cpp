// Typing and the pointer on a wlroots compositor: sway on its headless backend, a native Wayland Qt text
// field as the receiver, and the program's own injection functions choosing the virtual keyboard and
// pointer by themselves. One row per kind of input; each text row prints its request → character time.

#include "input/linux/Injection.h"
#include "tests/linux/test_linux_wayland_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>

using namespace test_support;

namespace {

[[maybe_unused]] const bool kChildMode = RunChildModeIfAsked({{kWaylandFieldMode, RunWaylandTextField}});

constexpr std::uint16_t kBackspace = 0x08;
constexpr std::uint16_t kLeft = 0x25;
constexpr std::uint16_t kRight = 0x27;
constexpr std::uint16_t kKeyZ = 0x5A;

void Type(const std::wstring& text)
{
    for (const wchar_t unit : text) {
        TypeUnit(unit);
    }
}

class WlrootsSession : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(sway.Started()) << "sway did not start on its headless backend";
        display.emplace("WAYLAND_DISPLAY", sway.Socket().c_str());
        // The virtual devices first (see WaitForKeyboard).
        std::string why;
        ASSERT_TRUE(CanInjectInput(why));
        EXPECT_EQ(why, "Typing through the Wayland virtual keyboard and pointer (wlroots)");
        ASSERT_TRUE(sway.WaitForKeyboard());
        field.emplace(sway.Socket());
        ASSERT_TRUE(field->WaitFocused()) << "the Wayland text field did not get the keyboard focus";
    }

    SwaySession sway;
    std::optional<ScopedEnvironment> display;
    std::optional<WaylandTextField> field;
};

class WlrootsKeyboard : public WlrootsSession, public ::testing::WithParamInterface<KeyboardRow> {};

TEST_P(WlrootsKeyboard, ReachesTheNativeWaylandField)
{
    CheckKeyboardRow(*field, GetParam(), "wlroots");
}

const KeyboardRow kKeyboardRows[] = {
    {"LayoutText", [] { Type(L"hello world"); }, "hello world"},
    {"ShiftedCharacters", [] { Type(L"Hello, World! ~@#$%^&*()_+{}|:\"<>?"); },
     "Hello, World! ~@#$%^&*()_+{}|:\"<>?"},
    {"AltGrCharacters", [] { Type(L"é€ßłøæ¿¡ŋ"); }, "é€ßłøæ¿¡ŋ"},
    {"EmojiAndCjk", [] { Type(L"😀👋🏽日本語한국어"); }, "😀👋🏽日本語한국어"},
    {"Enter", [] { Type(L"one\ntwo\r\nthree"); }, "one\ntwo\nthree"},
    {"Tab", [] { Type(L"a\tb"); }, "a\tb"},
    {"Backspace",
     [] {
         Type(L"abc");
         PressKey(kBackspace);
     },
     "ab"},
    {"Arrows",
     [] {
         Type(L"ac");
         PressKey(kLeft);
         Type(L"b");
         PressKey(kRight);
         Type(L"d");
     },
     "abcd"},
    {"CtrlZ", [] { Type(L"undo me"); }, "undo me", [] { PressKeyWithModifiers(kKeyZ, ModifierCtrl); }, ""},
    // Many different characters: the keymap starts over past its size and typing goes on exactly.
    {"ManyCharacters",
     [] {
         for (wchar_t c = 0x400; c < 0x400 + 260; ++c) {
             TypeUnit(c);
         }
     },
     [] {
         std::string text;
         for (char32_t c = 0x400; c < 0x400 + 260; ++c) {
             text += static_cast<char>(0xC0 | (c >> 6));
             text += static_cast<char>(0x80 | (c & 0x3F));
         }
         return text;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Rows, WlrootsKeyboard, ::testing::ValuesIn(kKeyboardRows),
                         [](const ::testing::TestParamInfo<KeyboardRow>& info) { return info.param.name; });

// The pointer

constexpr PointerEvent Move(int dx, int dy)
{
    return {.kind = PointerEventKind::Move, .dx = dx, .dy = dy};
}

using WlrootsPointer = WlrootsSession;

TEST_F(WlrootsPointer, MovesByTheRequestedDistance)
{
    std::uint8_t held = 0;
    // The move that brings the pointer into the window may arrive as its entry only, without a move.
    std::optional<FieldEvent> first;
    for (int i = 0; i < 20 && !first; ++i) {
        InjectPointerEvents({i == 0 ? Move(300, 200) : Move(1, 1)}, held);
        first = field->WaitEvent("move", std::chrono::seconds(2));
    }
    ASSERT_TRUE(first.has_value()) << "the pointer did not reach the field";
    // The first move may come in several events (entering the window); the last one counts.
    while (std::optional<FieldEvent> more = field->WaitEvent("move", std::chrono::milliseconds(500))) {
        first = more;
    }
    InjectPointerEvents({Move(40, -25)}, held);
    const std::optional<FieldEvent> second = field->WaitEvent("move");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->a - first->a, 40);
    EXPECT_EQ(second->b - first->b, -25);
}

TEST_F(WlrootsPointer, ClicksAndHoldsTheButtons)
{
    std::uint8_t held = 0;
    InjectPointerEvents({Move(300, 200), {.kind = PointerEventKind::Button, .button = PointerButton::Left}}, held);
    const std::optional<FieldEvent> press = field->WaitEvent("press");
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->a, 1); // Qt::LeftButton
    EXPECT_TRUE(field->WaitEvent("release").has_value());
    EXPECT_EQ(held, 0);

    // The middle button: a right press would open the field's context menu, which takes the release.
    InjectPointerEvents(
        {{.kind = PointerEventKind::Button, .button = PointerButton::Middle, .action = PointerAction::Down}},
        held);
    const std::optional<FieldEvent> down = field->WaitEvent("press");
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->a, 4); // Qt::MiddleButton
    EXPECT_EQ(held, HeldMiddle);
    ReleaseButtons(held);
    const std::optional<FieldEvent> up = field->WaitEvent("release");
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->a, 4);
}

TEST_F(WlrootsPointer, TurnsTheWheelByNotches)
{
    std::uint8_t held = 0;
    InjectPointerEvents({Move(300, 200), {.kind = PointerEventKind::Wheel, .notches = 2}}, held);
    std::optional<FieldEvent> wheel = field->WaitEvent("wheel");
    ASSERT_TRUE(wheel.has_value());
    EXPECT_EQ(wheel->a, 2) << "two notches up";
    InjectPointerEvents({{.kind = PointerEventKind::HorizontalWheel, .notches = -1}}, held);
    wheel = field->WaitEvent("wheel");
    ASSERT_TRUE(wheel.has_value());
    EXPECT_EQ(wheel->b, 1) << "one notch left: Qt's horizontal delta grows to the left";
}

} // namespace
