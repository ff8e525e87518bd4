// Typing and the pointer through the desktop's RemoteDesktop portal, as on GNOME: the real
// xdg-desktop-portal and a real mutter on its headless backend, a test backend in between that grants
// the session without a person (the one thing that stands in for the desktop), and a native Wayland Qt
// text field as the receiver. The program's own injection functions choose the portal by themselves.
// One row per kind of input; each text row prints its request → character time. One test takes the
// program's own road: the way chosen on the main thread, every input from the input thread.

#include "input/InputExecutor.h"
#include "input/linux/Injection.h"
#include "tests/linux/test_linux_wayland_support.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace test_support;

// The window's side of the input thread's posts: the thread test has no window, and nothing here reads
// the executor's results.
void PostNotification(NotifyTarget, unsigned, int) {}

namespace {

[[maybe_unused]] const bool kChildMode = RunChildModeIfAsked({{kWaylandFieldMode, RunWaylandTextField}});

constexpr std::uint16_t kBackspace = 0x08;
constexpr std::uint16_t kReturn = 0x0D;
constexpr std::uint16_t kLeft = 0x25;
constexpr std::uint16_t kRight = 0x27;
constexpr std::uint16_t kKeyA = 0x41;
constexpr std::uint16_t kKeyZ = 0x5A;

constexpr PointerEvent Move(int dx, int dy)
{
    return {.kind = PointerEventKind::Move, .dx = dx, .dy = dy};
}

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
        }
    }
    void TearDown() override { session.reset(); }

    // Starts the portal's session from this thread, unless a test of this process already has. The
    // session's keyboard comes first: a client that starts before the seat has one loses the first keys
    // while it takes the keyboard up (a desktop has a keyboard of its own).
    static void StartSession()
    {
        if (granted.empty()) {
            std::uint8_t held = 0;
            InjectPointerEvents({}, held);
            granted = session->BackendLine();
        }
    }

    static inline std::unique_ptr<MutterPortalSession> session;
    static inline std::string granted; // the backend's line for the session it granted

  private:
    int argc = 1;
    char name[18] = "test_linux_portal";
    char* argv[2] = {name, nullptr};
    QCoreApplication* application = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

// Waits on another thread while this one runs Qt's event loop, as the program's main thread does
// while the input thread types.
template <typename Wait> auto WhileTheWindowRuns(Wait wait)
{
    std::future<decltype(wait())> waited = std::async(std::launch::async, wait);
    while (waited.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return waited.get();
}

InputJob TextJob(const std::wstring& text)
{
    return {.kind = InputJobKind::Text, .text = text};
}

InputJob KeyJob(std::uint16_t virtualKey, std::uint8_t modifiers = 0)
{
    return {.kind = InputJobKind::Key, .virtualKey = virtualKey, .modifiers = modifiers};
}

InputJob PointerJob(std::vector<PointerEvent> events)
{
    return {.kind = InputJobKind::Pointer, .pointer = std::move(events)};
}

// The program's own road: the window chooses the way of typing on the main thread when it shows its
// notice (the portal's D-Bus connection is made there), and every input goes out from the input
// thread (CInputExecutor, a plain std::thread), the first of them starting the portal's session.
class PortalInputThread : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Desktop::session && Desktop::session->Started())
            << "mutter with the desktop portal did not start";
        if (!Desktop::granted.empty()) {
            GTEST_SKIP() << "an earlier test of this process started the portal's session on the main thread "
                            "(ctest runs each test in a process of its own)";
        }
        std::string why;
        ASSERT_TRUE(CanInjectInput(why));
        executor = std::make_unique<CInputExecutor>(nullptr);
    }
    void TearDown() override
    {
        // The pointer goes back where it was, for the pointer tests that may follow in this process.
        // The executor drops what is queued when it ends: an empty text behind the move tells it went out.
        if (executor && (moved.dx != 0 || moved.dy != 0)) {
            executor->Enqueue(PointerJob({Move(-moved.dx, -moved.dy)}));
            executor->Enqueue(TextJob(L""));
            EXPECT_TRUE(WaitUntil([&] {
                InputJobResult result;
                bool last = false;
                while (!last && executor->PopResult(result)) {
                    last = result.kind == InputJobKind::Text && result.text.empty();
                }
                return last;
            })) << "the pointer was not moved back";
        }
        executor.reset();
    }

    std::unique_ptr<CInputExecutor> executor;
    PointerEvent moved = Move(0, 0); // the sum of the test's moves
};

