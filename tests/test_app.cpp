// The main window built by the real code: commands, status presentation, log list, tray tooltip and
// the typing of texts and keys that arrive over HTTP into a focused EDIT control.
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LanAddress.h"
#include "app/LogList.h"
#include "app/MainWindow.h"
#include "app/ServerStatus.h"
#include "app/TextConvert.h"
#include "app/TrayIcon.h"
#include "server/SimpleHttpServer.h"
#include "settings/RunAtStartup.h"
#include "settings/VantoroConfig.h"
#include "tests/TestSupport.h"
#include "ui/ToggleSwitch.h"

#include "VantoroVersion.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <thread>

using namespace test_support;

namespace {

// While a size is set, freed blocks of exactly that size are filled with a marker and kept instead of
// going back to the heap: code that reads such a block after its free reads the marker.
std::atomic<std::size_t> g_poisonSize{0};
std::atomic<std::uintptr_t> g_poisonMarker{0};

} // namespace

// Not inlined: the compiler would then pair the library's operator new with the free below and warn.
__attribute__((noinline)) void operator delete(void* block, std::size_t size) noexcept
{
    if (block != nullptr && size != 0 && size == g_poisonSize.load()) {
        auto* words = static_cast<std::uintptr_t*>(block);
        for (std::size_t i = 0; i < size / sizeof(std::uintptr_t); ++i) {
            words[i] = g_poisonMarker.load();
        }
        return;
    }
    std::free(block); // the library's operator new takes its blocks from malloc
}

__attribute__((noinline)) void operator delete(void* block) noexcept
{
    std::free(block);
}

namespace {

// The network the window sees in these tests: one Wi-Fi adapter with a default gateway.
const NetworkSnapshot kHomeNetwork{
    {NetworkAdapter{L"Intel(R) Wi-Fi 6 AX201 160MHz", 71, true, true, {"192.168.1.20"}}}, {}};

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        webRoot.Write("vantoro.html", "<!doctype html><title>page</title>");
        // The window reads and writes the settings file next to the test exe. These tests speak to the
        // routes in plain requests, as a script does with the setting on; without it they are refused.
        std::filesystem::remove(ExecutableFolder() / L"vantoro.toml");
        if (plainRequests) {
            WriteFile(ExecutableFolder() / L"vantoro.toml", "[server]\nplain_requests = true\n");
        }
        window = CreateMainWindow(GetModuleHandleW(nullptr));
        ASSERT_NE(window, nullptr);
        FinishStartup(window, SW_SHOWNORMAL);
        server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
        ASSERT_NE(server, nullptr);
        port = FindFreePort();
        SetDlgItemInt(window, IDC_PORT_EDIT, static_cast<UINT>(port), FALSE);
        SetDlgItemTextW(window, IDC_WEB_ROOT_EDIT, webRoot.Path().c_str());
    }

    void TearDown() override
    {
        CloseMainWindow(window);
        std::filesystem::remove(ExecutableFolder() / L"vantoro.toml");
    }

    void StartAndWaitRunning()
    {
        SendMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
        ASSERT_TRUE(PumpUntil([&] { return LastLogText(window) == L"HTTP Server Running"; }));
        ASSERT_EQ(server->GetState(), ServerState::Running);
    }

    // Posts on a client thread while this thread pumps the window's messages.
    httplib::Result PostForm(const std::string& path, const httplib::Params& params)
    {
        auto reply = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(10);
            client.set_read_timeout(30);
            return client.Post(path.c_str(), params);
        });
        EXPECT_TRUE(
            PumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reply.get();
    }

    int PostText(const std::string& text)
    {
        auto result = PostForm("/input", {{"token", server->GetToken()}, {"text", text}});
        return result ? result->status : -1;
    }

    int PostKey(int code, const std::string& mods = "", int repeat = 1)
    {
        httplib::Params params{{"token", server->GetToken()}, {"vk", std::to_string(code)}};
        if (!mods.empty()) {
            params.emplace("mods", mods);
        }
        if (repeat != 1) {
            params.emplace("repeat", std::to_string(repeat));
        }
        auto result = PostForm("/key", params);
        return result ? result->status : -1;
    }

    // One POST /pointer with the events in order ("move:3,4", "button:left,click", ...).
    int PostPointer(const std::vector<std::string>& events, const std::string& mods = "")
    {
        httplib::Params params{{"token", server->GetToken()}};
        if (!mods.empty()) {
            params.emplace("mods", mods);
        }
        for (const std::string& event : events) {
            params.emplace("ev", event);
        }
        auto result = PostForm("/pointer", params);
        return result ? result->status : -1;
    }

    bool plainRequests = true; // a fixture of the default settings sets it false in its constructor
    SimulatedNetwork network{kHomeNetwork};
    HWND window = nullptr;
    CSimpleHttpServer* server = nullptr;
    int port = 0;
    TempFolder webRoot;
};

TEST_F(MainWindowTest, StartsStoppedWithTheStartupLineAndStopDisabled)
{
    const auto entries = LogEntries(window);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, LogInfo);
    EXPECT_EQ(entries[0].text, L"Vantoro started.");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDM_START_SERVER)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDM_STOP_SERVER)));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 780);
    EXPECT_GT(client.bottom, 520); // one menu-bar height more than 520
    EXPECT_FALSE(GetWindowLongPtrW(window, GWL_STYLE) & (WS_MAXIMIZEBOX | WS_THICKFRAME));
    for (int id : {IDC_PORT_EDIT, IDC_PORT_SPIN, IDC_WEB_ROOT_EDIT, IDM_START_SERVER, IDM_STOP_SERVER,
                   IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_ALWAYS_ON_TOP, IDC_AUTO_START, IDC_RUN_AT_STARTUP,
                   IDC_LOG_LIST, IDC_DARK_MODE}) {
        EXPECT_NE(GetDlgItem(window, id), nullptr) << "control " << id;
    }
}

TEST_F(MainWindowTest, HeaderVersionIsTheProjectVersion)
{
    const std::string version = VANTORO_VERSION_TEXT;
    EXPECT_EQ(g_versionText, L"ver " + std::wstring(version.begin(), version.end()));
}

TEST_F(MainWindowTest, StartAndStopPresentEachStateInButtonsUrlTooltipAndLog)
{
    StartAndWaitRunning();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDM_START_SERVER)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDM_STOP_SERVER)));

    const std::string expectedUrl =
        "http://192.168.1.20:" + std::to_string(port) + "/?token=" + server->GetToken();
    EXPECT_EQ(g_connectionUrl, expectedUrl);
    EXPECT_TRUE(std::regex_match(server->GetToken(), std::regex("[0-9a-f]{32}")));
    const std::wstring wideAddress = L"192.168.1.20:" + std::to_wstring(port);
    EXPECT_EQ(g_serverAddress, wideAddress);
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro\nRunning\n" + wideAddress);

    // Starting and Running may both be handled after the change: each notification carries its own
    // state, so the log still tells them in order.
    auto entries = LogEntries(window);
    ASSERT_GE(entries.size(), 3u);
    const std::wstring starting = L"Starting HTTP Server ... (PORT " + std::to_wstring(port) + L")";
    EXPECT_EQ(entries[1].text, starting);
    EXPECT_EQ(entries[2].text, L"HTTP Server Running");
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, LogStatus);
    }

    SendMessageW(window, WM_COMMAND, IDM_STOP_SERVER, 0);
    EXPECT_EQ(server->GetState(), ServerState::Stopped);
    ASSERT_TRUE(PumpUntil([&] { return LastLogText(window) == L"HTTP Server Stopped"; }));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDM_START_SERVER)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDM_STOP_SERVER)));
    EXPECT_TRUE(g_serverAddress.empty());
    EXPECT_EQ(g_connectionUrl, expectedUrl); // kept, but no longer drawn
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro\nStopped");
}

TEST_F(MainWindowTest, WithoutANetworkAddressTheTooltipSaysSo)
{
    network.Set(NetworkSnapshot{});
    StartAndWaitRunning();
    EXPECT_TRUE(g_connectionUrl.empty());
    EXPECT_TRUE(g_serverAddress.empty());
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro\nRunning\nNo network address");
}

TEST_F(MainWindowTest, PortInUseEndsInErrorWithStartEnabled)
{
    ListeningSocket holder("0.0.0.0", port);
    ASSERT_TRUE(holder.Listening());
    SendMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
    // Let the listening thread reach its end before any notification is handled, so that every
    // notification presents the final state.
    ASSERT_TRUE(WaitUntil([&] { return server->GetState() == ServerState::Error; }));
    ASSERT_TRUE(PumpUntil([&] { return LastLogText(window) == L"HTTP Server Error"; }));
    EXPECT_EQ(server->GetLastErrorText(), "The port is already in use.");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDM_START_SERVER)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDM_STOP_SERVER)));
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro\nHTTP Server Error");
    for (const auto& entry : LogEntries(window)) {
        EXPECT_EQ(entry.text.find(L"already in use"), std::wstring::npos)
            << "the error text is only shown in the balloon";
    }
}

TEST_F(MainWindowTest, InvalidPortShowsWarningAndLeavesServerAlone)
{
    struct Row {
        const wchar_t* name;
        const wchar_t* text;
    };
    for (const Row& row : {Row{L"empty", L""}, Row{L"zero", L"0"}, Row{L"above range", L"65536"}}) {
        SetDlgItemTextW(window, IDC_PORT_EDIT, row.text);
        MessageBoxWatcher watcher;
        SendMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
        EXPECT_EQ(watcher.Text(), L"Enter a port number from 1 to 65535") << row.name;
        EXPECT_EQ(watcher.Caption(), L"Vantoro") << row.name;
        EXPECT_EQ(server->GetState(), ServerState::Stopped) << row.name;
    }
}

