// Typing, key presses and the pointer through XTest, landing in real Qt widgets and in a plain X window
// of the test on the build folder's display; injection runs on a thread of its own, as on the program's
// input thread, while the test pumps Qt's events. Also: what injection says and does without a display,
// without XTest and on a Wayland session, and the spare keycodes given back.
#include "input/linux/Injection.h"

#include "tests/linux/test_linux_input_support.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

// After Qt's headers, which Xlib's macros (None, Bool...) would break.
#include <X11/Xlib.h>

#include <atomic>
#include <iostream>
#include <regex>
#include <set>
#include <thread>

using namespace test_support;

namespace {

// The executor's pause after each typed character.
constexpr auto kUnitPause = std::chrono::milliseconds(5);
// Core modifier bits (X.h), which this file cannot include beside Qt.
constexpr unsigned int kShiftMask = 1U << 0;
constexpr unsigned int kLockMask = 1U << 1;
constexpr unsigned int kNumLockMask = 1U << 4; // Mod2, Num Lock on the usual keymaps
constexpr unsigned int kButton1Mask = 1U << 8;
constexpr unsigned int kButton3Mask = 1U << 10;

// ---------------------------------------------------------------------------------------------------
// Child modes

// What injection says, and that every function can be called without crashing, whatever the display.
int ReportInjectionStatus()
{
    std::string why;
    const bool possible = CanInjectInput(why);
    TypeUnit(L'a');
    TypeUnit(L'é');
    PressKey(0x0D);
    PressKeyWithModifiers(0x41, ModifierCtrl | ModifierShift);
    PressPaste();
    std::uint8_t held = 0;
    InjectPointerEvents({{.dx = 3, .dy = 4}}, held);
    ReleaseButtons(held);
    const bool clipboard = SetClipboardText(nullptr, L"status");
    std::cout << possible << "\n" << why << "\n" << clipboard << "\n";
    return 0;
}

// Types a character the layout lacks and ends at once: the spare keycode is given back on the way out.
int TypeOutsideTheLayoutThenExit()
{
    TypeUnit(L'ŋ');
    XProbe probe;
    const std::vector<int> codes = probe.KeycodesWith("eng");
    std::cout << (codes.empty() ? 0 : codes.front()) << "\n";
    return 0;
}

// Types Greek letters, which the US layout lacks, until it is killed; says "typing" once every spare
// keycode has been given one.
int TypeGreekUntilKilled()
{
    const std::u32string letters = U"αβγδεζηθικλμνξοπρστυφχψω";
    for (std::size_t i = 0;; ++i) {
        TypeUnit(static_cast<wchar_t>(letters[i % letters.size()]));
        if (i == letters.size()) {
            std::cout << "typing" << std::endl;
        }
        std::this_thread::sleep_for(kUnitPause);
    }
}

[[maybe_unused]] const bool kChildMode = RunChildModeIfAsked({
    {"status", ReportInjectionStatus},
    {"type-then-exit", TypeOutsideTheLayoutThenExit},
    {"type-greek-until-killed", TypeGreekUntilKilled},
    {"set-clipboard-then-exit", [] { return SetClipboardText(nullptr, L"kept after the end ✓") ? 0 : 1; }},
    {"set-private-clipboard-then-exit",
     [] { return SetClipboardText(nullptr, L"private to the end ✓", true) ? 0 : 1; }},
    {"start",
     [] {
         std::string why;
         return CanInjectInput(why) ? 0 : 1;
     }},
});

// ---------------------------------------------------------------------------------------------------
// Helpers

// Runs work on a thread of its own, as the program's input thread would.
class InputThread {
  public:
    explicit InputThread(std::function<void()> work)
        : thread([this, work = std::move(work)] {
              work();
              done = true;
          })
    {
    }
    ~InputThread() { thread.join(); }
    InputThread(const InputThread&) = delete;
    InputThread& operator=(const InputThread&) = delete;
    [[nodiscard]] bool Done() const noexcept { return done; }

