// Typing and the pointer through the desktop's RemoteDesktop portal, as on GNOME: the real
// xdg-desktop-portal and a real mutter on its headless backend, a test backend in between that grants
// the session without a person (the one thing that stands in for the desktop), and a native Wayland Qt
// text field as the receiver. The program's own injection functions choose the portal by themselves.
// One row per kind of input; each text row prints its request → character time.

#include "input/linux/Injection.h"
#include "tests/linux/test_linux_wayland_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

using namespace test_support;

namespace {

[[maybe_unused]] const bool kChildMode = RunChildModeIfAsked({{kWaylandFieldMode, RunWaylandTextField}});

constexpr std::uint16_t kBackspace = 0x08;
constexpr std::uint16_t kLeft = 0x25;
constexpr std::uint16_t kRight = 0x27;
constexpr std::uint16_t kKeyA = 0x41;
constexpr std::uint16_t kKeyZ = 0x5A;

void Type(const std::wstring& text)
{
    for (const wchar_t unit : text) {
        TypeUnit(unit);
    }
}

// One desktop for the whole test process: the program chooses its way of typing once, and keeps its
// portal session.
class Desktop : public ::testing::Environment {
  public:
    void SetUp() override
    {
        // The portal's answers come through Qt. Never destroyed: gtest ends its environments among the
        // process's exit handlers, after Qt's own.
        application = new QCoreApplication(argc, argv);
        session = std::make_unique<MutterPortalSession>();
        if (session->Started()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", session->BusAddress().c_str(), 1);
            setenv("WAYLAND_DISPLAY", session->Socket().c_str(), 1);
            setenv("DISPLAY", session->X11Display().c_str(), 1);
            setenv("XAUTHORITY", session->X11Authority().c_str(), 1);
            unsetenv("VANTORO_INPUT");
            // The session's keyboard first: a client that starts before the seat has one loses the
            // first keys while it takes the keyboard up (a desktop has a keyboard of its own).
            std::uint8_t held = 0;
            InjectPointerEvents({}, held);
            granted = session->BackendLine();
        }
    }
    void TearDown() override { session.reset(); }

    static inline std::unique_ptr<MutterPortalSession> session;
    static inline std::string granted; // the backend's line for the session it granted

  private:
    int argc = 1;
    char name[18] = "test_linux_portal";
    char* argv[2] = {name, nullptr};
    QCoreApplication* application = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

class PortalDesktop : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Desktop::session && Desktop::session->Started())
            << "mutter with the desktop portal did not start";
        std::string why;
        ASSERT_TRUE(CanInjectInput(why));
        EXPECT_EQ(why, "Typing through the desktop's RemoteDesktop portal (the desktop asks once to allow "
                       "remote control)");
        ASSERT_EQ(Desktop::granted, "start 3 0") << "no portal session was started";
        field.emplace(Desktop::session->Socket());
        ASSERT_TRUE(field->WaitFocused()) << "the Wayland text field did not get the keyboard focus";
        // The field takes a while to take the keyboard up after its focus (the first keys would be
        // lost): typed into until a key shows, then emptied.
        bool shows = false;
        for (int i = 0; i < 20 && !shows; ++i) {
            TypeUnit(L'.');
            shows = field->WaitText(".", std::chrono::seconds(2)).has_value();
        }
        ASSERT_TRUE(shows) << "no key reached the field";
        PressKeyWithModifiers(kKeyA, ModifierCtrl);
        PressKey(kBackspace);
        ASSERT_EQ(field->WaitText(""), "");
    }

    std::optional<WaylandTextField> field;
};

struct KeyboardRow {
    const char* name;
    std::function<void()> input;
    std::string expected;       // the field's whole text afterwards
    std::function<void()> then; // input made once expected is shown, if any
    std::string thenExpected;   // the field's whole text after that
};

void PrintTo(const KeyboardRow& row, std::ostream* out)
{
    *out << row.name;
}

class PortalKeyboard : public PortalDesktop, public ::testing::WithParamInterface<KeyboardRow> {};

TEST_P(PortalKeyboard, ReachesTheNativeWaylandField)
{
    const KeyboardRow& row = GetParam();
    const auto start = std::chrono::steady_clock::now();
    row.input();
    const std::optional<std::string> shown = field->WaitText(row.expected);
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(shown.has_value()) << "nothing arrived";
    ASSERT_EQ(*shown, row.expected);
    std::cout << "portal " << row.name << ": request -> character " << took.count() << " ms\n";
    if (row.then) {
        row.then();
        EXPECT_EQ(field->WaitText(row.thenExpected), row.thenExpected);
    }
}