TEST_F(MainWindowTest, EmptyWebRootFallsBackToWebBesideTheExecutable)
{
    SetDlgItemTextW(window, IDC_WEB_ROOT_EDIT, L"");
    StartAndWaitRunning();
    EXPECT_EQ(server->GetWebRoot(), ExecutableFolder() / L"./web");
}

TEST_F(MainWindowTest, SendInputModeTypesTextExactlyIntoTheFocusedEdit)
{
    StartAndWaitRunning();
    TypingTarget target;
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xF0\x9F\x98\x80\nb\t!"; // Grüße 😀 LF b TAB !
    ASSERT_EQ(PostText(text), 200);
    const std::wstring expected = L"Gr\u00FC\u00DFe \U0001F600\r\nb\t!"; // an EDIT stores LF as CRLF
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == expected; })) << "got: " << Narrow(target.Text());
    // The line is written once the input thread is done with the text.
    ASSERT_TRUE(PumpUntil([&] { return LastLogText(window).rfind(L"Send : ", 0) == 0; }));

    const auto entries = LogEntries(window);
    ASSERT_GE(entries.size(), 2u);
    const LogEntry& request = entries[entries.size() - 2];
    const LogEntry& typed = entries.back();
    EXPECT_EQ(request.kind, LogInfo);
    EXPECT_EQ(request.text, L"[127.0.0.1] POST /input text=Gr\u00FC\u00DFe \U0001F600\nb\t!");
    EXPECT_EQ(typed.kind, LogInput);
    EXPECT_EQ(typed.text, L"Send : Gr\u00FC\u00DFe \U0001F600\nb\t! (SendInput)");
}

// With the default settings the window starts a server that refuses plain requests: nothing is typed,
// and the log tells who tried.
class DefaultSettingsWindow : public MainWindowTest {
  protected:
    DefaultSettingsWindow() { plainRequests = false; }
};

TEST_F(DefaultSettingsWindow, PlainRequestsAreRefusedAndTypeNothing)
{
    StartAndWaitRunning();
    TypingTarget target;
    auto refused = PostForm("/input", {{"token", server->GetToken()}, {"text", "secret"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "Refused: plain requests are off; open the address from the QR code.");
    EXPECT_EQ(PostKey(VK_RETURN), 403);
    EXPECT_EQ(PostPointer({"button:left,click"}), 403);
    ASSERT_TRUE(PumpUntil([&] {
        return LastLogText(window) == L"[127.0.0.1] POST /pointer refused: plain requests are off";
    })) << Narrow(LastLogText(window));
    const auto entries = LogEntries(window);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 3].text, L"[127.0.0.1] POST /input refused: plain requests are off");
    EXPECT_EQ(entries[entries.size() - 2].text, L"[127.0.0.1] POST /key refused: plain requests are off");
    // Nothing was queued for the input thread, so nothing can still come.
    std::string queued;
    EXPECT_FALSE(server->PopText(queued));
    EXPECT_EQ(target.Text(), L"");
    for (const LogEntry& entry : LogEntries(window)) {
        EXPECT_EQ(entry.text.find(L"secret"), std::wstring::npos) << Narrow(entry.text);
    }
}

TEST_F(MainWindowTest, ClipboardModePastesAndLeavesTheTextOnTheClipboard)
{
    CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_MODE_CLIPBOARD);
    StartAndWaitRunning();
    TypingTarget target;
    const std::string text = "pasted \xF0\x9F\x8E\x89 text\nline two";
    ASSERT_EQ(PostText(text), 200);
    const std::wstring expected = L"pasted \U0001F389 text\nline two"; // pasted as is, unlike typed Enter
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == expected; })) << "got: " << Narrow(target.Text());
    EXPECT_EQ(ClipboardText(), L"pasted \U0001F389 text\nline two");
    EXPECT_TRUE(PumpUntil([&] {
        return LastLogText(window) == L"Send : pasted \U0001F389 text\nline two (Clipboard)";
    })) << Narrow(LastLogText(window));
    // The input thread writes the clipboard, but the main window owns what it put there.
    EXPECT_EQ(GetClipboardOwner(), window);
}

TEST_F(MainWindowTest, EmptyTextInClipboardModeLeavesTheClipboardAloneAndPastesNothing)
{
    CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_MODE_CLIPBOARD);
    SetClipboardTextForTest(L"what the user copied");
    StartAndWaitRunning();
    TypingTarget target;
    ASSERT_EQ(PostText(""), 200);
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window) == L"Send :  (Clipboard)"; }));
    EXPECT_EQ(ClipboardText(), L"what the user copied");
    // A text behind it is pasted after anything the empty one might have pressed: a Ctrl+V for the
    // empty text would have pasted what the user had copied first.
    ASSERT_EQ(PostText("after"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text().find(L"after") != std::wstring::npos; }));
    EXPECT_EQ(target.Text(), L"after");
}

TEST_F(MainWindowTest, ModeIsReadForEachText)
{
    StartAndWaitRunning();
    TypingTarget target;
    ASSERT_EQ(PostText("one "), 200);
    ASSERT_TRUE(PumpUntil([&] { return target.Text() == L"one "; }));
    CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_MODE_CLIPBOARD);
    ASSERT_EQ(PostText("two"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == L"one two"; })) << Narrow(target.Text());
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window) == L"Send : two (Clipboard)"; }))
        << Narrow(LastLogText(window));
}

// Every code unit goes out as a Unicode character (VK_PACKET), line breaks and tabs too, with a pause
// of at least 5 ms after each.
struct TypedCase {
    const char* name;
    std::string text;
    std::wstring shown; // what the EDIT holds afterwards (it stores a line feed as CR LF)
    std::size_t units;  // UTF-16 code units
};

void PrintTo(const TypedCase& row, std::ostream* out)
{
    *out << row.name;
}

