// The main window built by the real code: commands, status presentation, log list, tray tooltip and
// the typing of texts and keys that arrive over HTTP into a focused EDIT control.
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LogList.h"
#include "app/MainWindow.h"
#include "app/ServerStatus.h"
#include "app/TrayIcon.h"
#include "server/SimpleHttpServer.h"
#include "settings/VantoroConfig.h"
#include "tests/TestSupport.h"

#include "VantoroVersion.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <future>
#include <regex>

using namespace test_support;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        webRoot.Write("vantoro.html", "<!doctype html><title>page</title>");
        // The window reads and writes the settings file next to the test exe.
        std::filesystem::remove(ExecutableFolder() / L"vantoro.toml");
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
        EXPECT_TRUE(PumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reply.get();
    }

    int PostText(const std::string& text)
    {
        auto result = PostForm("/input", {{"token", server->GetToken()}, {"text", text}});
        return result ? result->status : -1;
    }

    int PostKey(int code)
    {
        auto result = PostForm("/key", {{"token", server->GetToken()}, {"vk", std::to_string(code)}});
        return result ? result->status : -1;
    }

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

    const std::string address = GetLanIPv4Address();
    const std::string expectedUrl =
        "http://" + address + ":" + std::to_string(port) + "/?token=" + server->GetToken();
    EXPECT_EQ(g_connectionUrl, expectedUrl);
    EXPECT_TRUE(std::regex_match(g_connectionUrl, std::regex(R"(http://[0-9.]*:\d+/\?token=[0-9a-f]{32})")));
    const std::wstring wideAddress = std::wstring(address.begin(), address.end()) + L":" + std::to_wstring(port);
    EXPECT_EQ(g_serverAddress, wideAddress);
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(std::wstring(tray->nid.szTip), L"Vantoro\nRunning\n" + wideAddress);

    // Starting and Running may both be handled after the change: the log then shows Running twice.
    auto entries = LogEntries(window);
    ASSERT_GE(entries.size(), 3u);
    const std::wstring starting = L"Starting HTTP Server ... (PORT " + std::to_wstring(port) + L")";
    EXPECT_TRUE(entries[1].text == starting || entries[1].text == L"HTTP Server Running") << entries[1].text;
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
        EXPECT_EQ(entry.text.find(L"already in use"), std::wstring::npos) << "the error text is only shown in the balloon";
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
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\nb\t!"; // Grüße 😀 LF b TAB !
    ASSERT_EQ(PostText(text), 200);
    const std::wstring expected = L"Gr\u00FC\u00DFe \U0001F600\r\nb\t!"; // an EDIT stores LF as CRLF
    EXPECT_TRUE(PumpUntil([&] { return target.Text() == expected; })) << "got: " << Narrow(target.Text());

    const auto entries = LogEntries(window);
    ASSERT_GE(entries.size(), 2u);
    const LogEntry& request = entries[entries.size() - 2];
    const LogEntry& typed = entries.back();
    EXPECT_EQ(request.kind, LogInfo);
    EXPECT_EQ(request.text, L"[127.0.0.1] POST /input text=Gr\u00FC\u00DFe \U0001F600\nb\t!");
    EXPECT_EQ(typed.kind, LogInput);
    EXPECT_EQ(typed.text, L"Send : Gr\u00FC\u00DFe \U0001F600\nb\t! (SendInput)");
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
    EXPECT_EQ(LastLogText(window), L"Send : pasted \U0001F389 text\nline two (Clipboard)");
}

TEST_F(MainWindowTest, EmptyTextInClipboardModeLeavesTheClipboardAlone)
{
    CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_MODE_CLIPBOARD);
    SetClipboardTextForTest(L"what the user copied");
    StartAndWaitRunning();
    ASSERT_EQ(PostText(""), 200);
    EXPECT_TRUE(PumpUntil([&] { return LastLogText(window) == L"Send :  (Clipboard)"; }));
    EXPECT_EQ(ClipboardText(), L"what the user copied");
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
    EXPECT_EQ(LastLogText(window), L"Send : two (Clipboard)");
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
    EXPECT_EQ(LastLogText(window), L"[127.0.0.1] POST /key vk=35");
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
              "port = 65535\nweb_root = 'C:\\www'\n\n[window]\nalways_on_top = false\nstart_minimized = false");
}

TEST_F(MainWindowTest, TrayIconIsAddedWithVersionFourAndRemovedAtShutdown)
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

    RemoveTrayIcon(*tray);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &probe)); // and no longer does
    EXPECT_FALSE(ShowBalloon(*tray, L"title", L"text", NIIF_NONE));
}

TEST_F(MainWindowTest, LongTooltipsAreCutTo127Characters)
{
    auto* tray = static_cast<CTrayIcon*>(GetPropW(window, kTrayProperty));
    ASSERT_NE(tray, nullptr);
    SetTip(*tray, std::wstring(300, L'x'));
    EXPECT_EQ(std::wstring(tray->nid.szTip), std::wstring(127, L'x'));
    EXPECT_EQ(tray->nid.uFlags, static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
}

TEST(LanAddress, LoopbackAndLinkLocalAreNeverChosen)
{
    struct Row {
        const char* address;
        bool reachable;
    };
    for (const Row& row : {Row{"127.0.0.1", false}, Row{"127.1.2.3", false}, Row{"169.254.10.20", false},
                           Row{"192.168.1.20", true}, Row{"10.0.0.5", true}, Row{"169.253.1.1", true},
                           Row{"128.0.0.1", true}}) {
        in_addr address{};
        ASSERT_EQ(inet_pton(AF_INET, row.address, &address), 1);
        EXPECT_EQ(IsReachableFromLan(address), row.reachable) << row.address;
    }
    const std::string chosen = GetLanIPv4Address();
    if (!chosen.empty()) {
        in_addr address{};
        ASSERT_EQ(inet_pton(AF_INET, chosen.c_str(), &address), 1);
        EXPECT_TRUE(IsReachableFromLan(address));
    }
}

} // namespace
