// Test helpers for the Linux window and tray, on the build folder's own X display (cmake/linux-run.sh):
// the application object, waiting while events are handled, pictures rendered off-screen and read back
// from the X server, QR decoding with zbarimg, real pointer input through xdotool (XTest), a stand-in
// core that records what the window asks of it, and the pixels of the painted layout.
#pragma once

#include "app/linux/CoreLink.h"
#include "tests/LayoutProbes.h"
#include "ui/linux/ColorTheme.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class MainWindow;
class QPainter;
class QWidget;

namespace test_support {

// The one QApplication of the test process, made on first use.
void EnsureApplication();
// A fixture's first member, so that its widgets are made after the application.
struct ApplicationFirst {
    ApplicationFirst() { EnsureApplication(); }
};
// Handles events until done() holds (true) or the limit has passed (false).
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
// Handles events for a while: for checking that something does not happen.
void PumpFor(std::chrono::milliseconds period);

// A colour as Pixels::At gives it: red, green and blue, no alpha.
constexpr QRgb RgbOf(int red, int green, int blue)
{
    return static_cast<QRgb>((red << 16) | (green << 8) | blue);
}
inline QRgb RgbOf(const QColor& color)
{
    return color.rgb() & 0xFFFFFF;
}

struct Pixels {
    QImage image; // 32-bit RGB

    [[nodiscard]] int Width() const { return image.width(); }
    [[nodiscard]] int Height() const { return image.height(); }
    // Red, green and blue of a pixel, as RgbOf gives them.
    [[nodiscard]] QRgb At(int x, int y) const;
    // How many pixels of the area have exactly this colour.
    [[nodiscard]] int Count(const QRect& area, const QColor& color) const;
    // The smallest rectangle around the area's pixels of this colour; empty when there are none.
    [[nodiscard]] QRect Bounds(const QRect& area, const QColor& color) const;
};

// Draws into an off-screen picture of the given size, first filled with background.
Pixels Render(int width, int height, const std::function<void(QPainter&)>& draw,
              const QColor& background = QColor(1, 2, 3));
// What the X server shows of a widget (after its pending paints), read back from the display.
Pixels CaptureOnScreen(QWidget& widget);
// What the X server shows in a rectangle of the screen.
Pixels CaptureScreenArea(const QRect& area);
// Kept in the build tree (ui_screenshots/<name>.png) for people to look at.
void SavePicture(const Pixels& pixels, const std::string& name);

// Runs a program and returns its standard output, or nullopt when it failed.
std::optional<std::string> RunCommand(const QString& program, const QStringList& arguments);
// The text of the one QR code in the picture (zbarimg), or nullopt.
std::optional<std::string> DecodeQr(const Pixels& pixels);

// Real pointer input through the X server's XTest extension (xdotool), at screen coordinates.
void MovePointer(int x, int y);
void ClickAt(int x, int y, int button = 1);
void DoubleClickAt(int x, int y);
void PressButton(int button);
void ReleaseButton(int button);

// A core that records what the window asks of it and answers with what the test put in place.
struct FakeCore {
    FakeCore();
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    CoreLink link;
    MainWindow* window = nullptr; // where it posts its messages; set by TestWindow

    // What it shows.
    ServerView server;
    std::string address = "192.168.1.20";
    std::deque<std::string> logQueue;
    TypingView typing;
    std::deque<InputDone> done;
    DroppedCounts runningInput; // what cancelTyping drops
    DroppedCounts queuedInput;  // what dropQueuedInput drops
    std::wstring heldButtons;
    std::wstring notice;
    CVantoroConfig settings; // what loadSettings fills in
    bool runAtStartup = false;

    // What it was asked.
    struct Start {
        int port;
        std::wstring webRoot;
        bool plainRequests;
    };
    std::vector<Start> starts;
    std::vector<std::string> calls; // "stopServer", "cancelTyping", "endInput", ... in order
    std::vector<CVantoroConfig> saved;
    std::vector<bool> runAtStartupSet;
    std::vector<int> inputMessages;
    std::filesystem::path settingsFile;

    // A start leaves the server Running with this token (and posts its state) unless startFails.
    std::string token = "0123456789abcdef0123456789abcdef";
    bool startFails = false;
    // Sets the state and posts WM_APP_SERVER_STATUS, as the listening thread does.
    void SetState(ServerState state);
    // Queues one server log line and posts WM_APP_SERVER_LOG.
    void PushLog(const std::string& line);
};

// The program's main window on a FakeCore, started up (shown unless the settings start the server) and
// shut down as the user closes it.
class TestWindow {
  public:
    explicit TestWindow(FakeCore& core, bool finishStartup = true);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    MainWindow& operator*() const { return *window; }
    MainWindow* operator->() const { return window; }
    MainWindow* Get() const { return window; }
    // Runs the shutdown as closing the window does.
    void Close();
    // The window's client area as the screen shows it once every pending paint is done, saved under name.
    Pixels Screenshot(const std::string& name);
    // A client point of the window in screen coordinates.
    QPoint OnScreen(int x, int y) const;

  private:
    FakeCore& core;
    MainWindow* window = nullptr;
};

// The texts of the log list, oldest first.
std::vector<std::wstring> LogTexts(const MainWindow& window);

} // namespace test_support