class TypedText : public MainWindowTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedText, GoesOutAsUnicodeCharactersWithAPauseAfterEach)
{
    const TypedCase& row = GetParam();
    StartAndWaitRunning();
    TypingTarget target;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(PostText(row.text), 200);
    ASSERT_TRUE(PumpUntil([&] { return target.Text() == row.shown; })) << "got: " << Narrow(target.Text());
    // The target shows the whole text once the last unit is in, before the pause that follows it: what
    // can be seen here are the pauses between the units.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(5) * (row.units - 1));
    ASSERT_EQ(target.KeyDowns().size(), row.units);
    for (const KeyDown& key : target.KeyDowns()) {
        EXPECT_EQ(key.key, static_cast<WPARAM>(VK_PACKET));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, TypedText, ::testing::Values(
    TypedCase{"LineFeed", "a\nb", L"a\r\nb", 3},
    TypedCase{"CarriageReturnLineFeed", "a\r\nb", L"a\r\n\r\nb", 4},
    TypedCase{"Tab", "x\ty", L"x\ty", 3},
    TypedCase{"EmojiAsTwoSurrogates", "\xF0\x9F\x98\x80", L"\U0001F600", 2},
    TypedCase{"HundredUnits", std::string(100, 'k'), std::wstring(100, L'k'), 100}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A key is pressed by its scan code, with the extended flag exactly for the navigation keys, the
// keypad divide key and the right-hand modifiers: as the focused window sees it in WM_KEYDOWN.
struct PressedKeyCase {
    const char* name;
    int code;
    unsigned scan;
    bool extended;
};

void PrintTo(const PressedKeyCase& row, std::ostream* out)
{
    *out << row.name;
}

class PressedKey : public MainWindowTest, public ::testing::WithParamInterface<PressedKeyCase> {};

TEST_P(PressedKey, ArrivesWithItsScanCodeAndExtendedFlag)
{
    const PressedKeyCase& row = GetParam();
    StartAndWaitRunning();
    TypingTarget target;
    ASSERT_EQ(PostKey(row.code), 200);
    ASSERT_TRUE(PumpUntil([&] { return !target.KeyDowns().empty(); }));
    const KeyDown& key = target.KeyDowns().front();
    EXPECT_EQ(key.key, static_cast<WPARAM>(row.code));
    EXPECT_EQ((key.lParam >> 16) & 0xFF, static_cast<LPARAM>(row.scan));
    EXPECT_EQ(((key.lParam >> 24) & 1) != 0, row.extended);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, PressedKey, ::testing::Values(
    PressedKeyCase{"Left", VK_LEFT, 0x4B, true},
    PressedKeyCase{"Delete", VK_DELETE, 0x53, true},
    PressedKeyCase{"KeypadDivide", VK_DIVIDE, 0x35, true},
    PressedKeyCase{"Enter", VK_RETURN, 0x1C, false},
    PressedKeyCase{"LeftWindows", VK_LWIN, 0x5B, false},
    PressedKeyCase{"LetterA", 'A', 0x1E, false},
    // The media and browser keys are E0 keys: by scan code alone they would be letters (0x30 is B).
    PressedKeyCase{"VolumeUp", VK_VOLUME_UP, 0x30, true},
    PressedKeyCase{"VolumeDown", VK_VOLUME_DOWN, 0x2E, true},
    PressedKeyCase{"Mute", VK_VOLUME_MUTE, 0x20, true},
    PressedKeyCase{"PlayPause", VK_MEDIA_PLAY_PAUSE, 0x22, true},
    PressedKeyCase{"NextTrack", VK_MEDIA_NEXT_TRACK, 0x19, true},
    PressedKeyCase{"PreviousTrack", VK_MEDIA_PREV_TRACK, 0x10, true},
    PressedKeyCase{"BrowserBack", VK_BROWSER_BACK, 0x6A, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- keys with modifiers ----

bool AnyModifierDown()
{
    for (int key : {VK_CONTROL, VK_MENU, VK_SHIFT, VK_LWIN, VK_RWIN, VK_LCONTROL, VK_LMENU, VK_LSHIFT}) {
        if ((GetAsyncKeyState(key) & 0x8000) != 0) {
            return true;
        }
    }
    return false;
}

// What the focused window sees of a key with "mods": the modifiers go down first, in the order Ctrl,
// Alt, Shift, Win, then the key; each by its own scan code, with the extended flag where the key has one.
struct ModifiedKeyCase {
    const char* name;
    int code;
    std::string mods;
    std::vector<KeyDown> downs; // key, scan code and extended flag in lParam, WM_SYSKEYDOWN
};

void PrintTo(const ModifiedKeyCase& row, std::ostream* out)
{
    *out << row.name;
}

LPARAM Scan(unsigned scan, bool extended = false)
{
    return static_cast<LPARAM>(scan) << 16 | (extended ? LPARAM{1} << 24 : 0);
}

class ModifiedKey : public MainWindowTest, public ::testing::WithParamInterface<ModifiedKeyCase> {};

TEST_P(ModifiedKey, ModifiersGoDownBeforeTheKeyAndNoneStaysDown)
{
    const ModifiedKeyCase& row = GetParam();
    StartAndWaitRunning();
    TypingTarget target;
    ASSERT_EQ(PostKey(row.code, row.mods), 200);
    ASSERT_TRUE(PumpUntil([&] { return target.KeyDowns().size() >= row.downs.size() && !AnyModifierDown(); }))
        << target.KeyDowns().size() << " keys down";
    PumpPending();
    const auto& downs = target.KeyDowns();
    ASSERT_EQ(downs.size(), row.downs.size());
    for (std::size_t i = 0; i < downs.size(); ++i) {
        EXPECT_EQ(downs[i].key, row.downs[i].key) << i;
        EXPECT_EQ(downs[i].lParam & 0x1FF0000, row.downs[i].lParam) << i; // scan code and extended flag
        EXPECT_EQ(downs[i].system, row.downs[i].system) << i;
    }
    EXPECT_FALSE(AnyModifierDown());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ModifiedKey, ::testing::Values(
    ModifiedKeyCase{"CtrlZ", 'Z', "ctrl", {{VK_CONTROL, Scan(0x1D)}, {'Z', Scan(0x2C)}}},
    ModifiedKeyCase{"CtrlShiftLeft", VK_LEFT, "shift,ctrl", {{VK_CONTROL, Scan(0x1D)}, {VK_SHIFT, Scan(0x2A)}, {VK_LEFT, Scan(0x4B, true)}}},
    ModifiedKeyCase{"AltLeft", VK_LEFT, "alt", {{VK_MENU, Scan(0x38), true}, {VK_LEFT, Scan(0x4B, true), true}}},
    // The Windows key is the E0 key when it comes with "mods"; named as its own modifier it goes down once.
    ModifiedKeyCase{"WinAlone", VK_LWIN, "win", {{VK_LWIN, Scan(0x5B, true)}}},
    ModifiedKeyCase{"WinE", 'E', "win", {{VK_LWIN, Scan(0x5B, true)}, {'E', Scan(0x12)}}},
    ModifiedKeyCase{"CtrlVolumeUp", VK_VOLUME_UP, "ctrl", {{VK_CONTROL, Scan(0x1D)}, {VK_VOLUME_UP, Scan(0x30, true)}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(MainWindowTest, CtrlAThenBackspaceEmptiesTheEdit)
{
    StartAndWaitRunning();
    TypingTarget target;
    target.SetText(L"select all of this\r\nand this");
    ASSERT_EQ(PostKey('A', "ctrl"), 200);
    ASSERT_EQ(PostKey(VK_BACK), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text().empty(); })) << Narrow(target.Text());
    EXPECT_FALSE(AnyModifierDown());
    // The modifier went up: what follows is typed plainly, not as Ctrl+letter.
    ASSERT_EQ(PostText("after"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == L"after"; })) << Narrow(target.Text());
}

// Should the system insert only the first event of a call (another program's input blocked ours halfway),
// the modifier that went down does not stay down: the paste's Ctrl, a key's Ctrl and the Ctrl a pointer
// request holds around its click are let up on their own, and what follows is typed plainly.
enum class CutShortInput { Paste, ModifiedKey, PointerClick };

struct CutShortCase {
    const char* name;
    CutShortInput input;
};

void PrintTo(const CutShortCase& row, std::ostream* out)
{
    *out << row.name;
}

class CutShortCall : public MainWindowTest, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortCall, LeavesNoModifierDown)
{
    const CutShortCase& row = GetParam();
    if (row.input == CutShortInput::Paste) {
        CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_MODE_CLIPBOARD);
    }
    StartAndWaitRunning();
    TypingTarget target;
    {
        // Each of the three sends Ctrl down, two events and Ctrl up in one call; only Ctrl down goes in.
        PartialSendInput cutShort(4, 1);
        switch (row.input) {
        case CutShortInput::Paste:
            ASSERT_EQ(PostText("pasted"), 200);
            break;
        case CutShortInput::ModifiedKey:
            ASSERT_EQ(PostKey('Z', "ctrl"), 200);
            break;
        case CutShortInput::PointerClick:
            ASSERT_EQ(PostPointer({"button:left,click"}, "ctrl"), 200);
            break;
        }
        ASSERT_TRUE(PumpUntil([&] { return cutShort.Happened(); }));
        EXPECT_TRUE(PumpUntil([] { return !AnyModifierDown(); }, std::chrono::seconds(10))) << "Ctrl stayed down";
    }
    ASSERT_TRUE(PumpUntil([&] { return !target.KeyDowns().empty(); }));
    PumpPending();
    ASSERT_EQ(target.KeyDowns().size(), 1u);
    EXPECT_EQ(target.KeyDowns().front().key, static_cast<WPARAM>(VK_CONTROL));
    ASSERT_EQ(PostText("after"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == L"after"; })) << Narrow(target.Text());
    EXPECT_FALSE(AnyModifierDown());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, CutShortCall, ::testing::Values(
    CutShortCase{"Paste", CutShortInput::Paste},
    CutShortCase{"ModifiedKey", CutShortInput::ModifiedKey},
    CutShortCase{"PointerClick", CutShortInput::PointerClick}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- the touchpad ----

// Windows speeds up relative mouse moves by its pointer settings (and Wine by the classic thresholds);
// the program passes the amounts on unchanged, which shows only with that turned off.
class ScopedMouseAccelerationOff {
  public:
    ScopedMouseAccelerationOff()
    {
        (void)SystemParametersInfoW(SPI_GETMOUSE, 0, saved, 0);
        int off[3] = {0, 0, 0};
        (void)SystemParametersInfoW(SPI_SETMOUSE, 0, off, 0);
    }
    ~ScopedMouseAccelerationOff() { (void)SystemParametersInfoW(SPI_SETMOUSE, 0, saved, 0); }
    ScopedMouseAccelerationOff(const ScopedMouseAccelerationOff&) = delete;
    ScopedMouseAccelerationOff& operator=(const ScopedMouseAccelerationOff&) = delete;

  private:
    int saved[3] = {6, 10, 1};
};

// A window with a push button, a multi-line EDIT of 100 lines with a scroll bar, and empty room, away
// from the main window. It counts the button's clicks and notes how long the typing target's text was
// at each click.
class PointerTarget {
  public:
    PointerTarget()
    {
        WNDCLASSW frameClass{};
        frameClass.lpfnWndProc = FrameProc;
        frameClass.hInstance = GetModuleHandleW(nullptr);
        frameClass.lpszClassName = L"VantoroTestPointerTarget";
        RegisterClassW(&frameClass); // fails harmlessly when already registered
        frame = CreateWindowExW(0, L"VantoroTestPointerTarget", L"pointer target", WS_POPUP | WS_VISIBLE, 440, 20,
                                400, 420, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetPropW(frame, L"VantoroPointerTarget", this);
        button = CreateWindowExW(0, L"BUTTON", L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 140, 40,
                                 frame, reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr);
        edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
                               20, 80, 300, 200, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
        std::wstring lines;
        for (int i = 0; i < 100; ++i) {
            lines += L"line " + std::to_wstring(i) + L"\r\n";
        }
        SetWindowTextW(edit, lines.c_str());
        SetWindowPos(frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        PumpPending();
    }
    ~PointerTarget()
    {
        RemovePropW(frame, L"VantoroPointerTarget");
        DestroyWindow(frame);
    }
    PointerTarget(const PointerTarget&) = delete;
    PointerTarget& operator=(const PointerTarget&) = delete;

    static POINT CenterOf(HWND control)
    {
        RECT r{};
        GetWindowRect(control, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    POINT EmptyRoom() const
    {
        RECT r{};
        GetWindowRect(frame, &r);
        return POINT{r.left + 200, r.bottom - 40};
    }
    void FocusEdit() const
    {
        SetForegroundWindow(frame);
        SetFocus(edit);
        (void)PumpUntil([&] { return GetFocus() == edit; }, std::chrono::seconds(10));
    }
    LRESULT FirstVisibleLine() const { return SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0); }

    HWND frame = nullptr;
    HWND button = nullptr;
    HWND edit = nullptr;
    int clicks = 0;
    std::function<void()> onClick;

  private:
    static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<PointerTarget*>(GetPropW(window, L"VantoroPointerTarget"));
        if (self != nullptr && message == WM_COMMAND && LOWORD(wParam) == 1 && HIWORD(wParam) == BN_CLICKED) {
            ++self->clicks;
            if (self->onClick) {
                self->onClick();
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

bool CursorAt(POINT expected)
{
    POINT now{};
    return GetCursorPos(&now) && now.x == expected.x && now.y == expected.y;
}

TEST_F(MainWindowTest, PointerMovesChangeTheCursorPositionByTheSentAmounts)
{
    ScopedMouseAccelerationOff acceleration;
    StartAndWaitRunning();
    struct Row {
        const char* name;
        std::vector<std::string> events;
        POINT moved;
    };
    const Row rows[] = {
        {"one move", {"move:37,-23"}, {37, -23}},
        {"a batch, added up in order", {"move:120,0", "move:0,45", "move:-3,-3"}, {117, 42}},
        {"left and up", {"move:-250,-1"}, {-250, -1}},
        {"a wheel turn does not move", {"wheel:0"}, {0, 0}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(SetCursorPos(500, 400));
        ASSERT_TRUE(PumpUntil([] { return CursorAt({500, 400}); })) << row.name;
        ASSERT_EQ(PostPointer(row.events), 200) << row.name;
        const POINT expected{500 + row.moved.x, 400 + row.moved.y};
        EXPECT_TRUE(PumpUntil([&] { return CursorAt(expected); }, std::chrono::seconds(10))) << row.name;
        // Nothing more follows.
        ASSERT_EQ(PostPointer({"move:0,0"}), 200);
        EXPECT_TRUE(PumpUntil([&] { return CursorAt(expected); })) << row.name;
    }
}

TEST_F(MainWindowTest, PointerClickPressesARealButton)
{
    StartAndWaitRunning();
    PointerTarget target;
    const POINT center = PointerTarget::CenterOf(target.button);
    ASSERT_TRUE(SetCursorPos(center.x, center.y));
    ASSERT_EQ(PostPointer({"button:left,click"}), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.clicks == 1; }));
    // Down and up in two requests, as a finger held on the touchpad's left button.
    ASSERT_EQ(PostPointer({"button:left,down"}), 200);
    ASSERT_TRUE(PumpUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
    EXPECT_EQ(target.clicks, 1) << "a button is pressed when it is let up";
    ASSERT_EQ(PostPointer({"button:left,up"}), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.clicks == 2; }));
    // A right click is no click of a push button.
    ASSERT_EQ(PostPointer({"button:right,click"}), 200);
    ASSERT_EQ(PostPointer({"move:0,0"}), 200);
    PumpPending();
    EXPECT_EQ(target.clicks, 2);
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window) == L"[127.0.0.1] POST /pointer right click"; }))
        << Narrow(LastLogText(window));
}

TEST_F(MainWindowTest, PointerModsAreHeldForTheClickAndLetGoAfterIt)
{
    StartAndWaitRunning();
    PointerTarget target;
    // The state of the modifiers as the button's click is handled, when the button went up.
    std::vector<std::pair<bool, bool>> ctrlShiftAtClick;
    target.onClick = [&] {
        ctrlShiftAtClick.emplace_back(GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0);
    };
    const POINT center = PointerTarget::CenterOf(target.button);
    ASSERT_TRUE(SetCursorPos(center.x, center.y));
    ASSERT_EQ(PostPointer({"button:left,click"}, "ctrl"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.clicks == 1; }));
    // A drag over two requests, Shift held around each of its buttons.
    ASSERT_EQ(PostPointer({"button:left,down", "move:2,0"}, "shift"), 200);
    ASSERT_EQ(PostPointer({"move:-2,0", "button:left,up"}, "ctrl,shift"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.clicks == 2; }));
    ASSERT_EQ(PostPointer({"button:left,click"}), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.clicks == 3; }));
    const std::vector<std::pair<bool, bool>> expected{{true, false}, {true, true}, {false, false}};
    EXPECT_EQ(ctrlShiftAtClick, expected);
    EXPECT_FALSE(AnyModifierDown());
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window) == L"[127.0.0.1] POST /pointer left click"; }))
        << Narrow(LastLogText(window));
}

