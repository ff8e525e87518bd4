// The real Linux main window on a HiDPI screen: Qt scaling it by 2 (QT_SCALE_FACTOR=2) on an X display of
// the test's own, large enough for the window at twice its size. The pictures on the screen are the copies
// drawn at twice the size, pixel for pixel, not the 1x pictures enlarged.
#include "app/AppIds.h"
#include "app/linux/MainWindow.h"
#include "tests/linux/test_linux_ui_support.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/Images.h"
#include "ui/linux/OwnerDraw.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

extern char** environ;

using namespace test_support;

namespace {

// The window at twice its 780 x 540 size, with room around it.
constexpr const char* kScreen = "1700x1200x24";
constexpr int kRatio = 2;

// Starts Xvfb on a free display number (it writes the number once it takes clients) and returns ":N".
// -terminate ends it when its last client leaves, so it goes with this process's connection.
std::optional<std::string> StartOwnDisplay()
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "Xvfb";
    std::string displayFd = "-displayfd";
    std::string three = "3";
    std::string screenOption = "-screen";
    std::string zero = "0";
    std::string screen = kScreen;
    std::string noTcp = "-nolisten";
    std::string tcp = "tcp";
    std::string terminate = "-terminate";
    char* arguments[] = {program.data(), displayFd.data(), three.data(), screenOption.data(), zero.data(),
                         screen.data(),  noTcp.data(),     tcp.data(),   terminate.data(),    nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string number;
    if (spawned == 0) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 30000) == 1 && read(pipeEnds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
    }
    close(pipeEnds[0]);
    if (number.empty()) {
        return std::nullopt;
    }
    return ":" + number;
}

struct PictureOnScreen {
    const char* name;
    int resource;
    int cell;      // the cell of a strip; -1 for a whole picture (a logo)
    int cellWidth; // in layout pixels
    QPoint at;     // the cell's top-left corner in the window, in layout pixels
    bool onHeader; // on the header band, else on the Server card
    friend std::ostream& operator<<(std::ostream& out, const PictureOnScreen& row) { return out << row.name; }
};

struct ThemeRow {
    const char* name;
    std::int32_t theme;
    int logo;
    friend std::ostream& operator<<(std::ostream& out, const ThemeRow& row) { return out << row.name; }
};

class HiDpiWindow : public ::testing::TestWithParam<ThemeRow> {
  protected:
    static void SetUpTestSuite()
    {
        const std::optional<std::string> display = StartOwnDisplay();
        ASSERT_TRUE(display.has_value()) << "Xvfb did not start";
        // Read once, when the application is made: it must be the first thing this process shows.
        setenv("DISPLAY", display->c_str(), 1);
        setenv("QT_SCALE_FACTOR", "2", 1);
        EnsureApplication();
    }
};

TEST_P(HiDpiWindow, ButtonsPinAndLogoAreTheirPicturesAtTwiceTheSize)
{
    FakeCore core;
    core.settings.theme = GetParam().theme;
    TestWindow window(core);
    ASSERT_TRUE(window->isVisible());
    ASSERT_EQ(window->devicePixelRatio(), kRatio);
    // The pointer away from the window, so that no button shows its hover picture.
    MovePointer(0, 0);
    ASSERT_TRUE(PumpUntil([&] {
        return window->ItemAs<OwnerDrawButton>(IDM_START_SERVER)->userData == 0 &&
               window->ItemAs<OwnerDrawButton>(IDM_STOP_SERVER)->userData == 0;
    }));
    const Pixels pixels = CaptureOnScreen(*window);
    SavePicture(pixels, std::string("hidpi_") + GetParam().name);
    ASSERT_EQ(QSize(pixels.Width(), pixels.Height()), QSize(780, 540) * kRatio);

    const CAppColorTheme& theme = *window->theme;
    const PictureOnScreen rows[] = {
        {"START (normal)", IDB_BUTTONS_NORMAL, 0, 98, QPoint(32, 238), false},
        {"STOP (disabled)", IDB_BUTTONS_DISABLED, 1, 98, QPoint(142, 238), false},
        {"pin (not on top)", IDB_PIN, 1, 16, QPoint(750, 11), true},
        {"logo", GetParam().logo, -1, 216, QPoint(16, 6), true},
    };
    for (const PictureOnScreen& row : rows) {
        const QString path = ResourcePath(row.resource);
        const QImage normalStrip(path);
        const QImage doubledStrip(DoubledPath(path));
        const int column = row.cell < 0 ? 0 : row.cell;
        const QImage normal = normalStrip.copy(column * row.cellWidth, 0, row.cellWidth, normalStrip.height());
        const QImage doubled =
            doubledStrip.copy(column * row.cellWidth * kRatio, 0, row.cellWidth * kRatio, doubledStrip.height());
        ASSERT_EQ(doubled.size(), normal.size() * kRatio) << row;
        const QColor fill = row.onHeader ? theme.headerBack : theme.serverCardBack;
        const QPoint origin = row.at * kRatio;
        EXPECT_EQ(CountBlendMismatches(pixels, origin, doubled, fill), 0) << row;
        // The 1x picture enlarged, each pixel repeated 2 x 2, is not what the screen shows.
        const QImage enlarged = normal.scaled(doubled.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        EXPECT_GT(CountBlendMismatches(pixels, origin, enlarged, fill), normal.width() * normal.height() / 4)
            << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, HiDpiWindow,
                         ::testing::Values(ThemeRow{"Light", ThemeLight, IDB_LOGO_LIGHT},
                                           ThemeRow{"Dark", ThemeDark, IDB_LOGO_DARK}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
