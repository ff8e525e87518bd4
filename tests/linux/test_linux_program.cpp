// The Linux program as a user meets it, run as a whole process from a folder of its own on the build
// folder's display: START, the QR code on the screen decoding to a URL that answers, a phone's requests
// typing text (emoji included) and keys into a focused Qt text field of this test, moving and clicking
// the pointer, Stop typing from the window's menu, and the settings file and the autostart entry
// surviving a restart. The test drives the window with real pointer input (xdotool) and speaks HTTP to
// it over loopback.
#include "tests/linux/test_linux_input_support.h"
#include "tests/linux/test_linux_wayland_support.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace test_support;

namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const bool kChildMode = RunChildModeIfAsked({{kWaylandFieldMode, RunWaylandTextField}});

// Where the build put the ready folder (binary and webroot).
const fs::path kDistFolder = VANTORO_DIST_DIR;

// Positions in the window's client area (the Win32 layout): the START and STOP buttons, the "Run
// Vantoro at startup" box, the "Clipboard (Paste)" radio button and a spot of the header with no
// control (for the window's own menu).
constexpr int kStartX = 32 + 49, kStartY = 238 + 22;
constexpr int kRunAtStartupX = 287 + 8, kRunAtStartupY = 262 + 12;
constexpr int kClipboardModeX = 296 + 8, kClipboardModeY = 184 + 12;
constexpr int kHeaderX = 400, kHeaderY = 40;

int FreeLoopbackPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(socket);
    return port;
}

std::string RunCommandOutput(const std::vector<std::string>& command)
{
    return RunProcess(command).output;
}

// One copy of the program in a folder of its own (so its vantoro.toml is the test's), with a runtime
// folder (its single-instance lock) and a configuration folder (its autostart entry) of its own too.
class ProgramFolder {
  public:
    ProgramFolder()
    {
        fs::copy(kDistFolder, folder.Path() / "Vantoro", fs::copy_options::recursive);
        fs::create_directories(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(Config());
    }
    [[nodiscard]] fs::path Program() const { return folder.Path() / "Vantoro" / "vantoro"; }
    [[nodiscard]] fs::path Settings() const { return folder.Path() / "Vantoro" / "vantoro.toml"; }
    [[nodiscard]] fs::path Runtime() const { return folder.Path() / "run"; }
    [[nodiscard]] fs::path Config() const { return folder.Path() / "config"; }
    [[nodiscard]] fs::path AutostartEntry() const { return Config() / "autostart" / "vantoro.desktop"; }
    [[nodiscard]] fs::path Data() const { return folder.Path() / "data"; }
    [[nodiscard]] fs::path MenuEntry() const { return Data() / "applications" / "vantoro.desktop"; }

    // Starts the program and waits until its window is on the screen; the window's X id, or 0.
    unsigned long Launch(const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> command{"env", "XDG_RUNTIME_DIR=" + Runtime().string(),
                                         "XDG_CONFIG_HOME=" + Config().string(),
                                         "XDG_DATA_HOME=" + Data().string()};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(Program().string());
        command.push_back("--ignored-argument");
        process = std::make_unique<BackgroundProcess>(command);
        unsigned long window = 0;
        (void)WaitUntil([&] {
            std::istringstream found(
                RunCommandOutput({"xdotool", "search", "--onlyvisible", "--name", "^Vantoro$"}));
            found >> window;
            return window != 0;
        });
        return window;
    }
    // Ends the program as the session's end does (SIGTERM): it saves its settings and stops.
    void End() { process.reset(); }

  private:
    TemporaryFolder folder;
    std::unique_ptr<BackgroundProcess> process;
};

class LinuxProgram : public ::testing::Test {
  protected:
    void SetUp() override
    {
        port = FreeLoopbackPort();
        ASSERT_NE(port, 0);
        // The test speaks to the routes in plain requests, as a script does with the setting on.
        WriteFile(program.Settings(), "[server]\nport = " + std::to_string(port) + "\nplain_requests = true\n");
        field.setWindowTitle("phone's target");
        field.setGeometry(20, 20, 420, 300);
        ASSERT_TRUE(ShowFocused(field));
        window = program.Launch();
        ASSERT_NE(window, 0UL) << "the window appears";
        const auto [left, top] = probe.WindowOrigin(window);
        windowLeft = left;
        windowTop = top;
    }