TEST_F(MainWindowTest, PointerWheelScrollsAMultiLineEdit)
{
    StartAndWaitRunning();
    PointerTarget target;
    target.FocusEdit();
    const POINT center = PointerTarget::CenterOf(target.edit);
    ASSERT_TRUE(SetCursorPos(center.x, center.y));
    ASSERT_EQ(target.FirstVisibleLine(), 0);
    ASSERT_EQ(PostPointer({"wheel:-2"}), 200); // towards the user: down, three lines a notch
    EXPECT_TRUE(PumpUntil([&] { return target.FirstVisibleLine() == 6; })) << target.FirstVisibleLine();
    ASSERT_EQ(PostPointer({"wheel:1"}), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.FirstVisibleLine() == 3; })) << target.FirstVisibleLine();
}

TEST_F(MainWindowTest, PointerEventsWaitForTheTextBeforeThem)
{
    StartAndWaitRunning();
    PointerTarget target;
    TypingTarget typing; // has the keyboard focus
    std::size_t typedAtClick = 0;
    target.onClick = [&] { typedAtClick = typing.Text().size(); };
    const POINT center = PointerTarget::CenterOf(target.button);
    ASSERT_TRUE(SetCursorPos(center.x, center.y));
    ASSERT_EQ(PostText(std::string(150, 't')), 200);
    ASSERT_EQ(PostPointer({"button:left,click"}), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.clicks == 1; }));
    EXPECT_EQ(typedAtClick, 150u) << "the click came in the middle of the text";
}

TEST_F(MainWindowTest, StopTypingDropsQueuedPointerEvents)
{
    StartAndWaitRunning();
    PointerTarget target;
    TypingTarget typing; // has the keyboard focus
    const POINT center = PointerTarget::CenterOf(target.button);
    ASSERT_TRUE(SetCursorPos(center.x, center.y));
    ASSERT_EQ(PostText(std::string(2000, 's')), 200);
    ASSERT_EQ(PostPointer({"move:0,0", "button:left,click"}), 200);
    ASSERT_TRUE(PumpUntil([&] { return typing.Text().size() >= 10; }));
    SendMessageW(window, WM_COMMAND, IDM_STOP_TYPING, 0);
    EXPECT_TRUE(std::regex_match(
        LastLogText(window),
        std::wregex(L"Typing stopped: dropped 1 text \\([0-9,]+ characters\\) and 2 pointer events")))
        << Narrow(LastLogText(window));
    // A marker: the dropped click would have come before it.
    ASSERT_EQ(PostPointer({"move:1,0"}), 200);
    EXPECT_TRUE(PumpUntil([&] { return CursorAt({center.x + 1, center.y}); }));
    EXPECT_EQ(target.clicks, 0);
}

bool LeftButtonDown()
{
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

TEST_F(MainWindowTest, AHeldButtonIsLetUpWhenTheServerOrTypingStops)
{
    struct Row {
        const char* name;
        WPARAM command;
        std::wstring line;
    };
    const Row rows[] = {
        {"Stop typing", IDM_STOP_TYPING, L"Released the left mouse button: typing stopped"},
        {"STOP", IDM_STOP_SERVER, L"Released the left mouse button: the server stopped"},
    };
    PointerTarget target;
    for (const Row& row : rows) {
        if (server->GetState() != ServerState::Running) {
            StartAndWaitRunning();
        }
        const POINT room = target.EmptyRoom();
        ASSERT_TRUE(SetCursorPos(room.x, room.y));
        ASSERT_EQ(PostPointer({"button:left,down", "move:5,0"}), 200) << row.name;
        ASSERT_TRUE(PumpUntil(LeftButtonDown)) << row.name;
        SendMessageW(window, WM_COMMAND, row.command, 0);
        EXPECT_TRUE(PumpUntil([] { return !LeftButtonDown(); })) << row.name;
        const auto entries = LogEntries(window);
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const LogEntry& e) {
            return e.text == row.line;
        })) << row.name;
    }
}

TEST_F(MainWindowTest, ClosingLetsUpAHeldButton)
{
    StartAndWaitRunning();
    PointerTarget target;
    const POINT room = target.EmptyRoom();
    ASSERT_TRUE(SetCursorPos(room.x, room.y));
    ASSERT_EQ(PostPointer({"button:left,down"}), 200);
    ASSERT_TRUE(PumpUntil(LeftButtonDown));
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(PumpUntil([] { return !LeftButtonDown(); }));
}

// Sees every injected left-button event as it is inserted, with the server's state at that moment: a
// low-level mouse hook on a thread of its own, which SendInput waits for before it returns.
class InjectedLeftButtonWatcher {
  public:
    struct Seen {
        bool down;
        ServerState state;
    };

    explicit InjectedLeftButtonWatcher(const CSimpleHttpServer& server)
    {
        watched = &server;
        thread = std::thread([this] { Run(); });
        (void)WaitUntil([&] { return ready.load(); });
    }
    ~InjectedLeftButtonWatcher()
    {
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        thread.join();
        watched = nullptr;
    }
    InjectedLeftButtonWatcher(const InjectedLeftButtonWatcher&) = delete;
    InjectedLeftButtonWatcher& operator=(const InjectedLeftButtonWatcher&) = delete;

