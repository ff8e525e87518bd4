// The real main window, as the user sees it: screenshots in both themes with the server stopped and
// running, the QR code read back from the screen and followed to the page, theme switching by mouse.
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LogList.h"
#include "app/MainWindow.h"
#include "app/TextConvert.h"
#include "server/SimpleHttpServer.h"
#include "tests/ScreenTestSupport.h"
#include "ui/MainPaint.h"
#include "ui/ColorTheme.h"
#include "ui/GdiHelpers.h"
#include "ui/ToggleSwitch.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>

using namespace test_support;

namespace {

constexpr COLORREF kStartNormal = RGB(40, 191, 98);
constexpr COLORREF kStopNormal = RGB(245, 61, 60);
constexpr COLORREF kDisabledButton = RGB(123, 123, 123);
constexpr COLORREF kStatusRed = RGB(220, 10, 10);
constexpr COLORREF kStatusGreen = RGB(7, 207, 1);
constexpr COLORREF kTrackOff = RGB(180, 180, 180);
constexpr COLORREF kTrackOn = RGB(70, 160, 230);
constexpr COLORREF kPinGrey = RGB(143, 145, 152);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The network the window sees: one Wi-Fi adapter with a default gateway.
const NetworkSnapshot kHomeNetwork{
    {NetworkAdapter{L"Intel(R) Wi-Fi 6 AX201 160MHz", 71, true, true, {"192.168.1.20"}}}, {}};

class UiMainWindowLook : public ::testing::Test {
  protected:
    void TearDown() override
    {
        CloseMainWindow(window);
        std::error_code ignored;
        std::filesystem::remove(ExecutableFolder() / L"vantoro.toml", ignored);
    }

    // The program's window with its settings file holding only settingsText, moved fully on screen.
    void Open(const std::string& settingsText = {})
    {
        const auto settings = ExecutableFolder() / L"vantoro.toml";
        std::filesystem::remove(settings);
        if (!settingsText.empty()) {
            WriteFile(settings, settingsText);
        }
        webRoot.Write("vantoro.html", kPage);

        window = CreateMainWindow(GetModuleHandleW(nullptr));
        ASSERT_NE(window, nullptr);
        createdTheme = Theme().themeMode;
        createdVisible = IsWindowVisible(window) != FALSE;
        FinishStartup(window, SW_SHOWNORMAL);
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
        port = FindFreePort();
        SetDlgItemInt(window, IDC_PORT_EDIT, static_cast<UINT>(port), FALSE);
        SetDlgItemTextW(window, IDC_WEB_ROOT_EDIT, webRoot.Path().c_str());
        PumpPending();
    }

    // Closes the window as the user does and forgets its classes, so that Open can run again.
    void Close() { CloseMainWindow(window); }