    void ClickInWindow(int x, int y, int button = 1)
    {
        (void)RunCommandOutput({"xdotool", "mousemove", std::to_string(windowLeft + x),
                                std::to_string(windowTop + y), "click", std::to_string(button)});
    }

    // Right-clicks the window's header and waits for its menu to open.
    bool OpenWindowMenu()
    {
        const auto programWindows = [] {
            const std::string found =
                RunCommandOutput({"xdotool", "search", "--onlyvisible", "--class", "vantoro"});
            return std::count(found.begin(), found.end(), '\n');
        };
        const auto before = programWindows();
        ClickInWindow(kHeaderX, kHeaderY, 3);
        return WaitUntil([&] { return programWindows() > before; });
    }

    // The URL of the QR code on the screen, once there is one; the screen is kept for people to look at.
    std::optional<std::string> QrUrl()
    {
        const fs::path picture = OwnExecutable().parent_path() / "ui_screenshots" / "linux_program.png";
        fs::create_directories(picture.parent_path());
        std::optional<std::string> url;
        (void)WaitUntil([&] {
            (void)RunCommandOutput({"import", "-window", "root", picture.string()});
            std::string text = RunCommandOutput({"zbarimg", "--raw", "-q", picture.string()});
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (!text.empty()) {
                url = text;
            }
            return url.has_value();
        });
        return url;
    }

    // START, and the token of the URL the QR code shows.
    std::string StartAndReadToken()
    {
        ClickInWindow(kStartX, kStartY);
        const std::optional<std::string> url = QrUrl();
        if (!url) {
            ADD_FAILURE() << "no QR code on the screen";
            return {};
        }
        std::smatch parts;
        if (!std::regex_match(*url, parts, std::regex(R"(http://([0-9.]+):(\d+)/\?token=([0-9a-f]{32}))"))) {
            ADD_FAILURE() << "not a connection URL: " << *url;
            return {};
        }
        EXPECT_EQ(parts[2].str(), std::to_string(port));
        return parts[3].str();
    }

    // The pixels of an area of the window (client coordinates) that have the red of error texts: the
    // notice about typing in this session in the bottom band, error lines in the log.
    int RedPixels(int left, int top, int right, int bottom)
    {
        const fs::path picture = OwnExecutable().parent_path() / "ui_screenshots" / "linux_program_band.png";
        fs::create_directories(picture.parent_path());
        (void)RunCommandOutput({"import", "-window", "root", picture.string()});
        const QImage screen(QString::fromStdString(picture.string()));
        int red = 0;
        for (int y = windowTop + top; y < windowTop + bottom && y < screen.height(); ++y) {
            for (int x = windowLeft + left; x < windowLeft + right && x < screen.width(); ++x) {
                const QColor pixel = screen.pixelColor(x, y);
                red += pixel.red() > 160 && pixel.green() < 100 && pixel.blue() < 100 ? 1 : 0;
            }
        }
        return red;
    }

    int Post(const std::string& path, httplib::Params parameters)
    {
        parameters.emplace("token", token);
        httplib::Client client("127.0.0.1", port);
        const auto answer = client.Post(path.c_str(), parameters);
        return answer ? answer->status : -1;
    }

    // Pumps until the field shows expected, or until it has not changed for a while.
    QString FieldText(const QString& expected)
    {
        return PumpUntilSettled<QString>([this] { return field.toPlainText(); }, expected, [] { return true; });
    }

    QApplication& application = Application(); // before any widget
    QPlainTextEdit field;
    XProbe probe;
    ProgramFolder program;
    int port = 0;
    unsigned long window = 0;
    int windowLeft = 0;
    int windowTop = 0;
    std::string token;
};

TEST_F(LinuxProgram, StartShowsAQrCodeOfAUrlThatServesThePage)
{
    ClickInWindow(kStartX, kStartY);
    const std::optional<std::string> url = QrUrl();
    ASSERT_TRUE(url.has_value());
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*url, parts, std::regex(R"(http://([0-9.]+):(\d+)(/\?token=[0-9a-f]{32}))")))
        << *url;
    EXPECT_NE(parts[1].str().rfind("127.", 0), 0U) << "an address a phone can reach, not loopback";
    EXPECT_EQ(parts[2].str(), std::to_string(port));

    // The very URL answers with the page, at the address it names.
    httplib::Client client(parts[1].str(), port);
    const auto page = client.Get(parts[3].str().c_str());
    ASSERT_TRUE(page) << "no answer from " << *url;
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    // Without the token, nothing.
    const auto refused = client.Get("/");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->status, 200);
}