    [[nodiscard]] bool Hooked() const { return hooked.load(); }
    [[nodiscard]] std::vector<Seen> Events() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

  private:
    static LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        if (code == HC_ACTION && self != nullptr && (info->flags & LLMHF_INJECTED) != 0 &&
            (wParam == WM_LBUTTONDOWN || wParam == WM_LBUTTONUP)) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->events.push_back({wParam == WM_LBUTTONDOWN, watched->GetState()});
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    void Run()
    {
        threadId = GetCurrentThreadId();
        self = this;
        HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, MouseHook, GetModuleHandleW(nullptr), 0);
        hooked = hook != nullptr;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, for WM_QUIT
        ready = true;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
        if (hook != nullptr) {
            UnhookWindowsHookEx(hook);
        }
        self = nullptr;
    }

    static inline InjectedLeftButtonWatcher* self = nullptr;
    static inline const CSimpleHttpServer* watched = nullptr;
    std::thread thread;
    std::atomic<bool> ready{false};
    std::atomic<bool> hooked{false};
    DWORD threadId = 0;
    mutable std::mutex mutex;
    std::vector<Seen> events;
};

TEST_F(MainWindowTest, StopLetsAHeldButtonUpBeforeTheServerStops)
{
    StartAndWaitRunning();
    PointerTarget target;
    const POINT room = target.EmptyRoom();
    ASSERT_TRUE(SetCursorPos(room.x, room.y));
    InjectedLeftButtonWatcher watcher(*server);
    ASSERT_TRUE(watcher.Hooked());
    ASSERT_EQ(PostPointer({"button:left,down"}), 200);
    ASSERT_TRUE(PumpUntil(LeftButtonDown));
    SendMessageW(window, WM_COMMAND, IDM_STOP_SERVER, 0);
    EXPECT_FALSE(LeftButtonDown());
    const auto events = watcher.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].down);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[1].state, ServerState::Running) << "the button went up only after the server stopped";
}

// Closes this process's listening socket on port behind its owner's back, as a failing network stack
// would: the server's accept loop then ends with an error.
bool CloseListeningSocket(int port)
{
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        const auto candidate = static_cast<SOCKET>(value);
        BOOL listening = FALSE;
        int size = sizeof(listening);
        if (getsockopt(candidate, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &size) != 0 ||
            !listening) {
            continue;
        }
        sockaddr_in address{};
        int length = sizeof(address);
        if (getsockname(candidate, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            return closesocket(candidate) == 0;
        }
    }
    return false;
}

// A server that ends without STOP (it fails, or is stopped otherwise) takes the phone's queued pointer
// events with it: a "down" queued behind a text does not press once the text is typed.
enum class ServerEnd { Stopped, Failed };

struct ServerEndCase {
    const char* name;
    ServerEnd end;
    const wchar_t* line; // the log line of the state it ends in
};

void PrintTo(const ServerEndCase& row, std::ostream* out)
{
    *out << row.name;
}

class QueuedPointerEvents : public MainWindowTest, public ::testing::WithParamInterface<ServerEndCase> {};

TEST_P(QueuedPointerEvents, GoWhenTheServerEnds)
{
    const ServerEndCase& row = GetParam();
    ScopedMouseAccelerationOff acceleration;
    StartAndWaitRunning();
    PointerTarget target;
    TypingTarget typing; // has the keyboard focus
    const POINT room = target.EmptyRoom();
    ASSERT_TRUE(SetCursorPos(room.x, room.y));
    InjectedLeftButtonWatcher watcher(*server);
    ASSERT_TRUE(watcher.Hooked());
    const std::size_t length = 1000; // 5 s at least
    ASSERT_EQ(PostText(std::string(length, 'w')), 200);
    ASSERT_EQ(PostPointer({"button:left,down", "move:1,0"}), 200);
    if (row.end == ServerEnd::Stopped) {
        server->Stop();
    } else {
        ASSERT_TRUE(CloseListeningSocket(port));
    }
    ASSERT_TRUE(PumpUntil([&] { return LastLogText(window) == row.line; })) << Narrow(LastLogText(window));
    ASSERT_LT(typing.Text().size(), length - 100) << "the text was nearly typed before the server ended";
    // The text goes on to its end; what was queued behind it would follow at once.
    EXPECT_TRUE(PumpUntil([&] { return typing.Text().size() == length; })) << typing.Text().size();
    StartAndWaitRunning();
    ASSERT_EQ(PostPointer({"move:0,7"}), 200);
    EXPECT_TRUE(PumpUntil([&] { return CursorAt({room.x, room.y + 7}); })) << "the queued move went out";
    EXPECT_TRUE(watcher.Events().empty()) << "a queued button went down";
    EXPECT_FALSE(LeftButtonDown());
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedPointerEvents,
                         ::testing::Values(ServerEndCase{"Stopped", ServerEnd::Stopped, L"HTTP Server Stopped"},
                                           ServerEndCase{"Failed", ServerEnd::Failed, L"HTTP Server Error"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, AHeldButtonIsLetUpAfterTenSecondsWithoutPointerEvents)
{
    StartAndWaitRunning();
    PointerTarget target;
    const POINT room = target.EmptyRoom();
    ASSERT_TRUE(SetCursorPos(room.x, room.y));
    ASSERT_EQ(PostPointer({"button:left,down"}), 200);
    ASSERT_TRUE(PumpUntil(LeftButtonDown));
    // Moves keep the drag going past the first 10 s.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(PumpUntil([] { return !LeftButtonDown(); }, std::chrono::seconds(3)))
            << "let up early, " << i;
        ASSERT_EQ(PostPointer({"move:1,0"}), 200);
    }
    const auto lastEvent = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([] { return !LeftButtonDown(); }, std::chrono::seconds(40)));
    const auto held = std::chrono::steady_clock::now() - lastEvent;
    EXPECT_GE(held, std::chrono::milliseconds(9500));
    EXPECT_LE(held, std::chrono::seconds(20));
    EXPECT_TRUE(PumpUntil([&] {
        return LastLogText(window) == L"Released the left mouse button: no pointer event for 10 s";
    })) << Narrow(LastLogText(window));
}

TEST_F(MainWindowTest, KeysActAsThoseKeys)
{
    StartAndWaitRunning();
    TypingTarget target;
    target.SetText(L"abc");
    struct Row {
        const char* name;
        int code;
        std::wstring text;
        DWORD caret;
    };
    const Row rows[] = {
        {"Left moves the caret back", VK_LEFT, L"abc", 2},
        {"Backspace deletes before the caret", VK_BACK, L"ac", 1},
        {"Enter breaks the line", VK_RETURN, L"a\r\nc", 3},
        {"End goes to the end of the line", VK_END, L"a\r\nc", 4},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(PostKey(row.code), 200) << row.name;
        EXPECT_TRUE(PumpUntil([&] { return target.Text() == row.text && target.Caret() == row.caret; }))
            << row.name << ": text " << Narrow(target.Text()) << " caret " << target.Caret();
    }
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window) == L"[127.0.0.1] POST /key vk=35"; }))
        << Narrow(LastLogText(window));
}

TEST_F(MainWindowTest, ARepeatedKeyIsPressedThatManyTimesBeforeWhatFollows)
{
    StartAndWaitRunning();
    TypingTarget target;
    target.SetText(L"keep this, not the rest of it");
    ASSERT_EQ(PostKey(VK_BACK, "", 20), 200);
    ASSERT_EQ(PostText("!"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == L"keep this!"; })) << Narrow(target.Text());
    ASSERT_EQ(PostKey(VK_LEFT), 200);
    ASSERT_EQ(PostKey(VK_LEFT, "shift", 4), 200); // selects "this"
    ASSERT_EQ(PostKey(VK_DELETE), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == L"keep !"; })) << Narrow(target.Text());
    EXPECT_FALSE(AnyModifierDown());
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window) == L"[127.0.0.1] POST /key vk=46"; }))
        << Narrow(LastLogText(window));
}

TEST_F(MainWindowTest, TextsAndKeysFromOneWaitingClientArriveInOrder)
{
    StartAndWaitRunning();
    TypingTarget target;
    ASSERT_EQ(PostText("ab"), 200);
    ASSERT_EQ(PostKey(VK_LEFT), 200);
    ASSERT_EQ(PostText("X"), 200);
    ASSERT_EQ(PostKey(VK_END), 200);
    ASSERT_EQ(PostText("Y"), 200);
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == L"aXbY"; })) << Narrow(target.Text());
}

std::string Letters(std::size_t count, char first)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
    }
    return text;
}

TEST_F(MainWindowTest, WindowKeepsWorkingAndShowsProgressWhileTyping)
{
    StartAndWaitRunning();
    TypingTarget target;
    ASSERT_EQ(PostText(std::string(400, 'p')), 200);
    // The window thread goes on with its messages while the text is typed, and tells how far it is.
    ASSERT_TRUE(PumpUntil([&] { return !g_typingStatus.empty(); })) << Narrow(target.Text());
    EXPECT_TRUE(std::regex_match(g_typingStatus, std::wregex(L"Typing [0-9,]+ / 400"))) << Narrow(g_typingStatus);
    EXPECT_LT(target.Text().size(), 400u);
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro\nRunning\n" + g_serverAddress + L"\n" + g_typingStatus);

    EXPECT_TRUE(PumpUntil([&] { return target.Text() == std::wstring(400, L'p'); })) << target.Text().size();
    EXPECT_TRUE(PumpUntil([&] { return g_typingStatus.empty(); }));
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro\nRunning\n" + g_serverAddress);
}