// mutter's keymap here is the US layout: the AltGr, emoji and CJK rows go through the clipboard.
const KeyboardRow kKeyboardRows[] = {
    {"LayoutText", [] { Type(L"hello world"); }, "hello world"},
    {"ShiftedCharacters", [] { Type(L"Hello, World! ~@#$%^&*()_+{}|:\"<>?"); },
     "Hello, World! ~@#$%^&*()_+{}|:\"<>?"},
    {"AltGrCharacters", [] { Type(L"é€ßł"); }, "é€ßł"},
    {"EmojiAndCjk", [] { Type(L"😀日本語"); }, "😀日本語"},
    {"MixedText", [] { Type(L"a€b"); }, "a€b"},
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
};

INSTANTIATE_TEST_SUITE_P(Rows, PortalKeyboard, ::testing::ValuesIn(kKeyboardRows),
                         [](const ::testing::TestParamInfo<KeyboardRow>& info) { return info.param.name; });

using PortalClipboard = PortalDesktop;

// The user's own clipboard text is back once a character went through the clipboard.
TEST_F(PortalClipboard, PutsTheUsersTextBack)
{
    ASSERT_TRUE(SetClipboardText(nullptr, L"the user's text"));
    Type(L"x日");
    ASSERT_EQ(field->WaitText("x日"), "x日");
    const ProcessResult clipboard = RunProcess({"xclip", "-selection", "clipboard", "-o"});
    EXPECT_EQ(clipboard.output, "the user's text");
}

// The pointer

constexpr PointerEvent Move(int dx, int dy)
{
    return {.kind = PointerEventKind::Move, .dx = dx, .dy = dy};
}

class PortalPointer : public PortalDesktop {
  protected:
    // Moves the pointer into the field until the field reports it there: mutter gives a window the
    // pointer a moment after the move that brings it in, and the move may arrive as its entry only.
    std::optional<FieldEvent> PointAtField()
    {
        std::uint8_t held = 0;
        std::optional<FieldEvent> at;
        for (int i = 0; i < 20 && !at; ++i) {
            InjectPointerEvents({i == 0 ? Move(300, 200) : Move(1, 1)}, held);
            at = field->WaitEvent("move", std::chrono::seconds(2));
        }
        return at;
    }
};

TEST_F(PortalPointer, MovesByTheRequestedDistance)
{
    std::uint8_t held = 0;
    std::optional<FieldEvent> first = PointAtField();
    ASSERT_TRUE(first.has_value()) << "the pointer did not reach the field";
    while (std::optional<FieldEvent> more = field->WaitEvent("move", std::chrono::milliseconds(500))) {
        first = more;
    }
    InjectPointerEvents({Move(40, -25)}, held);
    std::optional<FieldEvent> second = field->WaitEvent("move");
    ASSERT_TRUE(second.has_value());
    // mutter may deliver one move in steps: the last one counts.
    while (std::optional<FieldEvent> more = field->WaitEvent("move", std::chrono::milliseconds(500))) {
        second = more;
    }
    EXPECT_EQ(second->a - first->a, 40);
    EXPECT_EQ(second->b - first->b, -25);
}

TEST_F(PortalPointer, ClicksAndHoldsTheButtons)
{
    ASSERT_TRUE(PointAtField().has_value()) << "the pointer did not reach the field";
    std::uint8_t held = 0;
    InjectPointerEvents({Move(5, 5), {.kind = PointerEventKind::Button, .button = PointerButton::Left}}, held);
    const std::optional<FieldEvent> press = field->WaitEvent("press");
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->a, 1); // Qt::LeftButton
    EXPECT_TRUE(field->WaitEvent("release").has_value());
    EXPECT_EQ(held, 0);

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

// mutter turns a call of several notches into one event per notch: the field's events are added up.
TEST_F(PortalPointer, TurnsTheWheelByNotches)
{
    ASSERT_TRUE(PointAtField().has_value()) << "the pointer did not reach the field";
    std::uint8_t held = 0;
    auto turned = [&](int FieldEvent::*axis, int expected) {
        int total = 0;
        while (total != expected) {
            const std::optional<FieldEvent> wheel = field->WaitEvent("wheel", std::chrono::seconds(5));
            if (!wheel) {
                break;
            }
            total += (*wheel).*axis;
        }
        return total;
    };
    InjectPointerEvents({Move(5, 5), {.kind = PointerEventKind::Wheel, .notches = 2}}, held);
    EXPECT_EQ(turned(&FieldEvent::a, 2), 2) << "two notches up";
    InjectPointerEvents({{.kind = PointerEventKind::HorizontalWheel, .notches = -1}}, held);
    EXPECT_EQ(turned(&FieldEvent::b, 1), 1) << "one notch left: Qt's horizontal delta grows to the left";
}

} // namespace