  private:
    std::atomic<bool> done{false};
    std::thread thread;
};

void TypeText(const std::u32string& text)
{
    for (const char32_t character : text) {
        TypeUnit(static_cast<wchar_t>(character));
        std::this_thread::sleep_for(kUnitPause);
    }
}

QString FromUtf32(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

// A text field with the X input focus, and the test's view of the keyboard.
class QtTextField : public ::testing::Test {
  protected:
    void SetUp() override
    {
        edit.setWindowTitle("typing target");
        edit.setGeometry(60, 60, 700, 500);
        ASSERT_TRUE(ShowFocused(edit));
    }

    // Types text on the input thread and returns what the field shows once it is all there (or once
    // nothing more arrives).
    QString Type(const std::u32string& text, const QString& expected)
    {
        const InputThread typing([text] { TypeText(text); });
        return PumpUntilSettled<QString>([this] { return edit.toPlainText(); }, expected,
                                         [&] { return typing.Done(); });
    }

    // No modifier key may be left down, and no modifier in effect but the locked ones.
    void ExpectNoModifierDown(unsigned int locked = 0)
    {
        EXPECT_EQ(probe.ModifierKeysDown(), std::vector<std::string>{});
        EXPECT_EQ(probe.ModifierState() & ~locked, 0U);
    }

    QApplication& application = Application(); // before any widget
    QPlainTextEdit edit;
    XProbe probe;
};

// ---------------------------------------------------------------------------------------------------
// Text

struct TextCase {
    const char* name;
    std::u32string typed;
    std::u32string shown;
};

void PrintTo(const TextCase& row, std::ostream* out)
{
    *out << row.name;
}

class TypingText : public QtTextField, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TypingText, ArrivesExactly)
{
    const QString expected = FromUtf32(GetParam().shown);
    EXPECT_TRUE(SameText(Type(GetParam().typed, expected), expected));
    ExpectNoModifierDown();
}

const TextCase kTextCases[] = {
    {"LayoutCharactersWithAndWithoutShift", U"Hello, World! 0123456789 ~`|\\{}[]<>?/:;\"'+=_-)(*&^%$#@",
     U"Hello, World! 0123456789 ~`|\\{}[]<>?/:;\"'+=_-)(*&^%$#@"},
    {"Accents", U"café naïve Ærøskøbing ÿ Łódź ğ", U"café naïve Ærøskøbing ÿ Łódź ğ"},
    {"CyrillicAndGreek", U"Привет, Ελληνικά", U"Привет, Ελληνικά"},
    {"ChineseJapaneseKorean", U"日本語のテキスト 中文 한국어", U"日本語のテキスト 中文 한국어"},
    // 👋🏽: the waving hand and the skin tone modifier, two code points.
    {"Emoji", U"👋🏽 🎉 a👍b €", U"👋🏽 🎉 a👍b €"},
    // A CR LF pair is one line break; CR alone and LF alone are one each.
    {"LineBreaks", U"one\ntwo\r\nthree\rfour\n\nfive", U"one\ntwo\nthree\nfour\n\nfive"},
    {"Tab", U"a\tb", U"a\tb"},
    {"OtherControlCharactersAreNotTyped", U"a\x01\x08\x1b\x7f\x85z", U"az"},
    {"Mixed", U"Grüße 👋🏽 日本\r\nok, ÉTÉ ß", U"Grüße 👋🏽 日本\nok, ÉTÉ ß"},
};

INSTANTIATE_TEST_SUITE_P(Texts, TypingText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Characters the US layout lacks go through the spare keycodes one after another, cycling through
// more keysyms than there are spare keycodes, with both cases of letters, at the typing pace.
TEST_F(QtTextField, TwoThousandCharactersOutsideTheLayoutArriveExactly)
{
    const std::u32string alphabet = U"éÉßøØłŁжЖ中文€👋🏽ñÑ";
    std::u32string text;
    for (std::size_t i = 0; text.size() < 2000; ++i) {
        text += alphabet[(i * 7) % alphabet.size()];
    }
    const QString expected = FromUtf32(text);
    EXPECT_TRUE(SameText(Type(text, expected), expected));
    ExpectNoModifierDown();
}

TEST_F(QtTextField, CapsLockChangesNothing)
{
    probe.LockModifiers(kLockMask, true);
    const QString expected = FromUtf32(U"aB é É ж Ж ß 1!");
    const QString shown = Type(U"aB é É ж Ж ß 1!", expected);
    ExpectNoModifierDown(kLockMask);
    probe.LockModifiers(kLockMask, false);
    EXPECT_TRUE(SameText(shown, expected));
}

// With a second layout active, a character goes out by the key that types it there, not by the key
// that types it in the first layout ("y" and "z" trade places on the German one).
TEST_F(QtTextField, TheActiveLayoutGroupIsUsed)
{
    struct LayoutGuard {
        XProbe& probe;
        ~LayoutGuard()
        {
            probe.LockGroup(0);
            (void)RunProcess({"setxkbmap", "-layout", "us"});
        }
    } guard{probe};
    ASSERT_EQ(RunProcess({"setxkbmap", "-layout", "us,de"}).exitCode, 0);
    probe.LockGroup(1);
    const QString expected = FromUtf32(U"yz äöü ß @€ Zy");
    EXPECT_TRUE(SameText(Type(U"yz äöü ß @€ Zy", expected), expected));
    ExpectNoModifierDown();
}

// ---------------------------------------------------------------------------------------------------
// Keys editing a text field

struct Key {
    std::uint16_t virtualKey;
    std::uint8_t modifiers = 0;
};

struct EditCase {
    const char* name;
    const char* before; // the cursor at its end
    std::vector<Key> keys;
    const char* after;
    const char* selected;
};

void PrintTo(const EditCase& row, std::ostream* out)
{
    *out << row.name;
}

class KeysEditText : public QtTextField, public ::testing::WithParamInterface<EditCase> {};

constexpr std::uint16_t kBackspace = 0x08;
constexpr std::uint16_t kTab = 0x09;
constexpr std::uint16_t kEnter = 0x0D;
constexpr std::uint16_t kEnd = 0x23;
constexpr std::uint16_t kHome = 0x24;
constexpr std::uint16_t kLeft = 0x25;
constexpr std::uint16_t kUp = 0x26;
constexpr std::uint16_t kRight = 0x27;
constexpr std::uint16_t kDown = 0x28;
constexpr std::uint16_t kDelete = 0x2E;

TEST_P(KeysEditText, AsTheKeysWould)
{
    const EditCase& row = GetParam();
    edit.setPlainText(QString::fromUtf8(row.before));
    edit.moveCursor(QTextCursor::End);
    const InputThread pressing([&] {
        for (const Key& key : row.keys) {
            if (key.modifiers == 0) {
                PressKey(key.virtualKey);
            } else {
                PressKeyWithModifiers(key.virtualKey, key.modifiers);
            }
        }
    });
    const auto state = [this] { return edit.toPlainText() + "|" + edit.textCursor().selectedText(); };
    const QString expected = QString::fromUtf8(row.after) + "|" + QString::fromUtf8(row.selected);
    EXPECT_EQ(PumpUntilSettled<QString>(state, expected, [&] { return pressing.Done(); }), expected);
    ExpectNoModifierDown();
}

const EditCase kEditCases[] = {
    {"HomeDeleteEndBackspace", "abcdef", {{kHome}, {kDelete}, {kEnd}, {kBackspace}}, "bcde", ""},
    {"LeftAndRight", "abcdef", {{kLeft}, {kLeft}, {kBackspace}, {kRight}, {kDelete}}, "abce", ""},
    {"UpAndDown", "ab\ncd", {{kUp}, {kBackspace}, {kDown}, {kHome}, {kDelete}}, "a\nd", ""},
    {"CtrlAThenBackspaceEmpties", "hello world", {{0x41, ModifierCtrl}, {kBackspace}}, "", ""},
    {"ShiftLeftSelects", "abcdef", {{kLeft, ModifierShift}, {kLeft, ModifierShift}}, "abcdef", "ef"},
    {"CtrlShiftHomeSelectsToTheStart", "ab cd", {{kHome, ModifierCtrl | ModifierShift}}, "ab cd", "ab cd"},
    {"CtrlLeftJumpsAWord", "ab cd", {{kLeft, ModifierCtrl}, {kBackspace}}, "abcd", ""},
    {"EnterAndTab", "ab", {{kLeft}, {kEnter}, {kTab}}, "a\n\tb", ""},
    {"CtrlZUndoes", "abc", {{kBackspace}, {kBackspace}, {0x5A, ModifierCtrl}}, "abc", ""},
    {"CutAndPaste",
     "abc",
     {{0x41, ModifierCtrl}, {0x58, ModifierCtrl}, {0x56, ModifierCtrl}, {0x56, ModifierCtrl}},
     "abcabc",
     ""},
    // Codes with no X11 key press nothing, whatever modifiers come with them.
    {"CodesWithoutAnX11KeyDoNothing",
     "abc",
     {{0x07}, {0x01, ModifierCtrl}, {0xE5}, {0xFF, ModifierShift}, {kBackspace}},
     "ab",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeysEditText, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------
// Keys as an X client receives them

// The virtual-key codes the phone page sends: its buttons' data-vk and the codes its scripts name.
std::set<std::uint16_t> PageKeyCodes()
{
    std::set<std::uint16_t> codes;
    const auto collect = [&](const std::string& text, const std::regex& pattern) {
        for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern); match != std::sregex_iterator();
             ++match) {
            codes.insert(static_cast<std::uint16_t>(std::stoi((*match)[1])));
        }
    };
    const std::filesystem::path webroot = VANTORO_SOURCE_DIR "/webroot";
    collect(ReadFile(webroot / "vantoro.html"), std::regex(R"re(data-vk="(\d+)")re"));
    std::vector<std::filesystem::path> scripts = {webroot / "vantoro.js"};
    if (std::filesystem::is_directory(webroot / "js")) {
        for (const auto& item : std::filesystem::directory_iterator(webroot / "js")) {
            scripts.push_back(item.path());
        }
    }
    for (const std::filesystem::path& script : scripts) {
        collect(ReadFile(script), std::regex(R"re(\bVK_\w+\s*=\s*(\d+))re"));
    }
    return codes;
}

// The X11 key of each code the page sends, and of the families the page does not use yet.
const std::map<std::uint16_t, std::string> kKeysOfCodes = {
    {0x08, "BackSpace"},
    {0x09, "Tab"},
    {0x0D, "Return"},
    {0x1B, "Escape"},
    {0x20, "space"},
    {0x21, "Prior"},
    {0x22, "Next"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x30, "0"},
    {0x39, "9"},
    {0x41, "a"},
    {0x43, "c"},
    {0x56, "v"},
    {0x58, "x"},
    {0x59, "y"},
    {0x5A, "z"},
    {0x5B, "Super_L"},
    {0x5C, "Super_R"},
    {0x5D, "Menu"},
    {0x70, "F1"},
    {0x7B, "F12"},
    {0x7C, "F13"}, // not on the test display's keymap: pressed through a spare keycode
    {0x87, "F24"},
    {0x13, "Pause"},
    {0x2C, "Print"},
    {0xA5, "Alt_R"},
    {0xA6, "XF86Back"},
    {0xA8, "XF86Reload"},
    {0xAD, "XF86AudioMute"},
    {0xAE, "XF86AudioLowerVolume"},
    {0xAF, "XF86AudioRaiseVolume"},
    {0xB0, "XF86AudioNext"},
    {0xB1, "XF86AudioPrev"},
    {0xB2, "XF86AudioStop"},
    {0xB3, "XF86AudioPlay"},
    {0xB4, "XF86Mail"},
    {0xBA, "semicolon"},
    {0xBF, "slash"},
    {0xDE, "apostrophe"},
    {0xE2, "less"},
};

class XKeys : public ::testing::Test {
  protected:
    // Presses on the input thread and returns the events of count keys (a press and a release each).
    std::vector<std::string> Press(const std::function<void()>& work, std::size_t keys)
    {
        const InputThread pressing(work);
        return Describe(window.WaitForEvents(2 * keys));
    }

    XEventWindow window{100, 100, 300, 200};
    XProbe probe;
};

TEST_F(XKeys, EveryCodeOfThePagePressesItsKey)
{
    const std::set<std::uint16_t> codes = PageKeyCodes();
    ASSERT_GE(codes.size(), 20U);
    for (const std::uint16_t code : codes) {
        ASSERT_TRUE(kKeysOfCodes.contains(code)) << "the page sends " << code << ", which this test does not know";
    }
    for (const auto& [code, keysym] : kKeysOfCodes) {
        EXPECT_EQ(Press([code = code] { PressKey(code); }, 1),
                  (std::vector<std::string>{keysym + "+", keysym + "-"}))
            << "virtual key " << code;
    }
    EXPECT_EQ(probe.ModifierKeysDown(), std::vector<std::string>{});
}

TEST_F(XKeys, ModifiersGoDownInOrderAndUpInReverse)
{
    EXPECT_EQ(
        Press([] { PressKeyWithModifiers(0x41, ModifierWin | ModifierShift | ModifierAlt | ModifierCtrl); }, 5),
        (std::vector<std::string>{"Control_L+", "Alt_L+", "Shift_L+", "Super_L+", "a+", "a-", "Super_L-",
                                  "Shift_L-", "Alt_L-", "Control_L-"}));
    EXPECT_EQ(probe.ModifierKeysDown(), std::vector<std::string>{});
}

TEST_F(XKeys, AModifierThatIsTheKeyItselfIsPressedOnce)
{
    EXPECT_EQ(Press([] { PressKeyWithModifiers(0x5B, ModifierWin); }, 1),
              (std::vector<std::string>{"Super_L+", "Super_L-"}));
    EXPECT_EQ(Press([] { PressKeyWithModifiers(0xA2, ModifierCtrl | ModifierShift); }, 2),
              (std::vector<std::string>{"Shift_L+", "Control_L+", "Control_L-", "Shift_L-"}));
    EXPECT_EQ(Press([] { PressKeyWithModifiers(0x09, ModifierAlt); }, 2),
              (std::vector<std::string>{"Alt_L+", "Tab+", "Tab-", "Alt_L-"}));
}

TEST_F(XKeys, CodesWithoutAnX11EquivalentPressNothing)
{
    // Then F2, a key none of them is near: whatever they pressed would arrive before it.
    EXPECT_EQ(Press(
                  [] {
                      for (const std::uint16_t code : {0x00, 0x01, 0x05, 0x07, 0x0A, 0x15, 0x19, 0x3A, 0x5E, 0x88,
                                                       0xC1, 0xE5, 0xE7, 0xFF, 0x100, 0xFFFF}) {
                          PressKey(code);
                          PressKeyWithModifiers(code, ModifierCtrl | ModifierAlt);
                      }
                      PressKey(0x71);
                  },
                  1),
              (std::vector<std::string>{"F2+", "F2-"}));
}

TEST_F(XKeys, PasteIsCtrlV)
{
    EXPECT_EQ(Press([] { PressPaste(); }, 2), (std::vector<std::string>{"Control_L+", "v+", "v-", "Control_L-"}));
}

TEST_F(XKeys, TextUsesShiftOnlyAroundTheCharacterThatNeedsIt)
{
    const std::vector<XInputEvent> events = [&] {
        const InputThread typing([] { TypeText(U"aA\n\t"); });
        return window.WaitForEvents(10);
    }();
    EXPECT_EQ(Describe(events), (std::vector<std::string>{"a+", "a-", "Shift_L+", "a+", "a-", "Shift_L-",
                                                          "Return+", "Return-", "Tab+", "Tab-"}));
    ASSERT_EQ(events.size(), 10U);
    EXPECT_EQ(events[3].typed, "A");
    EXPECT_EQ(events[3].state & kShiftMask, kShiftMask);
}

// A keypad key types its character only with Num Lock on, and sends other sequences in programs that
// switch the keypad's mode (terminals): text goes out by the main keys.
TEST_F(XKeys, TextLeavesTheKeypadAlone)
{
    probe.LockModifiers(kNumLockMask, true);
    const std::vector<XInputEvent> events = [&] {
        const InputThread typing([] { TypeText(U"*+-/.0"); });
        return window.WaitForEvents(6 * 2 + 2 * 2); // and Shift around * and +
    }();
    probe.LockModifiers(kNumLockMask, false);
    std::vector<std::string> typed;
    for (const XInputEvent& event : events) {
        EXPECT_FALSE(event.keysym.starts_with("KP_")) << event.keysym;
        if (event.press && event.typed != "Shift_L") {
            typed.push_back(event.typed);
        }
    }
    EXPECT_EQ(typed, (std::vector<std::string>{"asterisk", "plus", "minus", "slash", "period", "0"}));
}

// ---------------------------------------------------------------------------------------------------
// Spare keycodes

// The characters of these tests are typed by no other test: when all tests run in one process, the
// spare keycodes may still hold the keysyms of the tests before.
TEST_F(XKeys, ASpareKeycodeIsReusedWhileItKeepsItsKeysym)
{
    const std::vector<XInputEvent> events = [&] {
        const InputThread typing([] { TypeText(U"ŵŷŵŷŵŷ"); });
        return window.WaitForEvents(12);
    }();
    ASSERT_EQ(events.size(), 12U);
    EXPECT_EQ(events[0].typed, "wcircumflex");
    EXPECT_EQ(events[2].typed, "ycircumflex");
    EXPECT_EQ(events[10].typed, "ycircumflex");
    EXPECT_EQ(events[0].code, events[4].code);
    EXPECT_EQ(events[2].code, events[10].code);
    EXPECT_NE(events[0].code, events[2].code);
    // Each keysym went onto one spare keycode only.
    EXPECT_EQ(probe.KeycodesWith("wcircumflex").size(), 1U);
    EXPECT_EQ(probe.KeycodesWith("ycircumflex").size(), 1U);
}

TEST_F(XKeys, SpareKeycodesGetTheirEmptyMappingBackWhenTypingStops)
{
    ASSERT_TRUE(probe.KeycodesWith("tslash").empty());
    {
        const InputThread typing([] { TypeText(U"ŧ"); });
    }
    EXPECT_EQ(Describe(window.WaitForEvents(2)), (std::vector<std::string>{"tslash+", "tslash-"}));
    const std::vector<int> spare = probe.KeycodesWith("tslash");
    ASSERT_EQ(spare.size(), 1U);
    EXPECT_TRUE(WaitUntil([&] { return probe.KeycodesWith("tslash").empty(); }));
    const std::vector<int> empty = probe.EmptyKeycodes();
    EXPECT_NE(std::find(empty.begin(), empty.end(), spare.front()), empty.end());
}

TEST_F(XKeys, SpareKeycodesGetTheirEmptyMappingBackWhenTheProgramEnds)
{
    const ProcessResult child =
        RunProcess({OwnExecutable().native()}, {std::string(kChildModeVariable) + "=type-then-exit"});
    ASSERT_EQ(child.exitCode, 0);
    const int spare = std::stoi(child.output);
    EXPECT_NE(spare, 0) << "the child typed its character through a spare keycode";
    // The key's keysym cannot be asked any more: it is gone with the child.
    const std::vector<XInputEvent> events = window.WaitForEvents(2);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].code, static_cast<unsigned int>(spare));
    EXPECT_TRUE(probe.KeycodesWith("eng").empty());
    const std::vector<int> empty = probe.EmptyKeycodes();
    EXPECT_NE(std::find(empty.begin(), empty.end(), spare), empty.end());
}