struct StopRow {
    const char* name;
    UINT message;
    WPARAM command;
    bool serverKeepsRunning;
};

TEST_F(MainWindowTest, StopDuringTypingDropsEverythingAtOnceAndLogsHowMuch)
{
    const StopRow rows[] = {
        {"Stop typing from the tray menu", WM_COMMAND, IDM_STOP_TYPING, true},
        {"Stop typing from the window menu", WM_SYSCOMMAND, IDM_STOP_TYPING, true},
        {"STOP", WM_COMMAND, IDM_STOP_SERVER, false},
    };
    TypingTarget target;
    for (const StopRow& row : rows) {
        if (server->GetState() != ServerState::Running) {
            StartAndWaitRunning();
        }
        target.SetText(L"");
        ASSERT_EQ(PostText(std::string(2000, 's')), 200) << row.name;
        ASSERT_EQ(PostText(std::string(300, 'q')), 200) << row.name;
        ASSERT_EQ(PostKey(VK_BACK), 200) << row.name;
        ASSERT_TRUE(PumpUntil([&] { return target.Text().size() >= 10; })) << row.name;

        SendMessageW(window, row.message, row.command, 0);

        std::wsmatch found;
        const std::wstring line = LastLogText(window);
        ASSERT_TRUE(std::regex_match(
            line, found, std::wregex(L"Typing stopped: dropped 2 texts \\(([0-9,]+) characters\\) and 1 key")))
            << row.name << ": " << Narrow(line);
        std::wstring digits = found[1].str();
        digits.erase(std::remove(digits.begin(), digits.end(), L','), digits.end());
        const std::size_t dropped = std::stoul(digits);
        ASSERT_GT(dropped, 300u) << row.name;
        ASSERT_LT(dropped, 2300u) << row.name;
        EXPECT_EQ(server->GetState() == ServerState::Running, row.serverKeepsRunning) << row.name;
        EXPECT_TRUE(g_typingStatus.empty()) << row.name;

        // Typing goes on normally after a stop. The marker is typed behind everything injected before:
        // exactly the units that were not dropped, and none of the dropped text, queued text or key.
        if (!row.serverKeepsRunning) {
            StartAndWaitRunning();
        }
        ASSERT_EQ(PostText("done"), 200) << row.name;
        EXPECT_TRUE(PumpUntil([&] {
            return target.Text().size() >= 4 && target.Text().substr(target.Text().size() - 4) == L"done";
        })) << row.name;
        EXPECT_EQ(target.Text(), std::wstring(2300 - dropped, L's') + L"done") << row.name;
    }
}

TEST_F(MainWindowTest, ClosingWhileTypingEndsTheTypingAtOnce)
{
    StartAndWaitRunning();
    TypingTarget target;
    ASSERT_EQ(PostText(std::string(2000, 'c')), 200);
    ASSERT_TRUE(PumpUntil([&] { return target.Text().size() >= 10; }));
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    // A key of our own, behind whatever was injected before the window closed.
    INPUT marker[2] = {};
    for (INPUT& event : marker) {
        event.type = INPUT_KEYBOARD;
        event.ki.wScan = L'#';
        event.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    marker[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, marker, sizeof(INPUT)), 2u);
    ASSERT_TRUE(PumpUntil([&] { return !target.Text().empty() && target.Text().back() == L'#'; }));
    const std::wstring text = target.Text();
    EXPECT_LT(text.size(), 2001u) << "closing waited for the whole text";
    EXPECT_EQ(text, std::wstring(text.size() - 1, L'c') + L"#");
}

// A focused EDIT on a thread of its own that is slow to act on Ctrl+V, as a busy application is: it
// reads the clipboard only a while after the keys arrived.
class SlowPasteTarget {
  public:
    SlowPasteTarget()
    {
        thread = std::thread([this] { Run(); });
        (void)WaitUntil([&] { return ready.load(); });
    }
    ~SlowPasteTarget()
    {
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        thread.join();
    }
    std::wstring Text() const
    {
        const int length = GetWindowTextLengthW(edit);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        GetWindowTextW(edit, text.data(), length + 1);
        text.resize(static_cast<size_t>(length));
        return text;
    }

  private:
    static LRESULT CALLBACK SlowEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, L"PreviousProc"));
        if (message == WM_CHAR && wParam == 0x16) { // Ctrl+V
            Sleep(150);                             // busy with something else first
        }
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    void Run()
    {
        threadId = GetCurrentThreadId();
        frame = CreateWindowExW(0, L"STATIC", L"slow target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 380,
                               260, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        SetPropW(edit, L"PreviousProc",
                 reinterpret_cast<HANDLE>(
                     SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SlowEditProc))));
        SetForegroundWindow(frame);
        SetFocus(edit);
        ready = true;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DestroyWindow(frame);
    }

    std::thread thread;
    std::atomic<bool> ready{false};
    DWORD threadId = 0;
    HWND frame = nullptr;
    HWND edit = nullptr;
};

TEST_F(MainWindowTest, TwoPiecesInClipboardModeArriveCompleteInASlowTarget)
{
    CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_MODE_CLIPBOARD);
    StartAndWaitRunning();
    SlowPasteTarget target;
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() != window; }));
    const std::string first = Letters(5000, 'a');
    const std::string second = Letters(5000, 'A');
    // As the page sends a 10,000-character paste: the second piece right after the reply to the first.
    ASSERT_EQ(PostText(first), 200);
    ASSERT_EQ(PostText(second), 200);
    const std::wstring expected = Utf8ToWide(first + second);
    EXPECT_TRUE(PumpUntil([&] { return target.Text().size() >= expected.size(); })) << target.Text().size();
    EXPECT_TRUE(target.Text() == expected) << "the second piece replaced the first on the clipboard";
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window).rfind(L"Send : A", 0) == 0; }));
    EXPECT_EQ(LastLogText(window), L"Send : " + ShortenLogText(Utf8ToWide(second)) + L" (Clipboard)");
}

TEST_F(MainWindowTest, QueuedLinesArriveInOrderAndKeepTheNewestThousand)
{
    for (int i = 1; i <= 1500; ++i) {
        QueueLogLine(window, LogInfo, L"q " + std::to_wstring(i));
    }
    ASSERT_TRUE(PumpUntil([&] { return LastLogText(window) == L"q 1500"; }));
    const auto entries = LogEntries(window);
    ASSERT_EQ(entries.size(), 1000u);
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].text, L"q " + std::to_wstring(i + 501));
    }
    EXPECT_GT(SendMessageW(GetDlgItem(window, IDC_LOG_LIST), LB_GETTOPINDEX, 0, 0), 990);
}

TEST(LogText, LongTextsKeepTheirHeadAndTellTheirLength)
{
    struct Row {
        const char* name;
        std::wstring text;
        std::wstring expected;
    };
    const std::wstring head(300, L'h');
    const std::wstring emoji = L"\U0001F600";
    const Row rows[] = {
        {"short", L"short", L"short"},
        {"exactly the head", head, head},
        {"one more", head + L"x", head + L"\u2026 (301 characters)"},
        {"thousands grouped", std::wstring(8000, L'h'), head + L"\u2026 (8,000 characters)"},
        {"no half surrogate pair", std::wstring(299, L'h') + emoji + L"tail",
         std::wstring(299, L'h') + L"\u2026 (305 characters)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ShortenLogText(row.text), row.expected) << row.name;
    }
    EXPECT_EQ(FormatCount(0), L"0");
    EXPECT_EQ(FormatCount(999), L"999");
    EXPECT_EQ(FormatCount(1200), L"1,200");
    EXPECT_EQ(FormatCount(1234567), L"1,234,567");
}

TEST_F(MainWindowTest, LogKeepsTheNewestThousandEntriesInOrder)
{
    for (int i = 1; i <= 1000; ++i) {
        AppendLogLine(window, LogInput, L"line " + std::to_wstring(i));
    }
    const auto entries = LogEntries(window);
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.front().text, L"line 1"); // "Vantoro started." was dropped
    EXPECT_EQ(entries.back().text, L"line 1000");
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].text, L"line " + std::to_wstring(i + 1));
    }
    HWND list = GetDlgItem(window, IDC_LOG_LIST);
    const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    EXPECT_GT(top, 990); // scrolled to the newest line
}

TEST_F(MainWindowTest, LogEntriesAreStampedWithTheLocalTimeOfTheirAppend)
{
    auto asTicks = [](const SYSTEMTIME& time) {
        FILETIME file{};
        EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
        return (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    };
    for (LogKind kind : {LogInfo, LogStatus, LogInput, LogError}) {
        SYSTEMTIME before{};
        GetLocalTime(&before);
        AppendLogLine(window, kind, L"stamped");
        SYSTEMTIME after{};
        GetLocalTime(&after);
        const LogEntry entry = LogEntries(window).back();
        EXPECT_EQ(entry.kind, kind);
        EXPECT_GE(asTicks(entry.time), asTicks(before)) << "kind " << kind;
        EXPECT_LE(asTicks(entry.time), asTicks(after)) << "kind " << kind;
    }
}

TEST_F(MainWindowTest, PinFlipsTopmostAndBack)
{
    HWND pin = GetDlgItem(window, IDC_ALWAYS_ON_TOP);
    SendMessageW(window, WM_COMMAND, IDC_ALWAYS_ON_TOP, 0);
    EXPECT_EQ(GetWindowLongPtrW(pin, GWLP_USERDATA), 1);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SendMessageW(window, WM_COMMAND, IDC_ALWAYS_ON_TOP, 0);
    EXPECT_EQ(GetWindowLongPtrW(pin, GWLP_USERDATA), 0);
    EXPECT_FALSE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(MainWindowTest, MinimiseHidesAndOpenRestores)
{
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(window); }));
    SendMessageW(window, WM_COMMAND, IDM_OPEN, 0);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(window) && !IsIconic(window); }));
}