TEST_F(LinuxProgram, TypesTextWithEmojiAndKeysIntoTheFocusedField)
{
    token = StartAndReadToken();
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(ShowFocused(field));

    EXPECT_EQ(Post("/input", {{"text", "Grüße 👋 ŋ"}}), 200);
    EXPECT_EQ(Post("/key", {{"vk", "13"}}), 200);
    EXPECT_EQ(Post("/input", {{"text", "line two"}}), 200);
    EXPECT_EQ(Post("/key", {{"vk", "37"}, {"repeat", "3"}}), 200); // Left, three times
    EXPECT_EQ(Post("/input", {{"text", "-"}}), 200);
    EXPECT_EQ(FieldText(QStringLiteral("Grüße 👋 ŋ\nline -two")), QStringLiteral("Grüße 👋 ŋ\nline -two"));
    EXPECT_EQ(probe.ModifierKeysDown(), std::vector<std::string>{});
}

TEST_F(LinuxProgram, MovesAndClicksThePointer)
{
    token = StartAndReadToken();
    ASSERT_FALSE(token.empty());
    QPushButton button("click me");
    button.setGeometry(40, 400, 200, 80);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(ShowFocused(button));

    probe.WarpPointer(300, 300);
    EXPECT_EQ(Post("/pointer", {{"ev", "move:40,-25"}}), 200);
    ASSERT_TRUE(PumpUntil([&] { return probe.QueryPointer().x == 340 && probe.QueryPointer().y == 275; }))
        << probe.QueryPointer().x << "," << probe.QueryPointer().y;

    const auto [left, top] = probe.WindowOrigin(button.winId());
    const XProbe::Pointer at = probe.QueryPointer();
    const int dx = left + 100 - at.x;
    const int dy = top + 40 - at.y;
    EXPECT_EQ(Post("/pointer",
                   {{"ev", "move:" + std::to_string(dx) + "," + std::to_string(dy)}, {"ev", "button:left,click"}}),
              200);
    ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }));
    EXPECT_EQ(probe.QueryPointer().buttons, 0U);
}

TEST_F(LinuxProgram, StopTypingFromTheWindowsMenuDropsTheRestAtOnce)
{
    token = StartAndReadToken();
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(ShowFocused(field));
    // Letters that are no access key of the menu that opens meanwhile.
    const std::string text(3000, 'x');
    EXPECT_EQ(Post("/input", {{"text", text}}), 200);
    ASSERT_TRUE(PumpUntil([&] { return field.toPlainText().size() >= 100; }));

    ASSERT_TRUE(OpenWindowMenu()) << "the window's menu opens";
    (void)RunCommandOutput({"xdotool", "key", "y"});
    // Typing ends well before the text's 15 s, and stays ended.
    const QString stopped = FieldText(QString(3000, 'x'));
    EXPECT_LT(stopped.size(), 3000);

    // What comes next is typed, right after what was typed before the stop.
    ASSERT_TRUE(ShowFocused(field));
    field.moveCursor(QTextCursor::End);
    EXPECT_EQ(Post("/input", {{"text", "after"}}), 200);
    const QString after = FieldText(field.toPlainText() + "after");
    EXPECT_TRUE(after.endsWith("xafter")) << after.right(20).toStdString();
}

TEST_F(LinuxProgram, AWaylandSessionIsToldInTheWindowAndTheLog)
{
    const auto band = [this] { return RedPixels(12, 504, 632, 536); };
    const auto log = [this] { return RedPixels(33, 352, 747, 478); };
    // An X11 session has nothing to tell.
    EXPECT_EQ(band(), 0);
    EXPECT_EQ(log(), 0);
    program.End();
    window = program.Launch({"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"});
    ASSERT_NE(window, 0UL);
    EXPECT_TRUE(WaitUntil([&] { return band() > 100; })) << "the notice in the bottom band";
    EXPECT_TRUE(WaitUntil([&] { return log() > 100; })) << "the notice as an error line of the log";
}