// A copy killed while typing characters the layout lacks leaves its spare keycodes mapped; the next
// copy gives them back when it starts, except one that another program has mapped since, and leaves a
// running copy's alone.
TEST_F(XKeys, SpareKeycodesOfACopyThatWasKilledAreGivenBackAtTheNextStart)
{
    const std::size_t freeBefore = probe.EmptyKeycodes().size();
    ASSERT_GE(freeBefore, 16U);
    const std::string child = std::string(kChildModeVariable) + "=type-greek-until-killed";
    BackgroundProcess typing({"env", child, OwnExecutable().native()});
    ASSERT_EQ(typing.ReadLine(), "typing");
    ASSERT_TRUE(WaitUntil([&] { return probe.EmptyKeycodes().size() + 16 <= freeBefore; }));

    // A copy that starts while the other one runs takes nothing from it.
    const std::string status = std::string(kChildModeVariable) + "=start"; // a copy's start: nothing typed
    ASSERT_EQ(RunProcess({OwnExecutable().native()}, {status}).exitCode, 0);
    EXPECT_LE(probe.EmptyKeycodes().size() + 16, freeBefore) << "a running copy's keycodes stay";

    typing.Kill();
    const std::vector<int> left = probe.EmptyKeycodes();
    ASSERT_LT(left.size(), freeBefore) << "a killed copy leaves its keycodes mapped";
    // Another program maps one of them meanwhile: it keeps that mapping.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(other, &minCode, &maxCode);
    int taken = 0;
    for (int code = minCode; code <= maxCode && taken == 0; ++code) {
        int perKeycode = 0;
        KeySym* keysyms = XGetKeyboardMapping(other, static_cast<KeyCode>(code), 1, &perKeycode);
        if (keysyms != nullptr && perKeycode > 0 && (keysyms[0] >> 8) == 0x7) { // a Greek letter
            taken = code;
        }
        if (keysyms != nullptr) {
            XFree(keysyms);
        }
    }
    ASSERT_NE(taken, 0) << "a keycode the killed copy gave a Greek letter";
    KeySym otherKeysym = XStringToKeysym("ENG");
    XChangeKeyboardMapping(other, taken, 1, &otherKeysym, 1);
    XSync(other, False);

    ASSERT_EQ(RunProcess({OwnExecutable().native()}, {status}).exitCode, 0);
    EXPECT_EQ(probe.EmptyKeycodes().size() + 1, freeBefore) << "all given back but the one mapped since";
    EXPECT_EQ(probe.KeycodesWith("ENG"), std::vector<int>{taken});

    KeySym none = NoSymbol;
    XChangeKeyboardMapping(other, taken, 1, &none, 1);
    XSync(other, False);
    XCloseDisplay(other);
    EXPECT_TRUE(WaitUntil([&] { return probe.EmptyKeycodes().size() == freeBefore; }));
}