TEST_F(MainWindowTest, TrayMenuGreysStartWhileRunningAndStopOtherwise)
{
    EXPECT_EQ(TrayMenuGreyedItems(window), (std::vector<UINT>{IDM_STOP_SERVER}));
    StartAndWaitRunning();
    EXPECT_EQ(TrayMenuGreyedItems(window), (std::vector<UINT>{IDM_START_SERVER}));
}

TEST_F(MainWindowTest, CloseWhileRunningStopsTheServerAndSavesTheSettings)
{
    SetDlgItemTextW(window, IDC_WEB_ROOT_EDIT, L"C:\\www");
    CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_MODE_CLIPBOARD);
    SendMessageW(GetDlgItem(window, IDC_AUTO_START), BM_SETCHECK, BST_CHECKED, 0);
    SetDlgItemInt(window, IDC_PORT_EDIT, 99999, FALSE); // five digits above the range: saved as 65535
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(ReadFile(ExecutableFolder() / L"vantoro.toml"),
              "[appearance]\ntheme = 'light'\n\n[input]\nmode = 'clipboard'\n\n[server]\nauto_start = true\n"
              "plain_requests = true\nport = 65535\nweb_root = 'C:\\www'\n\n[window]\nalways_on_top = "
              "false\nstart_minimized = false");
}

NOTIFYICONDATAW g_trayProbe{};
int g_trayProbeAnswer = -1;
WNDPROC g_windowProcBeforeProbe = nullptr;

LRESULT CALLBACK ProbeTrayOnDestroyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        g_trayProbeAnswer = Shell_NotifyIconW(NIM_MODIFY, &g_trayProbe) ? 1 : 0;
    }
    return CallWindowProcW(g_windowProcBeforeProbe, window, message, wParam, lParam);
}

TEST_F(MainWindowTest, TrayIconIsAddedWithVersionFourAndGoneWhenTheWindowCloses)
{
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(tray->added);
    EXPECT_EQ(tray->nid.uID, 1u);
    EXPECT_EQ(tray->nid.uCallbackMessage, static_cast<UINT>(WM_APP_TRAY_NOTIFY));
    EXPECT_EQ(tray->nid.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro");
    NOTIFYICONDATAW probe = tray->nid;
    probe.uFlags = NIF_TIP;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe)); // the shell knows the icon
    EXPECT_TRUE(ShowBalloon(*tray, L"title", L"text", NIIF_NONE));

    // Asked while the window is being destroyed, when the handle still names a live window: the shell
    // would also refuse an icon whose window is gone.
    g_trayProbe = probe;
    g_trayProbeAnswer = -1;
    g_windowProcBeforeProbe = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbeTrayOnDestroyProc)));
    CloseMainWindow(window);
    ASSERT_FALSE(IsWindow(window));
    EXPECT_EQ(g_trayProbeAnswer, 0) << "the shell no longer knows the icon";
}

// Windows logs off while the tray menu is open: WM_ENDSESSION arrives inside the menu's loop and the
// shutdown frees the tray record before the menu returns.
LRESULT CALLBACK CountNullProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NULL) {
        SetWindowLongPtrW(window, GWLP_USERDATA, GetWindowLongPtrW(window, GWLP_USERDATA) + 1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

WNDPROC g_menuOwnerProc = nullptr;

LRESULT CALLBACK EndSessionInMenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITMENUPOPUP) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_menuOwnerProc));
        SendMessageW(window, WM_ENDSESSION, TRUE, 0);
        EndMenu();
        return 0;
    }
    return CallWindowProcW(g_menuOwnerProc, window, message, wParam, lParam);
}

TEST_F(MainWindowTest, SessionEndingWhileTheTrayMenuIsOpenLeavesTheFreedRecordAlone)
{
    WNDCLASSW markerClass{};
    markerClass.lpfnWndProc = CountNullProc;
    markerClass.hInstance = GetModuleHandleW(nullptr);
    markerClass.lpszClassName = L"VantoroTestNullCounter";
    RegisterClassW(&markerClass); // fails harmlessly when already registered
    HWND marker = CreateWindowExW(0, L"VantoroTestNullCounter", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(marker, nullptr);

    g_menuOwnerProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EndSessionInMenuProc)));
    g_poisonMarker = reinterpret_cast<std::uintptr_t>(marker);
    g_poisonSize = sizeof(CTrayIcon);
    OnTrayNotify(window, MAKELPARAM(WM_RBUTTONUP, 1));
    g_poisonSize = 0;
    EXPECT_FALSE(IsWindow(window)) << "the session ended inside the menu";
    PumpPending();
    EXPECT_EQ(GetWindowLongPtrW(marker, GWLP_USERDATA), 0)
        << "a message went to a handle read from the freed record";
    DestroyWindow(marker);
}