// Settings that cannot be saved are reported at the start, as an error line of the log, not lost
// silently at the end. (The tests run as root, whom a folder's mode does not stop: a read-only
// settings file stands for a read-only folder.)
TEST_F(LinuxProgram, SettingsThatCannotBeSavedAreReportedInTheLogAtTheStart)
{
    const auto log = [this] { return RedPixels(33, 352, 747, 478); };
    EXPECT_EQ(log(), 0) << "a writable folder has nothing to tell";
    program.End();
    const std::string before = ReadFile(program.Settings());
    fs::permissions(program.Settings(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    window = program.Launch();
    ASSERT_NE(window, 0UL);
    const auto [left, top] = probe.WindowOrigin(window);
    windowLeft = left;
    windowTop = top;
    EXPECT_TRUE(WaitUntil([&] { return log() > 100; })) << "the error line in the log";
    EXPECT_EQ(RedPixels(12, 504, 632, 536), 0) << "the bottom band is for the session's notice";
    ClickInWindow(kClipboardModeX, kClipboardModeY);
    program.End();
    EXPECT_EQ(ReadFile(program.Settings()), before);
}

// The window's menu adds the program to the application menu, with its icon; the entry names this copy,
// and a copy started from elsewhere takes it over when it closes.
TEST_F(LinuxProgram, TheWindowsMenuAddsTheProgramToTheApplicationMenuAndTheEntryFollowsTheCopy)
{
    ASSERT_TRUE(OpenWindowMenu()) << "the window's menu opens";
    (void)RunCommandOutput({"xdotool", "key", "m"});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(program.MenuEntry()); }));
    const std::string entry = ReadFile(program.MenuEntry());
    EXPECT_NE(entry.find("Exec=\"" + program.Program().string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Icon=vantoro\n"), std::string::npos) << entry;
    for (const char* size : {"16x16", "32x32", "64x64", "128x128"}) {
        const fs::path icon = program.Data() / "icons/hicolor" / size / "apps/vantoro.png";
        ASSERT_TRUE(fs::exists(icon)) << icon;
        EXPECT_TRUE(ReadFile(icon) ==
                    ReadFile(fs::path(VANTORO_SOURCE_DIR "/resources/linux/hicolor") / size / "apps/vantoro.png"))
            << icon;
    }
    program.End();

    // Another copy, elsewhere, with the same user's data folder: closing points the entry at it.
    ProgramFolder moved;
    ASSERT_NE(moved.Launch({"XDG_DATA_HOME=" + program.Data().string()}), 0UL);
    moved.End();
    EXPECT_NE(ReadFile(program.MenuEntry()).find("Exec=\"" + moved.Program().string() + "\"\n"), std::string::npos)
        << ReadFile(program.MenuEntry());
}

// On sway (headless, beside the X display): the window stays an X11 window, the phone's text reaches a
// native Wayland window through the virtual keyboard, and the bottom band says so, not in red.
TEST_F(LinuxProgram, OnSwayAPhoneTypesIntoANativeWaylandWindow)
{
    program.End();
    const SwaySession sway;
    ASSERT_TRUE(sway.Started()) << "sway did not start on its headless backend";
    window = program.Launch({"WAYLAND_DISPLAY=" + sway.Socket(), "XDG_SESSION_TYPE=wayland"});
    ASSERT_NE(window, 0UL) << "the window appears on the X display";
    const auto [left, top] = probe.WindowOrigin(window);
    windowLeft = left;
    windowTop = top;
    ASSERT_TRUE(sway.WaitForKeyboard()) << "the program's virtual keyboard";
    WaylandTextField wayland(sway.Socket());
    ASSERT_TRUE(wayland.WaitFocused());
    token = StartAndReadToken();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(Post("/input", {{"text", "Wayland ✓ 日本\n"}}), 200);
    EXPECT_EQ(wayland.WaitText("Wayland ✓ 日本\n"), "Wayland ✓ 日本\n");
    EXPECT_EQ(Post("/key", {{"vk", "8"}}), 200); // Backspace
    EXPECT_EQ(wayland.WaitText("Wayland ✓ 日本"), "Wayland ✓ 日本");
    EXPECT_EQ(RedPixels(12, 504, 632, 536), 0) << "the band tells the way that types, not a problem";
    EXPECT_EQ(field.toPlainText(), QString()) << "the X11 field of the test got nothing";
}

TEST_F(LinuxProgram, SettingsAndTheAutostartEntrySurviveARestart)
{
    ClickInWindow(kClipboardModeX, kClipboardModeY);
    ClickInWindow(kRunAtStartupX, kRunAtStartupY);
    program.End();
    const std::string saved = ReadFile(program.Settings());
    EXPECT_NE(saved.find("clipboard"), std::string::npos) << saved;
    EXPECT_NE(saved.find("port = " + std::to_string(port)), std::string::npos) << saved;
    EXPECT_NE(saved.find("plain_requests = true"), std::string::npos) << saved;
    ASSERT_TRUE(fs::exists(program.AutostartEntry()));
    EXPECT_NE(ReadFile(program.AutostartEntry()).find(program.Program().string()), std::string::npos);

    // The second run pastes (the mode came back) and shows the box ticked (closing keeps the entry).
    window = program.Launch();
    ASSERT_NE(window, 0UL);
    token = StartAndReadToken();
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(ShowFocused(field));
    EXPECT_EQ(Post("/input", {{"text", "pasted ✓"}}), 200);
    EXPECT_EQ(FieldText(QStringLiteral("pasted ✓")), QStringLiteral("pasted ✓"));
    EXPECT_EQ(RunCommandOutput({"xclip", "-o", "-selection", "clipboard"}), "pasted ✓");
    program.End();
    EXPECT_TRUE(fs::exists(program.AutostartEntry()));
    EXPECT_NE(ReadFile(program.Settings()).find("clipboard"), std::string::npos);
}

// Where no window can open, the program says why in one line on stderr and ends with 1, never by
// Qt's abort: a display of neither kind, an X11 display that does not answer, and a Wayland session
// without X11 and without Qt's Wayland plugin, or with the plugin but no compositor that answers (the
// one of the two that this machine's packages allow).
struct NoWindowCase {
    const char* name;
    std::vector<std::string> environment;
    const char* says;
};

void PrintTo(const NoWindowCase& row, std::ostream* out)
{
    *out << row.name;
}

class NoWindow : public ::testing::TestWithParam<NoWindowCase> {};

bool HasQtWaylandPlugin()
{
    return fs::exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so");
}

TEST_P(NoWindow, SaysWhyInOneLineAndEndsWithOne)
{
    if (std::string(GetParam().name) == "WaylandWithoutX11OrPlugin" && HasQtWaylandPlugin()) {
        GTEST_SKIP() << "this machine has Qt's Wayland plugin (qt6-wayland)";
    }
    if (std::string(GetParam().name) == "WaylandDisplayThatDoesNotAnswer" && !HasQtWaylandPlugin()) {
        GTEST_SKIP() << "without Qt's Wayland plugin (qt6-wayland) the row before applies";
    }
    ProgramFolder folder;
    std::vector<std::string> environment{"DISPLAY", "WAYLAND_DISPLAY",
                                         "XDG_RUNTIME_DIR=" + folder.Runtime().string(),
                                         "XDG_CONFIG_HOME=" + folder.Config().string()};
    environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());
    const ProcessResult result =
        RunProcess({"sh", "-c", "exec \"$0\" 2>&1", folder.Program().string()}, environment);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    EXPECT_NE(result.output.find(GetParam().says), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(folder.Settings())) << "nothing was started";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoWindow,
    ::testing::Values(NoWindowCase{"NoDisplay", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
                      NoWindowCase{"DeadX11Display", {"DISPLAY=:999"}, "cannot open the X11 display \":999\""},
                      NoWindowCase{"WaylandWithoutX11OrPlugin",
                                   {"WAYLAND_DISPLAY=wayland-vantoro-test", "XDG_SESSION_TYPE=wayland"},
                                   "Qt's Wayland plugin (qt6-wayland) is not installed"},
                      NoWindowCase{"WaylandDisplayThatDoesNotAnswer",
                                   {"WAYLAND_DISPLAY=wayland-vantoro-test", "XDG_SESSION_TYPE=wayland"},
                                   "cannot reach the Wayland display \"wayland-vantoro-test\""}),
    [](const auto& info) { return std::string(info.param.name); });

// With X11 there, the window runs on it also in a Wayland session, whatever Qt would prefer there.
TEST(ProgramWindowSystem, RunsOnX11WhenDisplayIsSetInAWaylandSession)
{
    ProgramFolder folder;
    const unsigned long window = folder.Launch(
        {"WAYLAND_DISPLAY=wayland-vantoro-test", "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=wayland"});
    EXPECT_NE(window, 0UL) << "the window is on the X11 display";
}

} // namespace