// ---------------------------------------------------------------------------------------------------
// The pointer

class XPointer : public XKeys {
  protected:
    void SetUp() override { probe.WarpPointer(250, 200); }
};

TEST_F(XPointer, MovesChangeThePositionByTheSentAmounts)
{
    std::uint8_t held = 0;
    std::vector<PointerEvent> events = {
        {.dx = 37, .dy = -12},
        {.dx = -5, .dy = 100},
        {.dx = 0, .dy = 0},
    };
    for (int i = 0; i < 60; ++i) {
        events.push_back({.dx = 1, .dy = -1});
    }
    {
        const InputThread moving([&] { InjectPointerEvents(events, held); });
    }
    EXPECT_TRUE(WaitUntil([&] {
        const XProbe::Pointer pointer = probe.QueryPointer();
        return pointer.x == 250 + 37 - 5 + 60 && pointer.y == 200 - 12 + 100 - 60;
    }));
    EXPECT_EQ(held, 0);
}

struct ButtonCase {
    const char* name;
    std::vector<PointerEvent> events;
    std::vector<std::string> received;
    std::uint8_t held;
};

void PrintTo(const ButtonCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr PointerEvent ButtonEvent(PointerButton button, PointerAction action)
{
    return {.kind = PointerEventKind::Button, .button = button, .action = action};
}

constexpr PointerEvent WheelEvent(int notches, PointerEventKind kind = PointerEventKind::Wheel)
{
    return {.kind = kind, .notches = notches};
}

class XPointerButtons : public XPointer, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(XPointerButtons, ArriveAsXButtonsInOrder)
{
    const ButtonCase& row = GetParam();
    std::uint8_t held = 0;
    // Escape afterwards: anything more the events made would arrive before it.
    const std::vector<std::string> received = Press(
        [&] {
            InjectPointerEvents(row.events, held);
            PressKey(0x1B);
        },
        (row.received.size() + 2) / 2);
    std::vector<std::string> expected = row.received;
    expected.insert(expected.end(), {"Escape+", "Escape-"});
    EXPECT_EQ(received, expected);
    EXPECT_EQ(held, row.held);
}

using enum PointerButton;
using enum PointerAction;

const ButtonCase kButtonCases[] = {
    {"LeftClick", {ButtonEvent(Left, Click)}, {"1+", "1-"}, 0},
    {"RightClick", {ButtonEvent(Right, Click)}, {"3+", "3-"}, 0},
    {"MiddleClick", {ButtonEvent(Middle, Click)}, {"2+", "2-"}, 0},
    {"DragWithTheLeftButton",
     {ButtonEvent(Left, Down), {.dx = 20, .dy = 5}, ButtonEvent(Left, Up)},
     {"1+", "1-"},
     0},
    {"WheelUpTwoNotches", {WheelEvent(2)}, {"4+", "4-", "4+", "4-"}, 0},
    {"WheelDownOneNotch", {WheelEvent(-1)}, {"5+", "5-"}, 0},
    {"WheelRight", {WheelEvent(1, PointerEventKind::HorizontalWheel)}, {"7+", "7-"}, 0},
    {"WheelLeftThreeNotches",
     {WheelEvent(-3, PointerEventKind::HorizontalWheel)},
     {"6+", "6-", "6+", "6-", "6+", "6-"},
     0},
    {"ZeroNotchesAndAStillMoveSendNothing", {WheelEvent(0), {.dx = 0, .dy = 0}}, {}, 0},
    // The modifiers of a pointer request, held around its buttons and turns by the server.
    {"ModifiersAroundAClick",
     {{.kind = PointerEventKind::Modifiers, .action = Down, .modifiers = ModifierCtrl | ModifierShift},
      ButtonEvent(Left, Click),
      {.kind = PointerEventKind::Modifiers, .action = Up, .modifiers = ModifierCtrl | ModifierShift}},
     {"Control_L+", "Shift_L+", "1+", "1-", "Shift_L-", "Control_L-"},
     0},
    {"ModifiersNotLetUpByTheRequestAreLetUp",
     {{.kind = PointerEventKind::Modifiers, .action = Down, .modifiers = ModifierAlt | ModifierWin},
      WheelEvent(1)},
     {"Alt_L+", "Super_L+", "4+", "4-", "Super_L-", "Alt_L-"},
     0},
    {"InTheirOrder",
     {WheelEvent(-1), ButtonEvent(Left, Click), WheelEvent(-1, PointerEventKind::HorizontalWheel),
      ButtonEvent(Right, Click)},
     {"5+", "5-", "1+", "1-", "6+", "6-", "3+", "3-"},
     0},
};

INSTANTIATE_TEST_SUITE_P(Events, XPointerButtons, ::testing::ValuesIn(kButtonCases),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) { return info.param.name; });

