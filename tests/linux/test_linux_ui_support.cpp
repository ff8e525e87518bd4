/*
 * Drives a real Qt main window on an X display and reads back what it shows, with the program's
 * core replaced by a recording fake. The window calls the fake through its link table, and the
 * fake answers from plain fields that a test sets, or posts messages back to the window. Input
 * goes through the external xdotool program, so it reaches the window by way of the X server.
 * Screen pictures are taken only after events have been pumped, because showing, painting and
 * posted messages all depend on the Qt event loop. The fake must outlive the window built on it.
 */
#include "tests/linux/test_linux_ui_support.h"

#include "app/AppIds.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "ui/linux/OwnerDraw.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <filesystem>

namespace test_support {

namespace {

// Where the pictures the tests save are kept: beside the test exe, in the build tree.
std::filesystem::path PictureFolder()
{
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "ui_screenshots";
}

QString Number(int value)
{
    return QString::number(value);
}

void Xdotool(const QStringList& arguments)
{
    (void)RunCommand(QStringLiteral("xdotool"), arguments);
}

} // namespace

void EnsureApplication()
{
    // Later calls do nothing, so environment variables that Qt reads at creation must be set
    // before the first call.
    if (QApplication::instance() != nullptr) {
        return;
    }
    // QApplication keeps references to argc and argv for as long as it lives, so they have to be
    // static.
    static int argc = 1;
    static char name[] = "vantoro-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantoro"));
    // Tests open and close several windows in one process; closing the last one must not ask the
    // application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // handling any event, and one met during the last pass still counts as success.
    while (!done()) {
        if (clock.elapsed() > limit.count()) {
            return false;
        }
        // The 20 ms bound brings control back to the condition and the clock even when events keep
        // arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds period)
{
    (void)PumpUntil([] { return false; }, period);
}

QRgb Pixels::At(int x, int y) const
{
    // Drops the alpha byte so that colours compare as plain RGB: 0xFF102030 becomes 0x102030.
    return image.pixel(x, y) & 0xFFFFFF;
}

int Pixels::Count(const QRect& area, const QColor& color) const
{
    const QRgb wanted = color.rgb() & 0xFFFFFF;
    int count = 0;
    // QRect's bottom() and right() are inclusive: a height of 5 from top 0 gives bottom 4. An
    // empty area runs no pass and counts 0.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += At(x, y) == wanted ? 1 : 0;
        }
    }
    return count;
}

