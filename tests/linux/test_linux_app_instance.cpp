// The Linux program as whole processes (the shell on its stand-in core, vantoro-shell-demo): one copy per
// session, the second one bringing the first one's window forward; the end of the session and Quit save
// the settings and end with 0; a desktop without a notification area keeps the window within reach.
#include "tests/linux/test_linux_ui_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace test_support;

namespace {

// A copy of the program with the runtime folder (and so the lock) of the test's own session.
class Copy {
  public:
    // A null runtimeFolder: a session without XDG_RUNTIME_DIR.
    Copy(const QString& runtimeFolder, const QStringList& arguments, const QString& display = QString(),
         const QString& temporaryFolder = QString())
    {
        // The copy inherits the test's whole environment and only the variables below differ, so
        // PATH and the test's own DISPLAY still reach it unless they are overridden.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Null and empty differ here: a null folder takes the variable away, while an empty but
        // non-null one would be passed on as an empty value.
        if (runtimeFolder.isNull()) {
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else {
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        }
        if (!temporaryFolder.isEmpty()) {
            environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
        }
        if (!display.isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        process.setProcessEnvironment(environment);
        // Standard error stays out of the output, so a warning can't land in the middle of a line
        // that Says or a test looks for.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(VANTORO_SHELL_DEMO), arguments);
        started = process.waitForStarted(20000);
    }
    ~Copy()
    {
        // A failed ASSERT leaves a test early with its copy still running. Killing it here frees
        // the port and the lock for the tests that follow.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // Waits for a line of its output.
    bool Says(const std::string& line)
    {
        // What was read is kept in output, so a line that arrives in two pieces is still found,
        // and so is one printed before this call. The newline makes sure the line is complete; its
        // beginning is not checked.
        return PumpUntil([&] {
            output += process.readAllStandardOutput().toStdString();
            return output.find(line + "\n") != std::string::npos;
        });
    }
    // Waits for its end (which the events handled meanwhile may have seen already).
    bool Ended() { return process.state() == QProcess::NotRunning || process.waitForFinished(20000); }
    int ExitCode() const
    {
        // -1 stands for a copy that never started or that a signal ended, so a test expecting 0
        // also proves that the program handled the signal and left by itself.
        return started && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Call this only while the copy runs: processId() is 0 afterwards, and kill with 0 signals the
    // whole process group of the test.
    void Signal(int signal) const { (void)kill(static_cast<pid_t>(process.processId()), signal); }
    std::string Output()
    {
        // Reading takes the bytes out of the process, so the earlier part exists only in output.
        // After Ended this returns everything the copy printed.
        output += process.readAllStandardOutput().toStdString();
        return output;
    }

  private:
    QProcess process;
    bool started = false;
    std::string output;
};

// The visible top-level windows called "Vantoro" on a display.
std::vector<std::string> VisibleWindows(const QString& display = QString())
{
    QStringList arguments = {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Vantoro$")};
    QProcess process;
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral("xdotool"), arguments);
    // The exit status is not looked at, so a search without a match simply gives an empty list.
    process.waitForFinished(20000);
    std::vector<std::string> windows;
    // The text ends with a newline, so the split leaves an empty last piece, which is dropped.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            windows.push_back(line.toStdString());
        }
    }
    return windows;
}

// Whether window a is above window b (no window manager reparents them here, so they are the root's
// children, which xwininfo lists top first).
bool Above(const std::string& a, const std::string& b);

// The top-level windows in stacking order, top first.
std::vector<std::string> StackingOrder()
{
    const std::optional<std::string> tree =
        RunCommand(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    std::vector<std::string> ids;
    std::istringstream lines(tree.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t id = line.find("0x");
        // Heading lines that carry an id, such as the root window's own, get in as well. They do
        // no harm, since Above only compares the places of two given ids.
        if (id != std::string::npos && line.find("child") == std::string::npos) {
            // xwininfo prints hexadecimal while xdotool and the winId() text are decimal, so ids
            // are brought to decimal: 0x1e00007 becomes 31457287. stoul stops at the first
            // character after the number.
            ids.push_back(std::to_string(std::stoul(line.substr(id), nullptr, 16)));
        }
    }
    return ids;
}

bool Above(const std::string& a, const std::string& b)
{
    const std::vector<std::string> order = StackingOrder();
    const auto at = [&](const std::string& id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    // A window that isn't in the list gets the index order.size() and makes the answer false. With
    // the order 30, 20, 10, Above(30, 10) is 0 < 2 and true, but Above(30, 99) is false, and so is
    // Above(99, 30). False therefore doesn't mean "below".
    return at(a) < static_cast<long>(order.size()) && at(b) < static_cast<long>(order.size()) && at(a) < at(b);
}

// What a command prints on a display (the test's own when display is empty), or nullopt.
std::optional<std::string> RunOn(const QString& display, const QString& program, const QStringList& arguments)
{
    if (display.isEmpty()) {
        return RunCommand(program, arguments);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A timeout, a crash and a non-zero exit code all count as no answer; what was printed until
    // then is dropped.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput().toStdString();
}

// How many icons of the program the notification-area host holds.
int IconsInTheTray(const QString& display = QString())
{
    const std::optional<std::string> panel =
        RunOn(display, QStringLiteral("xdotool"),
              {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^panel$")});
    if (!panel.has_value() || panel->empty()) {
        // -1 means that there is no host at all, which the tests tell apart from 0, a host without
        // an icon of the program.
        return -1;
    }
    const std::string id = panel->substr(0, panel->find('\n'));
    const std::optional<std::string> tree =
        RunOn(display, QStringLiteral("xwininfo"),
              {QStringLiteral("-id"), QString::fromStdString(id), QStringLiteral("-tree")});
    int icons = 0;
    // If xwininfo failed, the empty text ends the loop before its first step, so tree is
    // dereferenced only when it holds a value. The quotes belong to the search text, so a longer
    // name containing this one isn't counted.
    for (std::size_t at = tree.value_or("").find("\"vantoro-shell-demo\""); at != std::string::npos;
         at = tree->find("\"vantoro-shell-demo\"", at + 1)) {
        ++icons;
    }
    return icons;
}

// Each test gets a new fixture object and with it a new runtime folder, so a lock or socket left
// by one test can't be met by the next.
class LinuxAppInstance : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(runtime.isValid());
        // The XDG base directory specification asks for a runtime folder that only its owner can
        // enter.
        ASSERT_EQ(chmod(runtime.path().toLocal8Bit().constData(), 0700), 0);
    }
    // As a member it outlives the copies, which are locals of the test body, so the folder is
    // removed only after they have ended.
    QTemporaryDir runtime;
};

TEST_F(LinuxAppInstance, ASecondCopyBringsTheFirstWindowForwardAndEndsWithZero)
{
    Copy first(runtime.path(), {QStringLiteral("--port=33251")});
    ASSERT_TRUE(first.Says("ready"));
    const std::vector<std::string> windows = VisibleWindows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(IconsInTheTray(), 1);
    EXPECT_TRUE(QFileInfo(runtime.filePath(QStringLiteral("vantoro.lock"))).exists());

    // Another window over it.
    QWidget cover;
    cover.setWindowTitle(QStringLiteral("cover"));
    cover.setGeometry(0, 0, 1280, 1024);
    cover.show();
    const std::string coverId = std::to_string(cover.winId());
    // The X server handles the request in its own time, so the starting order is waited for.
    // Without it the later check could pass though nothing was raised.
    ASSERT_TRUE(PumpUntil([&] { return Above(coverId, windows[0]); }));

    // It gets a port of its own, so a port already in use can't be the reason why it ends.
    Copy second(runtime.path(), {QStringLiteral("--port=33252")});
    ASSERT_TRUE(second.Ended());
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(second.Output().find("ready"), std::string::npos) << "no window of its own";
    ASSERT_TRUE(PumpUntil([&] { return Above(windows[0], coverId); })) << "the first window on top";
    EXPECT_EQ(VisibleWindows().size(), 1u);
    EXPECT_EQ(IconsInTheTray(), 1);

    // Another session (another runtime folder) has a copy of its own.
    QTemporaryDir otherSession;
    chmod(otherSession.path().toLocal8Bit().constData(), 0700);
    // The first copy still runs, so two windows show that the limit of one copy goes with the
    // runtime folder and not with the user or the display.
    Copy other(otherSession.path(), {QStringLiteral("--port=33253")});
    ASSERT_TRUE(other.Says("ready"));
    EXPECT_EQ(VisibleWindows().size(), 2u);
}

TEST_F(LinuxAppInstance, ASecondCopyShowsAFirstWindowHiddenInTheTray)
{
    Copy first(runtime.path(), {QStringLiteral("--auto-start"), QStringLiteral("--port=33254")});
    ASSERT_TRUE(first.Says("ready"));
    // That a window stays away can't be waited for like an event, so the copy gets some time in
    // which a wrongly shown one would appear.
    PumpFor(std::chrono::milliseconds(300));
    ASSERT_TRUE(VisibleWindows().empty()) << "started in the notification area only";
    ASSERT_EQ(IconsInTheTray(), 1);

    Copy second(runtime.path(), {});
    ASSERT_TRUE(second.Ended());
    EXPECT_EQ(second.ExitCode(), 0);
    // The second copy may end before the first one's window is on the screen, so this polls
    // instead of checking once.
    ASSERT_TRUE(PumpUntil([] { return VisibleWindows().size() == 1; }));
}

TEST_F(LinuxAppInstance, AStaleSocketOfACopyThatDiedIsNoObstacle)
{
    {
        Copy crashed(runtime.path(), {QStringLiteral("--port=33255")});
        ASSERT_TRUE(crashed.Says("ready"));
        // SIGKILL can't be handled, so the copy has no chance to remove its socket file, which is
        // the state this test needs.
        crashed.Signal(SIGKILL);
        ASSERT_TRUE(crashed.Ended());
    }
    ASSERT_TRUE(QFileInfo(runtime.filePath(QStringLiteral("vantoro.socket"))).exists()) << "left behind";
    Copy next(runtime.path(), {QStringLiteral("--port=33255")});
    ASSERT_TRUE(next.Says("ready"));
    // "ready" shows that the new copy started over the old socket file; this further copy ending
    // with 0 shows that it also answers there.
    Copy second(runtime.path(), {});
    ASSERT_TRUE(second.Ended());
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(VisibleWindows().size(), 1u);
}

// A session without XDG_RUNTIME_DIR (su, some ssh and container sessions): the lock and the socket go to
// a folder of the user's own in the temporary folder, and one copy still runs.
TEST_F(LinuxAppInstance, WithoutARuntimeFolderASecondCopyStillBringsTheFirstOneForward)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    Copy first(QString(), {QStringLiteral("--port=33254")}, QString(), temporary.path());
    ASSERT_TRUE(first.Says("ready"));
    // The folder name carries the numeric user id: for user 1000 it is vantoro-1000.
    const QString folder = temporary.filePath(QStringLiteral("vantoro-%1").arg(getuid()));
    struct stat status {};
    ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &status), 0) << "the private folder";
    // st_mode also holds the file type, so the mask keeps the permission bits only: 040700 & 0777
    // is 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/vantoro.lock")));
    // The first window has to be there before the second copy starts, or the final count of one
    // could not tell whose window it is.
    ASSERT_TRUE(PumpUntil([] { return VisibleWindows().size() == 1; }));

    // Both copies need the same temporary folder, since it is what leads the second one to the
    // first one's lock and socket.
    Copy second(QString(), {}, QString(), temporary.path());
    ASSERT_TRUE(second.Ended()) << "a second copy ends after asking the first";
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(VisibleWindows().size(), 1u) << "no second window";
}

TEST_F(LinuxAppInstance, ASecondCopyWaitsForAFirstCopyThatHasNotListenedYet)
{
    // A first copy that holds the lock but is still making its window.
    const QString lockPath = runtime.filePath(QStringLiteral("vantoro.lock"));
    // O_CLOEXEC keeps the descriptor out of the copy started below. An inherited one would share
    // this lock and hold it even after close() here.
    const int lock = open(lockPath.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // LOCK_NB makes the test fail at once instead of hanging if the lock can't be had.
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    Copy second(runtime.path(), {});
    // For this half second the lock is taken but nobody listens, so the second copy has to keep
    // trying rather than give up or open a window.
    PumpFor(std::chrono::milliseconds(500));
    QLocalServer first;
    ASSERT_TRUE(first.listen(runtime.filePath(QStringLiteral("vantoro.socket"))));
    QByteArray asked;
    QObject::connect(&first, &QLocalServer::newConnection, [&] {
        QLocalSocket* connection = first.nextPendingConnection();
        QObject::connect(connection, &QLocalSocket::readyRead, [&asked, connection] {
            // The request may come in several pieces, so it is gathered and answered only once its
            // newline is there.
            asked += connection->readAll();
            if (asked.endsWith('\n')) {
                connection->write("ok\n");
            }
        });
    });
    ASSERT_TRUE(PumpUntil([&] { return asked == "forward\n"; }));
    ASSERT_TRUE(second.Ended());
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(VisibleWindows().empty()) << "no window of its own";
    // The lock is held up to this point, so the second copy could not have become the first one at
    // any time during the test.
    close(lock);
}

struct EndCase {
    const char* name;
    int signal;
    // Lets a failure message show the row's name instead of its raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const EndCase& row) { return out << row.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class SessionEnd : public LinuxAppInstance, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEnd, SavesTheSettingsStopsTheServerAndEndsWithZero)
{
    Copy copy(runtime.path(),
              {QStringLiteral("--auto-start"), QStringLiteral("--dark"), QStringLiteral("--port=33256")});
    ASSERT_TRUE(copy.Says("ready"));
    copy.Signal(GetParam().signal);
    ASSERT_TRUE(copy.Ended());
    EXPECT_EQ(copy.ExitCode(), 0);
    const std::string output = copy.Output();
    // The port, the theme and the auto-start flag given as arguments come back in the saved line,
    // so it shows the state of this run.
    EXPECT_NE(output.find("saved port=33256 theme=1 auto_start=1 mode=0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("stopped\n"), std::string::npos) << output;
    // npos is larger than any position, so this comparison alone would also hold without
    // "stopped"; the check before it rules that out.
    EXPECT_LT(output.find("saved"), output.find("stopped")) << "settings first";
}

INSTANTIATE_TEST_SUITE_P(Rows, SessionEnd,
                         ::testing::Values(EndCase{"Terminate", SIGTERM}, EndCase{"HangUp", SIGHUP},
                                           EndCase{"Interrupt", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxAppInstance, QuitFromTheTrayMenuEndsWithZero)
{
    Copy copy(runtime.path(), {QStringLiteral("--port=33257")});
    ASSERT_TRUE(copy.Says("ready"));
    ASSERT_EQ(IconsInTheTray(), 1);
    // The icon's place in the host, then a right click on it and the menu's mnemonic for "&Quit".
    const std::optional<std::string> icon = RunCommand(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("xwininfo -id $(xdotool search --name '^panel$' | head -1) -tree | "
                                              "grep vantoro-shell-demo | grep -o '+[0-9]*+[0-9]*$'")});
    ASSERT_TRUE(icon.has_value());
    int x = 0;
    int y = 0;
    // The pattern is tied to the end of the line, where xwininfo puts the position on the screen;
    // the one before it is relative to the parent. "+1256+0" gives x = 1256 and y = 0, and the
    // click goes to 1267, 11.
    ASSERT_EQ(std::sscanf(icon->c_str(), "+%d+%d", &x, &y), 2) << *icon;
    ClickAt(x + 11, y + 11, 3);
    // The menu needs time to open and take the keyboard, or the key press would miss it.
    PumpFor(std::chrono::milliseconds(300));
    (void)RunCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("q")});
    ASSERT_TRUE(copy.Ended());
    EXPECT_EQ(copy.ExitCode(), 0);
    EXPECT_NE(copy.Output().find("saved port=33257"), std::string::npos);
    ASSERT_TRUE(PumpUntil([] { return IconsInTheTray() == 0; })) << "the icon leaves the tray";
}

// A display of its own without a notification-area host.
class BareDisplay {
  public:
    BareDisplay()
    {
        for (int number = 180; number < 260; ++number) {
            // A number counts as taken if either its socket or its lock file exists, so displays
            // of other programs and their leftovers are passed over.
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
                name = QStringLiteral(":%1").arg(number);
                server.start(QStringLiteral("Xvfb"),
                             {name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
                const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
                // The socket file is the sign that clients can connect. Only the first free number
                // is tried: if its server doesn't come up, ready stays false.
                ready = PumpUntil([&] { return QFileInfo::exists(socket); });
                return;
            }
        }
    }
    ~BareDisplay()
    {
        // SIGTERM lets Xvfb remove its socket and lock file, so the number is free again for the
        // next BareDisplay.
        server.terminate();
        server.waitForFinished(10000);
    }
    QString name;
    bool ready = false;

  private:
    QProcess server;
};

TEST_F(LinuxAppInstance, WithoutANotificationAreaAutoStartLeavesTheWindowMinimisedNotHidden)
{
    BareDisplay display;
    // Checked before the name is used: with no free number it stays empty, and Copy would then run
    // on the test's own display.
    ASSERT_TRUE(display.ready);
    Copy copy(runtime.path(), {QStringLiteral("--auto-start"), QStringLiteral("--port=33258")}, display.name);
    ASSERT_TRUE(copy.Says("ready"));
    // No window manager runs on this display to act on the wish to start minimised, so the window
    // is mapped and counts as visible, while the hint read below still holds the wish.
    ASSERT_TRUE(PumpUntil([&] { return VisibleWindows(display.name).size() == 1; })) << "within reach";
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name);
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::fromStdString(VisibleWindows(display.name)[0]),
                 QStringLiteral("WM_HINTS")});
    ASSERT_TRUE(xprop.waitForFinished(20000));
    EXPECT_NE(xprop.readAllStandardOutput().indexOf("Iconic"), -1) << "asks to start minimised";
    copy.Signal(SIGTERM);
    ASSERT_TRUE(copy.Ended());
    EXPECT_EQ(copy.ExitCode(), 0);
}

// A notification area started after the program (a panel that comes up late at login) gets its icon.
TEST_F(LinuxAppInstance, ANotificationAreaThatStartsLaterGetsTheIcon)
{
    BareDisplay display;
    ASSERT_TRUE(display.ready);
    Copy copy(runtime.path(), {QStringLiteral("--port=33259")}, display.name);
    ASSERT_TRUE(copy.Says("ready"));
    ASSERT_TRUE(PumpUntil([&] { return VisibleWindows(display.name).size() == 1; }));
    // -1 and not 0: this confirms that the copy really started without a host, so the icon found
    // later can't have docked at startup.
    EXPECT_EQ(IconsInTheTray(display.name), -1) << "no notification area yet";

    QProcess trayer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name);
    trayer.setProcessEnvironment(environment);
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("24")});
    ASSERT_TRUE(trayer.waitForStarted(20000));
    EXPECT_TRUE(PumpUntil([&] { return IconsInTheTray(display.name) == 1; })) << "the icon docks in the new area";

    copy.Signal(SIGTERM);
    ASSERT_TRUE(copy.Ended());
    EXPECT_EQ(copy.ExitCode(), 0);
    // The area is stopped while its display still exists; display, declared first, is destroyed
    // last and takes the X server with it.
    trayer.terminate();
    trayer.waitForFinished(10000);
}

} // namespace