TEST_F(MainWindowTest, LongTooltipsAreCutTo127Characters)
{
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    ASSERT_NE(tray, nullptr);
    SetTip(*tray, std::wstring(300, L'x'));
    EXPECT_EQ(std::wstring(tray->nid.szTip), std::wstring(127, L'x'));
    EXPECT_EQ(tray->nid.uFlags, static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
}

// ---- what each server state shows ----

struct PresentationCase {
    const char* name;
    ServerState state;
    std::wstring logLine;
    std::wstring tip;
    std::wstring balloonTitle;
    std::wstring balloonText;
    BalloonIcon balloonIcon;
    std::optional<bool> startEnabled;
    std::optional<bool> stopEnabled;
    std::wstring serverAddress = L"192.168.1.20:10000";
};

void PrintTo(const PresentationCase& row, std::ostream* out)
{
    *out << row.name;
}

class StatePresentationTable : public ::testing::TestWithParam<PresentationCase> {};

TEST_P(StatePresentationTable, LogLineTooltipBalloonAndButtons)
{
    const PresentationCase& row = GetParam();
    const StatePresentation shown =
        PresentServerState(row.state, 10000, row.serverAddress, "Port \xC3\xBC already in use.");
    EXPECT_EQ(shown.logLine, row.logLine);
    EXPECT_EQ(shown.tip, row.tip);
    EXPECT_EQ(shown.balloonTitle, row.balloonTitle);
    EXPECT_EQ(shown.balloonText, row.balloonText);
    EXPECT_EQ(shown.balloonIcon, row.balloonIcon);
    EXPECT_EQ(shown.startEnabled, row.startEnabled);
    EXPECT_EQ(shown.stopEnabled, row.stopEnabled);
}

const std::optional<bool> kKeep;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, StatePresentationTable, ::testing::Values(
    PresentationCase{"Stopped", ServerState::Stopped, L"HTTP Server Stopped", L"Vantoro\nStopped",
                     L"Server Stopped.", L"The HTTP server has stopped.", BalloonIcon::None, true, false},
    PresentationCase{"Starting", ServerState::Starting, L"Starting HTTP Server ... (PORT 10000)", L"Vantoro\nStarting ...",
                     L"", L"", BalloonIcon::None, kKeep, kKeep},
    PresentationCase{"Running", ServerState::Running, L"HTTP Server Running", L"Vantoro\nRunning\n192.168.1.20:10000",
                     L"Server Started.", L"192.168.1.20:10000", BalloonIcon::None, false, true},
    // A PC without an address a phone could reach says so, as the QR card does, not ":10000".
    PresentationCase{"RunningWithoutAddress", ServerState::Running, L"HTTP Server Running", L"Vantoro\nRunning\nNo network address",
                     L"Server Started.", L"No network address", BalloonIcon::None, false, true, L""},
    PresentationCase{"Stopping", ServerState::Stopping, L"HTTP Server Stopping ...", L"Vantoro\nStopping ...",
                     L"", L"", BalloonIcon::None, kKeep, kKeep},
    PresentationCase{"Error", ServerState::Error, L"HTTP Server Error", L"Vantoro\nHTTP Server Error",
                     L"Server Error.", L"Port \u00FC already in use.", BalloonIcon::Error, kKeep, kKeep}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- what closing saves ----

// The settings a window starts from, and the opposite of each that the test then sets in the window.
struct SettingsValues {
    int port;
    std::string webRoot;
    bool clipboard;
    bool onTop;
    bool autoStart;
    bool dark;
    bool plainRequests; // no control shows it: what was loaded is saved
};

const SettingsValues kLoaded{12345, "D:\\pages", true, true, true, true, true};
const SettingsValues kOpposite{2222, "E:\\other", false, false, false, false, false};

std::string SettingsText(const SettingsValues& v)
{
    return std::string("[appearance]\ntheme = '") + (v.dark ? "dark" : "light") + "'\n\n[input]\nmode = '" +
           (v.clipboard ? "clipboard" : "sendinput") +
           "'\n\n[server]\nauto_start = " + (v.autoStart ? "true" : "false") +
           "\nplain_requests = " + (v.plainRequests ? "true" : "false") + "\nport = " + std::to_string(v.port) +
           "\nweb_root = '" + v.webRoot + "'\n\n[window]\nalways_on_top = " + (v.onTop ? "true" : "false") +
           "\nstart_minimized = false";
}

struct ClosingCase {
    const char* name;
    bool loadedFirst; // the window starts from kLoaded (else kOpposite) and is set to the other one
    bool registered;  // the run-at-startup value exists when the window is created
    std::vector<int> missing;
};

void PrintTo(const ClosingCase& row, std::ostream* out)
{
    *out << row.name;
}

const std::vector<int> kAllControls = {IDC_PORT_EDIT,      IDC_PORT_SPIN,      IDC_WEB_ROOT_EDIT,
                                       IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_ALWAYS_ON_TOP,
                                       IDC_AUTO_START,     IDC_RUN_AT_STARTUP, IDC_LOG_LIST,
                                       IDC_DARK_MODE,      IDM_START_SERVER,   IDM_STOP_SERVER};

class ClosingWindow : public ::testing::TestWithParam<ClosingCase> {
  protected:
    void TearDown() override
    {
        CloseMainWindow(window);
        std::filesystem::remove(ExecutableFolder() / L"vantoro.toml");
        (void)SetRunAtStartup(false);
    }
    HWND window = nullptr;
};

TEST_P(ClosingWindow, SavesWhatItsControlsShowAndKeepsWhatMissingControlsCannotTell)
{
    const ClosingCase& row = GetParam();
    const SettingsValues& loaded = row.loadedFirst ? kLoaded : kOpposite;
    const SettingsValues& shown = row.loadedFirst ? kOpposite : kLoaded;
    const auto settings = ExecutableFolder() / L"vantoro.toml";
    WriteFile(settings, SettingsText(loaded));
    ASSERT_TRUE(SetRunAtStartup(row.registered));

    window = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, IDC_RUN_AT_STARTUP), BM_GETCHECK, 0, 0),
              row.registered ? BST_CHECKED : BST_UNCHECKED);

    // The user changes every control.
    SetDlgItemInt(window, IDC_PORT_EDIT, static_cast<UINT>(shown.port), FALSE);
    SetDlgItemTextW(window, IDC_WEB_ROOT_EDIT, std::wstring(shown.webRoot.begin(), shown.webRoot.end()).c_str());
    CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD,
                     shown.clipboard ? IDC_MODE_CLIPBOARD : IDC_MODE_SENDINPUT);
    if (shown.onTop) {
        SendMessageW(window, WM_COMMAND, IDC_ALWAYS_ON_TOP, 0); // the pin starts off
    }
    SendMessageW(GetDlgItem(window, IDC_AUTO_START), BM_SETCHECK, shown.autoStart ? BST_CHECKED : BST_UNCHECKED,
                 0);
    SendMessageW(GetDlgItem(window, IDC_RUN_AT_STARTUP), BM_SETCHECK, row.registered ? BST_UNCHECKED : BST_CHECKED,
                 0);
    auto* toggle =
        reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(GetDlgItem(window, IDC_DARK_MODE), GWLP_USERDATA));
    ASSERT_NE(toggle, nullptr);
    toggle->isOn = shown.dark;

    for (int id : row.missing) {
        DestroyWindow(GetDlgItem(window, id));
    }
    CloseMainWindow(window);
    ASSERT_FALSE(IsWindow(window));

    auto kept = [&](std::initializer_list<int> ids) {
        for (int id : ids) {
            if (std::find(row.missing.begin(), row.missing.end(), id) != row.missing.end()) {
                return true;
            }
        }
        return false;
    };
    SettingsValues expected = shown;
    expected.plainRequests = loaded.plainRequests;
    if (kept({IDC_PORT_EDIT})) {
        expected.port = loaded.port;
    }
    if (kept({IDC_WEB_ROOT_EDIT})) {
        expected.webRoot = loaded.webRoot;
    }
    if (kept({IDC_MODE_CLIPBOARD})) {
        expected.clipboard = loaded.clipboard;
    }
    if (kept({IDC_ALWAYS_ON_TOP})) {
        expected.onTop = loaded.onTop;
    }
    if (kept({IDC_AUTO_START})) {
        expected.autoStart = loaded.autoStart;
    }
    if (kept({IDC_DARK_MODE})) {
        expected.dark = loaded.dark;
    }
    EXPECT_EQ(ReadFile(settings), SettingsText(expected));
    EXPECT_EQ(FindRunAtStartupEntry() == RunAtStartupEntry::ThisCopy,
              kept({IDC_RUN_AT_STARTUP}) ? row.registered : !row.registered);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ClosingWindow, ::testing::Values(
    ClosingCase{"EveryControlIsSaved", true, true, {}},
    ClosingCase{"EveryControlIsSavedTheOtherWay", false, false, {}},
    ClosingCase{"NoPortBox", true, true, {IDC_PORT_EDIT, IDC_PORT_SPIN}},
    ClosingCase{"NoWebRootBox", true, true, {IDC_WEB_ROOT_EDIT}},
    ClosingCase{"NoModeButtons", true, true, {IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD}},
    ClosingCase{"NoPin", true, true, {IDC_ALWAYS_ON_TOP}},
    ClosingCase{"NoAutoStartBox", true, true, {IDC_AUTO_START}},
    ClosingCase{"NoRunAtStartupBox", true, true, {IDC_RUN_AT_STARTUP}},
    ClosingCase{"NoRunAtStartupBoxNothingRegistered", false, false, {IDC_RUN_AT_STARTUP}},
    ClosingCase{"NoSwitch", true, true, {IDC_DARK_MODE}},
    ClosingCase{"NoChildrenAtAll", true, true, kAllControls},
    ClosingCase{"NoChildrenAtAllOtherWay", false, false, kAllControls}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- run at startup follows the user's copy ----

// What the Run value holds when the window is made, what the user does with the box, and what the
// value holds after closing.
struct StartupCase {
    const char* name;
    std::function<std::optional<std::wstring>()> stored; // nullopt: no value
    bool ticked;                                         // how the box shows it
    std::optional<bool> userTicks;                       // nullopt: the user leaves the box alone
    std::function<std::optional<std::wstring>()> after;
};

void PrintTo(const StartupCase& row, std::ostream* out)
{
    *out << row.name;
}

std::optional<std::wstring> Nothing()
{
    return std::nullopt;
}
std::optional<std::wstring> ThisExe()
{
    return QuotedOwnPath();
}
std::optional<std::wstring> MovedCopy()
{
    return L"\"C:\\Users\\Ann\\Desktop\\Vantoro\\Vantoro.exe\"";
}
std::optional<std::wstring> OtherProgram()
{
    return L"\"C:\\Tools\\helper.exe\"";
}

// The value as text; nullopt when absent, "<type N>" when it is not one REG_SZ with its terminator.
std::optional<std::wstring> RunValueText()
{
    const StoredRunValue value = ReadRunValue();
    if (value.status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const size_t units = value.bytes.size() / sizeof(wchar_t);
    const auto* text = reinterpret_cast<const wchar_t*>(value.bytes.data());
    if (value.type != REG_SZ || units == 0 || text[units - 1] != L'\0') {
        return L"<type " + std::to_wstring(value.type) + L">";
    }
    return std::wstring(text, units - 1);
}

class RunAtStartupBox : public ::testing::TestWithParam<StartupCase> {
  protected:
    void SetUp() override { DeleteRunValue(); }
    void TearDown() override
    {
        CloseMainWindow(window);
        std::filesystem::remove(ExecutableFolder() / L"vantoro.toml");
        DeleteRunValue();
    }
    HWND window = nullptr;
};

TEST_P(RunAtStartupBox, ShowsTheUsersChoiceAndClosingPointsItAtThisCopy)
{
    const StartupCase& row = GetParam();
    if (const std::optional<std::wstring> stored = row.stored()) {
        ASSERT_TRUE(StoreRunValue(*stored));
    }

    window = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(window, nullptr);
    HWND box = GetDlgItem(window, IDC_RUN_AT_STARTUP);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), row.ticked ? BST_CHECKED : BST_UNCHECKED);
    // Nothing changes before the window closes.
    EXPECT_EQ(RunValueText(), row.stored());

    if (row.userTicks) {
        SendMessageW(box, BM_SETCHECK, *row.userTicks ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    CloseMainWindow(window);
    ASSERT_FALSE(IsWindow(window));
    EXPECT_EQ(RunValueText(), row.after());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, RunAtStartupBox, ::testing::Values(
    StartupCase{"NothingLeftAlone", Nothing, false, std::nullopt, Nothing},
    StartupCase{"NothingTicked", Nothing, false, true, ThisExe},
    StartupCase{"ThisCopyLeftAlone", ThisExe, true, std::nullopt, ThisExe},
    StartupCase{"ThisCopyUnticked", ThisExe, true, false, Nothing},
    // An upgrade unpacked into another folder, or a copy that was moved: startup stays on, for this copy.
    StartupCase{"MovedCopyLeftAlone", MovedCopy, true, std::nullopt, ThisExe},
    StartupCase{"MovedCopyUnticked", MovedCopy, true, false, Nothing},
    StartupCase{"ThisCopyWrittenOtherwiseLeftAlone", [] { return std::optional(QuotedOwnPath() + L" /hidden"); },
                true, std::nullopt, ThisExe},
    // The value has Vantoro's name but starts something else: not ticked, so closing removes it.
    StartupCase{"OtherProgramLeftAlone", OtherProgram, false, std::nullopt, Nothing},
    StartupCase{"OtherProgramTicked", OtherProgram, false, true, ThisExe}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