TEST_F(PortalInputThread, StartsTheSessionAndTypesFromTheInputThread)
{
    // Nothing has asked the portal for a session yet: this pointer job does, on the input thread.
    executor->Enqueue(PointerJob({Move(0, 0)}));
    Desktop::granted = WhileTheWindowRuns([] { return Desktop::session->BackendLine(); });
    ASSERT_EQ(Desktop::granted, "start 3 0") << "the input thread started no portal session";

    WaylandTextField field(Desktop::session->Socket());
    ASSERT_TRUE(WhileTheWindowRuns([&] { return field.WaitFocused(); }))
        << "the Wayland text field did not get the keyboard focus";
    // The field takes a while to take the keyboard up after its focus: typed into until a key shows.
    bool shows = false;
    for (int i = 0; i < 20 && !shows; ++i) {
        executor->Enqueue(TextJob(L"."));
        shows = WhileTheWindowRuns([&] { return field.WaitText(".", std::chrono::seconds(2)).has_value(); });
    }
    ASSERT_TRUE(shows) << "no key from the input thread reached the field";
    executor->Enqueue(KeyJob(kKeyA, ModifierCtrl));
    executor->Enqueue(KeyJob(kBackspace));
    ASSERT_EQ(WhileTheWindowRuns([&] { return field.WaitText(""); }), "");

    // Layout and shifted characters, two through the clipboard, and keys.
    executor->Enqueue(TextJob(L"Hello, wörld 日本"));
    executor->Enqueue(KeyJob(kBackspace));
    executor->Enqueue(KeyJob(kReturn));
    executor->Enqueue(TextJob(L"ok"));
    const std::string expected = "Hello, wörld 日\nok";
    EXPECT_EQ(WhileTheWindowRuns([&] { return field.WaitText(expected); }), expected);

    // The pointer into the field (mutter gives the window the pointer a moment after the move that
    // brings it in), then a click.
    std::optional<FieldEvent> at;
    for (int i = 0; i < 20 && !at; ++i) {
        const PointerEvent move = i == 0 ? Move(300, 200) : Move(1, 1);
        executor->Enqueue(PointerJob({move}));
        moved.dx += move.dx;
        moved.dy += move.dy;
        at = WhileTheWindowRuns([&] { return field.WaitEvent("move", std::chrono::seconds(2)); });
    }
    ASSERT_TRUE(at.has_value()) << "the pointer did not reach the field";
    executor->Enqueue(PointerJob({Move(5, 5), {.kind = PointerEventKind::Button, .button = PointerButton::Left}}));
    moved.dx += 5;
    moved.dy += 5;
    const std::optional<FieldEvent> press = WhileTheWindowRuns([&] { return field.WaitEvent("press"); });
    ASSERT_TRUE(press.has_value()) << "the click did not arrive";
    EXPECT_EQ(press->a, 1); // Qt::LeftButton
    EXPECT_TRUE(WhileTheWindowRuns([&] { return field.WaitEvent("release"); }).has_value());
}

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
        Desktop::StartSession();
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

class PortalKeyboard : public PortalDesktop, public ::testing::WithParamInterface<KeyboardRow> {};

TEST_P(PortalKeyboard, ReachesTheNativeWaylandField)
{
    CheckKeyboardRow(*field, GetParam(), "portal");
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