TEST_F(XPointer, HeldButtonsStayDownUntilReleased)
{
    std::uint8_t held = 0;
    EXPECT_EQ(Press(
                  [&] {
                      InjectPointerEvents({ButtonEvent(Left, Down), ButtonEvent(Right, Down)}, held);
                  },
                  1),
              (std::vector<std::string>{"1+", "3+"}));
    EXPECT_EQ(held, HeldLeft | HeldRight);
    EXPECT_EQ(probe.QueryPointer().buttons, kButton1Mask | kButton3Mask);

    EXPECT_EQ(Press([&] { ReleaseButtons(held); }, 1), (std::vector<std::string>{"1-", "3-"}));
    EXPECT_EQ(probe.QueryPointer().buttons, 0U);
}

TEST(QtPointer, AClickPressesAButton)
{
    (void)Application();
    QPushButton button("Press me");
    button.setGeometry(400, 300, 160, 60);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(ShowFocused(button));
    XProbe probe;
    probe.WarpPointer(10, 10);
    const auto [left, top] = probe.WindowOrigin(button.winId());
    const qreal ratio = button.devicePixelRatioF();
    const int dx = left + static_cast<int>(button.width() * ratio / 2) - 10;
    const int dy = top + static_cast<int>(button.height() * ratio / 2) - 10;
    std::uint8_t held = 0;
    const InputThread clicking([&] {
        InjectPointerEvents({{.dx = dx, .dy = dy}, ButtonEvent(Left, Click)}, held);
    });
    EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return clicking.Done(); }));
    EXPECT_EQ(clicks, 1);
}

