// The Linux program as a user meets it, run as a whole process from a folder of its own on the build
// folder's display: START, the QR code on the screen decoding to a URL that answers, a phone's requests
// typing text (emoji included) and keys into a focused Qt text field of this test, moving and clicking
// the pointer, Stop typing from the window's menu, and the settings file and the autostart entry
// surviving a restart. The test drives the window with real pointer input (xdotool) and speaks HTTP to
// it over loopback.
#include "tests/linux/test_linux_input_support.h"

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

    // Starts the program and waits until its window is on the screen; the window's X id, or 0.
    unsigned long Launch(const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> command{"env", "XDG_RUNTIME_DIR=" + Runtime().string(),
                                         "XDG_CONFIG_HOME=" + Config().string()};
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
        WriteFile(program.Settings(), "[server]\nport = " + std::to_string(port) + "\n");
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

    const auto programWindows = [] {
        const std::string found = RunCommandOutput({"xdotool", "search", "--onlyvisible", "--class", "vantoro"});
        return std::count(found.begin(), found.end(), '\n');
    };
    const auto before = programWindows();
    ClickInWindow(kHeaderX, kHeaderY, 3);
    ASSERT_TRUE(WaitUntil([&] { return programWindows() > before; })) << "the window's menu opens";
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

TEST_F(LinuxProgram, SettingsAndTheAutostartEntrySurviveARestart)
{
    ClickInWindow(kClipboardModeX, kClipboardModeY);
    ClickInWindow(kRunAtStartupX, kRunAtStartupY);
    program.End();
    const std::string saved = ReadFile(program.Settings());
    EXPECT_NE(saved.find("clipboard"), std::string::npos) << saved;
    EXPECT_NE(saved.find("port = " + std::to_string(port)), std::string::npos) << saved;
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

} // namespace