    CAppColorTheme& Theme() { return *static_cast<CAppColorTheme*>(GetPropW(window, kThemeProperty)); }
    CSimpleHttpServer& Server() { return *static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty)); }
    ToggleSwitchState& Switch()
    {
        return *reinterpret_cast<ToggleSwitchState*>(
            GetWindowLongPtrW(GetDlgItem(window, IDC_DARK_MODE), GWLP_USERDATA));
    }

    void StartServer()
    {
        SendMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
        ASSERT_TRUE(
            PumpUntil([&] { return Server().GetState() == ServerState::Running && !g_connectionUrl.empty(); }));
    }

    // A left click with the real pointer at a client point of the main window.
    void ClickAt(int x, int y)
    {
        POINT point{x, y};
        ClientToScreen(window, &point);
        SetCursorPos(point.x, point.y);
        INPUT inputs[2] = {};
        inputs[0].type = INPUT_MOUSE;
        inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[1].type = INPUT_MOUSE;
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, inputs, sizeof(INPUT));
    }

    // Clicks the dark-mode switch and waits until the theme follows and the knob has arrived.
    void ClickSwitch()
    {
        const bool wasOn = Switch().isOn;
        ClickAt(740, 520);
        ASSERT_TRUE(PumpUntil([&] {
            return Switch().isOn != wasOn && Switch().position == Switch().target &&
                   Theme().themeMode == (wasOn ? ThemeLight : ThemeDark);
        }));
    }

    // The client area after every pending paint, kept as a picture in the build tree for people to
    // look at.
    Pixels Screenshot(const char* name)
    {
        SetCursorPos(1200, 1000); // no hover picture
        PumpUntil([&] {
            return GetWindowLongPtrW(GetDlgItem(window, IDM_START_SERVER), GWLP_USERDATA) == 0 &&
                   GetWindowLongPtrW(GetDlgItem(window, IDM_STOP_SERVER), GWLP_USERDATA) == 0;
        });
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpPending();
        Pixels pixels = CaptureClient(window);
        const auto folder = ExecutableFolder() / L"ui_screenshots";
        std::filesystem::create_directories(folder);
        WriteBmp(folder / (std::string(name) + ".bmp"), pixels);
        return pixels;
    }

    // Checks every painted element that does not depend on the server state.
    void ExpectLayout(const Pixels& pixels)
    {
        const CAppColorTheme& theme = Theme();
        for (const Probe& probe : kLayoutFills) {
            EXPECT_EQ(pixels.At(probe.x, probe.y), theme.ColorOf(probe.color)) << probe.what;
        }
        for (const Label& label : kLayoutLabels) {
            EXPECT_GT(pixels.Count(ToRect(label.box), theme.ColorOf(label.color)), 10) << label.what;
        }
        // Radio buttons and check boxes on the Options card colours, edits and the log list white.
        EXPECT_EQ(pixels.At(296 + 176, 160 + 12), theme.optionsCardBack) << "radio button background";
        EXPECT_EQ(pixels.At(296 + 196, 262 + 12), theme.optionsCardBack) << "check box background";
        EXPECT_EQ(pixels.At(236, 209), kWhite) << "web-root edit";
        EXPECT_EQ(pixels.At(700, 470), kWhite) << "log list";
        // The pin at the right end of the header, grey (not on top) on the header fill.
        EXPECT_EQ(pixels.At(750 + 8, 11 + 8), kPinGrey);
        EXPECT_EQ(pixels.At(750, 11), theme.headerBack);
        // The switch: its track colour by state, on the window's fill.
        EXPECT_EQ(pixels.At(720 + (Switch().isOn ? 5 : 33), 508 + 12), Switch().isOn ? kTrackOn : kTrackOff);
        EXPECT_EQ(pixels.At(720, 508), theme.windowBack);
        // The logo: something other than the header fill in its box, and the fill around it.
        EXPECT_GT(216 * 72 - pixels.Count(RECT{16, 6, 232, 78}, theme.headerBack), 2000);
        EXPECT_EQ(pixels.At(240, 40), theme.headerBack);
    }

    void ExpectStopped(const Pixels& pixels)
    {
        const CAppColorTheme& theme = Theme();
        EXPECT_GT(pixels.Count(RECT{106, 138, 220, 162}, kStatusRed), 40) << "\u25A0 Stopped";
        EXPECT_EQ(pixels.At(32 + 10, 238 + 22), kStartNormal) << "START enabled";
        EXPECT_EQ(pixels.At(142 + 10, 238 + 22), kDisabledButton) << "STOP disabled";
        EXPECT_EQ(pixels.At(32, 238), theme.serverCardBack) << "button corner shows the card";
        EXPECT_GT(pixels.Count(RECT{542, 137, 724, 294}, theme.qrCardText), 30) << "hint";
        EXPECT_EQ(pixels.Count(RECT{588, 134, 698, 244}, kBlack), 0) << "no code";
    }

    void ExpectRunning(const Pixels& pixels)
    {
        const CAppColorTheme& theme = Theme();
        EXPECT_GT(pixels.Count(RECT{106, 138, 220, 162}, kStatusGreen), 40) << "\u25CF Running";
        EXPECT_EQ(pixels.Count(RECT{106, 138, 220, 162}, kStatusRed), 0);
        EXPECT_EQ(pixels.At(32 + 10, 238 + 22), kDisabledButton) << "START disabled";
        EXPECT_EQ(pixels.At(142 + 10, 238 + 22), kStopNormal) << "STOP enabled";
        EXPECT_GT(pixels.Count(RECT{588, 134, 698, 244}, kBlack), 300) << "the code";
        EXPECT_EQ(pixels.At(640, 134), RGB(128, 128, 128)) << "plate outline";
        EXPECT_GT(pixels.Count(RECT{527, 250, 762, 290}, theme.qrCardText), 20) << "address";
    }

    static constexpr const char* kPage = "<!doctype html><title>Vantoro test page</title>";
    SimulatedNetwork network{kHomeNetwork};
    HWND window = nullptr;
    TempFolder webRoot;
    int port = 0;
    std::int32_t createdTheme = -1;
    bool createdVisible = true;
};