TEST(QtPointer, WheelNotchesScrollAWidget)
{
    (void)Application();
    QPlainTextEdit edit;
    QStringList lines;
    for (int i = 0; i < 300; ++i) {
        lines << QString("line %1").arg(i);
    }
    edit.setPlainText(lines.join('\n'));
    edit.moveCursor(QTextCursor::Start);
    edit.setGeometry(100, 100, 400, 300);
    ASSERT_TRUE(ShowFocused(edit));
    XProbe probe;
    const auto [left, top] = probe.WindowOrigin(edit.winId());
    probe.WarpPointer(left + 200, top + 150);
    QScrollBar* scroll = edit.verticalScrollBar();
    ASSERT_EQ(scroll->value(), 0);

    std::uint8_t held = 0;
    {
        const InputThread turning([&] { InjectPointerEvents({WheelEvent(-3)}, held); });
    }
    EXPECT_TRUE(PumpUntil([&] { return scroll->value() > 0; }));
    const int down = scroll->value();
    {
        const InputThread turning([&] { InjectPointerEvents({WheelEvent(1)}, held); });
    }
    EXPECT_TRUE(PumpUntil([&] { return scroll->value() < down; }));
    EXPECT_GT(scroll->value(), 0);
    {
        const InputThread turning([&] { InjectPointerEvents({WheelEvent(2)}, held); });
    }
    EXPECT_TRUE(PumpUntil([&] { return scroll->value() == 0; }));
}