QRect Pixels::Bounds(const QRect& area, const QColor& color) const
{
    const QRgb wanted = color.rgb() & 0xFFFFFF;
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (At(x, y) == wanted) {
                // Uniting with a null rectangle yields the other one, so the first match starts
                // the bounds. Matches at (3,4) and (7,9) give x 3, y 4, width 5, height 6; no
                // match leaves the result null.
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

Pixels Render(int width, int height, const std::function<void(QPainter&)>& draw, const QColor& background)
{
    EnsureApplication();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(background);
    {
        // The inner block ends the painter, so drawing is complete before the image is handed on.
        QPainter painter(&image);
        draw(painter);
    }
    return Pixels{image};
}

// The area is in layout pixels, but the picture comes in device pixels: at a scale of 2, a 780 x
// 540 area gives 1560 x 1080.
Pixels CaptureScreenArea(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 is the root window: the picture comes from the X server, as a screenshot tool gets it.
    const QPixmap grabbed = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return Pixels{grabbed.toImage().convertToFormat(QImage::Format_RGB32)};
}

Pixels CaptureOnScreen(QWidget& widget)
{
    // What is drawn before the window is mapped never reaches the screen.
    (void)PumpUntil([&] {
        // The native handle is null until the window has been created, so that counts as not yet
        // exposed.
        const QWindow* handle = widget.window()->windowHandle();
        return handle != nullptr && handle->isExposed();
    });
    // Paints at once instead of queuing an update, so the grab below sees the widget's current
    // state.
    widget.repaint();
    QCoreApplication::processEvents();
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    return CaptureScreenArea(QRect(origin, widget.size()));
}

void SavePicture(const Pixels& pixels, const std::string& name)
{
    std::filesystem::create_directories(PictureFolder());
    (void)pixels.image.save(QString::fromStdString((PictureFolder() / (name + ".png")).string()), "PNG");
}

std::optional<std::string> RunCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started, runs past 60 seconds, crashes or exits with a non-zero
    // code gives nullopt, which keeps failure apart from a success that printed nothing.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput().toStdString();
}

std::optional<std::string> DecodeQr(const Pixels& pixels)
{
    // The folder and the picture in it are deleted on return, after zbarimg has finished reading.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("code.png"));
    if (!pixels.image.save(path, "PNG")) {
        return std::nullopt;
    }
    std::optional<std::string> text =
        RunCommand(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (text.has_value()) {
        // zbarimg ends its output with a newline that is not part of the code's text and would
        // spoil an exact comparison.
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) {
            text->pop_back();
        }
    }
    return text;
}

void MovePointer(int x, int y)
{
    Xdotool({QStringLiteral("mousemove"), Number(x), Number(y)});
}

void ClickAt(int x, int y, int button)
{
    Xdotool({QStringLiteral("mousemove"), Number(x), Number(y), QStringLiteral("click"), Number(button)});
}

void DoubleClickAt(int x, int y)
{
    // Two clicks 80 ms apart fall well within Qt's default double-click interval.
    Xdotool({QStringLiteral("mousemove"), Number(x), Number(y), QStringLiteral("click"),
             QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
             QStringLiteral("1")});
}

void PressButton(int button)
{
    // Acts where the pointer already is, and the button stays down until ReleaseButton, so moves
    // in between make a drag.
    Xdotool({QStringLiteral("mousedown"), Number(button)});
}

void ReleaseButton(int button)
{
    Xdotool({QStringLiteral("mouseup"), Number(button)});
}

FakeCore::FakeCore()
{
    // The callbacks capture this, so the object must stay at one address while the link is in use.
    link.readServer = [this] { return server; };
    link.lanAddress = [this] { return address; };
    link.popLog = [this](std::string& line) {
        if (logQueue.empty()) {
            return false;
        }
        line = logQueue.front();
        logQueue.pop_front();
        return true;
    };
    link.readTyping = [this] { return typing; };
    link.popInputDone = [this](InputDone& out) {
        if (done.empty()) {
            return false;
        }
        out = done.front();
        done.pop_front();
        return true;
    };
    link.sessionNotice = [this] { return notice; };
    link.startServer = [this](int port, const std::wstring& webRoot, bool plainRequests) {
        // Recorded before the outcome is decided, so failed starts are listed too.
        starts.push_back(Start{port, webRoot, plainRequests});
        server.port = port;
        server.token = token;
        if (startFails) {
            // The error text is stored before SetState posts its message, so whoever handles the
            // message finds it in place.
            server.errorText = "bind: Address already in use";
            SetState(ServerState::Error);
        } else {
            SetState(ServerState::Running);
        }
    };
    link.stopServer = [this] {
        calls.emplace_back("stopServer");
        // In any other state, such as Error, the call is recorded but the state stays and no
        // message is posted.
        if (server.state == ServerState::Running) {
            SetState(ServerState::Stopped);
        }
    };
    link.cancelTyping = [this] {
        calls.emplace_back("cancelTyping");
        // Hands the counts over once: a second call gets a default DroppedCounts.
        return std::exchange(runningInput, DroppedCounts{});
    };
    link.dropQueuedInput = [this] {
        calls.emplace_back("dropQueuedInput");
        return std::exchange(queuedInput, DroppedCounts{});
    };
    link.endPointerInput = [this] {
        calls.emplace_back("endPointerInput");
        return std::exchange(heldButtons, std::wstring());
    };
    link.handleInput = [this](int message) { inputMessages.push_back(message); };
    link.endInput = [this] { calls.emplace_back("endInput"); };
    link.loadSettings = [this](CVantoroConfig& config, const std::filesystem::path& file) {
        calls.emplace_back("loadSettings");
        settingsFile = file;
        config = settings;
    };
    link.saveSettings = [this](const CVantoroConfig& config) {
        calls.emplace_back("saveSettings");
        // Saves are only collected; settings keeps the test's values, so a later load does not
        // return what was saved.
        saved.push_back(config);
    };
    link.isRunAtStartupRegistered = [this] { return runAtStartup; };
    link.setRunAtStartup = [this](bool enable) { runAtStartupSet.push_back(enable); };
}

void FakeCore::SetState(ServerState state)
{
    server.state = state;
    // Without a window the state is just stored, which lets a test set it up before creating one.
    if (window != nullptr) {
        PostAppMessage(window, WM_APP_SERVER_STATUS, static_cast<int>(state));
    }
}

void FakeCore::PushLog(const std::string& line)
{
    logQueue.push_back(line);
    if (window != nullptr) {
        PostAppMessage(window, WM_APP_SERVER_LOG);
    }
}

TestWindow::TestWindow(FakeCore& core, bool finishStartup) : core(core)
{
    EnsureApplication();
    window = CreateMainWindow(&core.link);
    // Set before FinishStartup, so that state changes during startup are posted to the window.
    core.window = window;
    if (finishStartup) {
        FinishStartup(*window);
        // A window that starts hidden is never exposed, and waiting for it would use up the whole
        // time limit.
        if (window->isVisible()) {
            (void)PumpUntil(
                [this] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); });
        }
    }
}

TestWindow::~TestWindow()
{
    Close();
    // Cleared before the delete, so a later SetState or PushLog cannot post to a window that is
    // gone.
    core.window = nullptr;
    delete window;
    // Whatever the window posted to itself goes with it.
    QCoreApplication::processEvents();
}

void TestWindow::Close()
{
    // A test may close the window itself; the destructor's call then does nothing.
    if (!window->destroyed) {
        window->close();
    }
}

Pixels TestWindow::Screenshot(const std::string& name)
{
    MovePointer(1270, 1010); // no hover picture
    (void)PumpUntil([this] {
        const auto* start = window->ItemAs<OwnerDrawButton>(IDM_START_SERVER);
        const auto* stop = window->ItemAs<OwnerDrawButton>(IDM_STOP_SERVER);
        // A button that does not exist counts as settled, so the wait does not depend on both
        // being there.
        return (start == nullptr || start->userData == 0) && (stop == nullptr || stop->userData == 0);
    });
    // Lines waiting for the log's timer go in first.
    FlushLogLines(*window);
    Pixels pixels = CaptureOnScreen(*window);
    SavePicture(pixels, name);
    return pixels;
}

QPoint TestWindow::OnScreen(int x, int y) const
{
    return window->mapToGlobal(QPoint(x, y));
}

std::vector<std::wstring> LogTexts(const MainWindow& window)
{
    std::vector<std::wstring> texts;
    const auto* list = window.ItemAs<QListView>(IDC_LOG_LIST);
    // A missing list or a model of another type gives an empty result. Reading the model rather
    // than the view includes rows scrolled out of sight.
    const auto* model = list != nullptr ? dynamic_cast<const LogListModel*>(list->model()) : nullptr;
    if (model == nullptr) {
        return texts;
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        texts.push_back(model->Entry(row)->text);
    }
    return texts;
}

} // namespace test_support