// Every child control at its place and size, with its window text.
class ChildControl : public UiMainWindowLook, public ::testing::WithParamInterface<ControlPlace> {};

TEST_P(ChildControl, SitsAtItsPlaceWithItsText)
{
    Open();
    HWND control = GetDlgItem(window, GetParam().id);
    ASSERT_NE(control, nullptr);
    RECT bounds{};
    GetWindowRect(control, &bounds);
    if (GetParam().id == IDC_PORT_EDIT) {
        // The up-down control takes the right end of the port box's place, inside the box's sunken
        // edge: together they fill the place but for that edge.
        RECT arrows{};
        GetWindowRect(GetDlgItem(window, IDC_PORT_SPIN), &arrows);
        UnionRect(&bounds, &bounds, &arrows);
        bounds.right += GetSystemMetrics(SM_CXEDGE);
    }
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&bounds), 2);
    const RECT expected = ToRect(GetParam().bounds);
    EXPECT_EQ(bounds.left, expected.left);
    EXPECT_EQ(bounds.top, expected.top);
    EXPECT_EQ(bounds.right, expected.right);
    EXPECT_EQ(bounds.bottom, expected.bottom);
    EXPECT_TRUE(IsWindowVisible(control));
    if (GetParam().text != nullptr) {
        wchar_t text[64] = {};
        GetWindowTextW(control, text, 64);
        EXPECT_STREQ(text, GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ChildControl, ::testing::ValuesIn(kControlPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The radio buttons' and check boxes' texts are not cut off in the font the window really has (under
// Wine, whatever stands in for Segoe UI), and the controls stay inside the Options card's outline.
TEST_F(UiMainWindowLook, OptionTextsFitTheirControlsInsideTheOptionsCard)
{
    Open();
    for (int id : kOptionControlIds) {
        HWND box = GetDlgItem(window, id);
        ASSERT_NE(box, nullptr);
        wchar_t label[64] = {};
        GetWindowTextW(box, label, 64);
        std::wstring shown = label;
        shown.erase(std::remove(shown.begin(), shown.end(), L'&'), shown.end());
        SIZE text{};
        {
            ScopedWindowDC dc(box);
            ScopedSelect font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
            GetTextExtentPoint32W(dc.get(), shown.c_str(), static_cast<int>(shown.size()), &text);
        }
        // The box or circle and the gap after it, as the button lays them out.
        const int needed = text.cx + GetSystemMetrics(SM_CXMENUCHECK) + 6;
        RECT client{};
        GetClientRect(box, &client);
        EXPECT_LE(needed, client.right) << "control " << id;
        RECT bounds{};
        GetWindowRect(box, &bounds);
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&bounds), 2);
        EXPECT_LE(bounds.right, kOptionsCardOutlineX) << "control " << id;
    }
}

// The version text ends inside the header band, however wide the font makes it.
TEST_F(UiMainWindowLook, VersionTextEndsInsideTheHeaderBand)
{
    Open();
    const std::wstring kept = g_versionText;
    for (const std::wstring& version : {std::wstring(L"ver 0.4.3.0"), std::wstring(L"ver 10.20.30.40")}) {
        g_versionText = version;
        const Pixels pixels = Render(780, 540, [&](HDC dc) {
            RenderMainWindow(window, dc, RECT{0, 0, 780, 540}, Theme());
        });
        const RECT ink = pixels.Bounds(RECT{240, 30, 780, 80}, Theme().plainText);
        EXPECT_GT(ink.right - ink.left, 40) << "the text is drawn";
        EXPECT_LE(ink.right, 771) << "clear of the band's right end at 777";
        EXPECT_EQ(pixels.At(777, 60), Theme().headerBorder) << "the outline is not painted over";
    }
    g_versionText = kept;
}

TEST_F(UiMainWindowLook, LightAndStopped)
{
    Open();
    const Pixels pixels = Screenshot("light_stopped");
    EXPECT_EQ(Theme().themeMode, ThemeLight);
    ExpectLayout(pixels);
    ExpectStopped(pixels);
    // The first log line in its grey, 8 pixels in from the list's left edge.
    EXPECT_GT(pixels.Count(RECT{34, 353, 400, 375}, RGB(80, 80, 80)), 20) << "Vantoro started.";
}

TEST_F(UiMainWindowLook, RunningShowsTheCodeThatLeadsToThePage)
{
    Open();
    StartServer();
    const Pixels pixels = Screenshot("light_running");
    ExpectLayout(pixels);
    ExpectRunning(pixels);
    EXPECT_GT(pixels.Count(RECT{34, 353, 740, 420}, RGB(10, 70, 240)), 20) << "status lines in blue";

    // Read from what the display shows, as a phone would.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The display may show the new picture a moment after the window has painted it.
    std::optional<std::string> url;
    PumpUntil([&] {
        url = DecodeQrOnScreen(RECT{origin.x + 526, origin.y + 96, origin.x + 764, origin.y + 296});
        return url.has_value();
    });
    ASSERT_TRUE(url.has_value()) << "no QR code on the screen";
    EXPECT_EQ(*url, "http://192.168.1.20:" + std::to_string(port) + "/?token=" + Server().GetToken() +
                        "#k=" + Server().GetKeyText());

    // The LAN address is not for tests to reach: the same path and query go to the loopback address.
    const std::string target = url->substr(url->find('/', std::string("http://").size()));
    auto reply = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        return client.Get(target.c_str());
    });
    ASSERT_TRUE(PumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const httplib::Result result = reply.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, kPage);
}