// ---------------------------------------------------------------------------------------------------
// Without a display, without XTest, on Wayland

struct StatusCase {
    const char* name;
    std::vector<std::string> environment;
    bool privateDisplayWithoutXTest;
    std::string report; // CanInjectInput, its text, SetClipboardText
};

void PrintTo(const StatusCase& row, std::ostream* out)
{
    *out << row.name;
}

class InjectionStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(InjectionStatus, SaysWhatItCanDoAndDoesNotCrash)
{
    const StatusCase& row = GetParam();
    std::vector<std::string> environment = row.environment;
    environment.push_back(std::string(kChildModeVariable) + "=status");
    std::optional<BackgroundProcess> server;
    if (row.privateDisplayWithoutXTest) {
        server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset",
                                                "-extension", "XTEST"});
        const std::string number = server->ReadLine();
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        environment.push_back("DISPLAY=:" + number);
    }
    const ProcessResult child = RunProcess({OwnExecutable().native()}, environment);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, row.report);
}

const StatusCase kStatusCases[] = {
    {"X11Session", {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE=x11"}, false, "1\n\n1\n"},
    {"NoDisplay",
     {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"},
     false,
     "0\nNo X11 display: typing is not possible\n0\n"},
    {"DisplayThatDoesNotAnswer",
     {"DISPLAY=:997", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"},
     false,
     "0\nNo X11 display: typing is not possible\n0\n"},
    {"WaylandWithoutX11",
     {"DISPLAY", "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland", "DBUS_SESSION_BUS_ADDRESS"},
     false,
     "0\nWayland session without X11 (XWayland): typing is not possible (the Wayland compositor cannot be "
     "reached; no D-Bus session bus for the desktop portal; log in to an X11 session)\n0\n"},
    {"WaylandWithXWayland",
     {"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS"},
     false,
     "1\nWayland session: typing reaches only X11 (XWayland) windows (the Wayland compositor cannot be reached; "
     "no D-Bus session bus for the desktop portal; for all windows, log in to an X11 session)\n1\n"},
    {"WaylandSessionType",
     {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE=wayland", "DBUS_SESSION_BUS_ADDRESS"},
     false,
     "1\nWayland session: typing reaches only X11 (XWayland) windows (the Wayland compositor cannot be reached; "
     "no D-Bus session bus for the desktop portal; for all windows, log in to an X11 session)\n1\n"},
    // The clipboard needs no XTest.
    {"NoXTest",
     {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"},
     true,
     "0\nThe X server lacks the XTest extension: typing is not possible\n1\n"},
};

INSTANTIATE_TEST_SUITE_P(Sessions, InjectionStatus, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

} // namespace