// A PC without an address a phone could reach: the card says so in words, and shows no code.
struct NoAddressCase {
    const char* name;
    NetworkSnapshot network;
    friend std::ostream& operator<<(std::ostream& out, const NoAddressCase& row) { return out << row.name; }
};

class QrCardWithoutAddress : public UiMainWindowLook, public ::testing::WithParamInterface<NoAddressCase> {};

TEST_P(QrCardWithoutAddress, SaysNoNetworkAddressInsteadOfACode)
{
    network.Set(GetParam().network);
    Open();
    SendMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
    ASSERT_TRUE(PumpUntil([&] {
        return Server().GetState() == ServerState::Running && LastLogText(window) == L"HTTP Server Running";
    }));
    const Pixels pixels = Screenshot((std::string("no_address_") + GetParam().name).c_str());
    EXPECT_TRUE(g_connectionUrl.empty());
    EXPECT_EQ(pixels.Count(RECT{527, 96, 764, 296}, kBlack), 0) << "no code";
    EXPECT_NE(pixels.At(640, 134), RGB(128, 128, 128)) << "no plate";
    EXPECT_FALSE(DecodeQr(pixels).has_value());

    // The words, drawn as the hint is: the same text drawn into a bare card.
    const CAppColorTheme& theme = Theme();
    const Pixels words = Render(780, 300, [&](HDC dc) {
        HBRUSH back = CreateSolidBrush(theme.qrCardBack);
        RECT all{0, 0, 780, 300};
        FillRect(dc, &all, back);
        DeleteObject(back);
        HGDIOBJ font = SelectObject(dc, g_fontText);
        SetTextColor(dc, theme.qrCardText);
        SetBkColor(dc, theme.qrCardBack);
        RECT box{542, 137, 724, 294};
        DrawTextW(dc, L"No network address", -1, &box, DT_WORDBREAK | DT_END_ELLIPSIS);
        SelectObject(dc, font);
    });
    int different = 0;
    for (int y = 137; y < 294; ++y) {
        for (int x = 542; x < 724; ++x) {
            different += pixels.At(x, y) != words.At(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(different, 0);
    EXPECT_GT(words.Count(RECT{542, 137, 724, 294}, theme.qrCardText), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QrCardWithoutAddress,
    ::testing::Values(
        NoAddressCase{"NoAdapters", {}},
        NoAddressCase{
            "OnlyLoopback",
            {{NetworkAdapter{L"Software Loopback Interface 1", 24, true, false, {"127.0.0.1"}}}, {"127.0.0.1"}}},
        NoAddressCase{
            "LinkLocalOnly",
            {{NetworkAdapter{L"Realtek PCIe GbE Family Controller", 6, true, false, {"169.254.7.1"}}}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiMainWindowLook, DarkByTheSwitchStoppedAndRunning)
{
    Open();
    const Pixels light = Screenshot("before_dark");
    ClickSwitch();
    const Pixels dark = Screenshot("dark_stopped");
    EXPECT_EQ(Theme().themeMode, ThemeDark);
    EXPECT_EQ(Theme().windowBack, RGB(103, 106, 112));
    ExpectLayout(dark);
    ExpectStopped(dark);
    // The dark logo replaces the light one.
    int changed = 0;
    for (int y = 6; y < 78; ++y) {
        for (int x = 16; x < 232; ++x) {
            changed += light.At(x, y) != dark.At(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 216 * 72 / 2);

    StartServer();
    const Pixels running = Screenshot("dark_running");
    ExpectLayout(running);
    ExpectRunning(running);
    EXPECT_EQ(DecodeQr(running), g_connectionUrl) << "the code stays black on white";

    ClickSwitch();
    const Pixels back = Screenshot("light_running_again");
    EXPECT_EQ(Theme().themeMode, ThemeLight);
    ExpectLayout(back);
    ExpectRunning(back);
}

TEST_F(UiMainWindowLook, SwitchingThemesManyTimesKeepsTheGdiObjectCount)
{
    Open();
    ClickSwitch();
    ClickSwitch();
    Screenshot("warm_up");
    const int before = CountGdiObjects();
    for (int i = 0; i < 12; ++i) {
        ClickSwitch();
        Screenshot("switching");
    }
    EXPECT_EQ(Theme().themeMode, ThemeLight);
    EXPECT_EQ(CountGdiObjects(), before);
}

TEST_F(UiMainWindowLook, AWholeSessionLeavesNoGdiObjectBehind)
{
    // The first window of a process brings classes, stock objects and caches into being.
    Open();
    Screenshot("session_warm_up");
    Close();
    const int before = CountGdiObjects();

    Open();
    StartServer();
    ClickSwitch();
    Screenshot("session");
    Close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(CountGdiObjects(), before) << "theme, fonts, logos and image lists are all released";
}

TEST_F(UiMainWindowLook, DarkSettingIsDarkBeforeTheWindowIsFirstShown)
{
    Open("[appearance]\ntheme = \"dark\"\n");
    EXPECT_FALSE(createdVisible);
    EXPECT_EQ(createdTheme, ThemeDark);
    EXPECT_TRUE(Switch().isOn);
    EXPECT_EQ(Switch().position, 1.0f);
    const Pixels pixels = Screenshot("dark_from_settings");
    ExpectLayout(pixels);
    ExpectStopped(pixels);
}

// The log list redraws single items when its focus or caret moves; the lines must look as before.
struct LogFocusCase {
    const char* name;
    std::vector<WPARAM> keys; // pressed in the list after it got the focus
    bool focusLeaves;         // the focus moves on to the port box at the end
    friend std::ostream& operator<<(std::ostream& out, const LogFocusCase& row) { return out << row.name; }
};

class LogListFocus : public UiMainWindowLook, public ::testing::WithParamInterface<LogFocusCase> {};

TEST_P(LogListFocus, LeavesTheTextPixelsAsTheyWere)
{
    Open();
    for (LogKind kind : {LogStatus, LogInput, LogError}) {
        AppendLogLine(window, kind, L"HTTP Server Running & typing Wärme");
    }
    const RECT lines{34, 353, 746, 353 + 4 * 22};
    const Pixels before = Screenshot("log_before_focus");
    ASSERT_GT(before.Count(lines, RGB(10, 70, 240)), 20) << "a blue status line";

    HWND list = GetDlgItem(window, IDC_LOG_LIST);
    SetFocus(list);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == list; }));
    for (WPARAM key : GetParam().keys) {
        SendMessageW(list, WM_KEYDOWN, key, 0);
        UpdateWindow(list);
    }
    if (GetParam().focusLeaves) {
        SetFocus(GetDlgItem(window, IDC_PORT_EDIT));
    }
    PumpPending();
    UpdateWindow(list);
    const Pixels after = CaptureClient(window);
    int changed = 0;
    for (int y = lines.top; y < lines.bottom; ++y) {
        for (int x = lines.left; x < lines.right; ++x) {
            changed += before.At(x, y) != after.At(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, LogListFocus,
                         ::testing::Values(LogFocusCase{"FocusArrives", {}, false},
                                           LogFocusCase{"CaretMovesDown", {VK_DOWN, VK_DOWN}, false},
                                           LogFocusCase{"CaretMovesDownAndUp", {VK_DOWN, VK_DOWN, VK_UP}, false},
                                           LogFocusCase{"FocusComesAndGoes", {VK_DOWN}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiMainWindowLook, StartLightsUpUnderThePointer)
{
    Open();
    POINT point{32 + 49, 238 + 22};
    ClientToScreen(window, &point);
    SetCursorPos(point.x, point.y);
    HWND start = GetDlgItem(window, IDM_START_SERVER);
    ASSERT_TRUE(PumpUntil([&] { return GetWindowLongPtrW(start, GWLP_USERDATA) == 1; }));
    UpdateWindow(start);
    EXPECT_EQ(CaptureClient(window).At(32 + 10, 238 + 22), RGB(18, 206, 91));
}

} // namespace
