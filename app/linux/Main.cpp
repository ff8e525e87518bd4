#include "app/linux/Main.h"

#include "app/linux/MainWindow.h"
#include "app/linux/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int /*signal*/)
{
    const char byte = 1;
    (void)!write(g_signalPipe[1], &byte, 1);
}

// The end of the session (SIGTERM from the session manager or systemd, SIGHUP when the terminal goes,
// Ctrl+C) shuts down as closing the window does, so settings are saved and the server stopped (what
// WM_ENDSESSION does on Win32).
std::unique_ptr<QSocketNotifier> ShutDownOnEndSignals(MainWindow& window)
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        (void)sigaction(signal, &action, nullptr);
    }
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (read(g_signalPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        OnShutdown(window);
    });
    return notifier;
}

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

bool HasWaylandPlugin()
{
    // The folders Qt looks in for its plugins (its own and QT_PLUGIN_PATH's), known before the application
    // object exists.
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        if (!QDir(folder + QStringLiteral("/platforms"))
                 .entryList({QStringLiteral("libqwayland*.so")}, QDir::Files)
                 .isEmpty()) {
            return true;
        }
    }
    return false;
}

// The compositor's socket answers ($WAYLAND_DISPLAY, relative to $XDG_RUNTIME_DIR unless absolute): Qt's
// Wayland plugin aborts too when it cannot connect.
bool CanReachWaylandDisplay()
{
    std::string path = std::getenv("WAYLAND_DISPLAY");
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || runtime[0] == '\0') {
            return false;
        }
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool reached =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (probe >= 0) {
        close(probe);
    }
    return reached;
}

bool CanOpenX11Display()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

// Picks the window system the window runs on, before Qt does: Qt aborts the process when its platform
// plugin cannot start. X11 wherever it is there, also in a Wayland session (through XWayland): there
// the window can stay on top and be placed, which a Wayland compositor does not let a program do.
// Empty when the window can open, else the one line that says why not.
std::string ChooseWindowSystem()
{
    if (IsSet("DISPLAY")) {
        if (!CanOpenX11Display()) {
            return std::string("Vantoro: cannot open the X11 display \"") + std::getenv("DISPLAY") + "\"";
        }
        (void)setenv("QT_QPA_PLATFORM", "xcb", 1);
        return {};
    }
    if (!IsSet("WAYLAND_DISPLAY")) {
        return "Vantoro: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): start it in a desktop session";
    }
    if (!HasWaylandPlugin()) {
        return "Vantoro: this Wayland session has no X11 (XWayland), and Qt's Wayland plugin (qt6-wayland) "
               "is not installed: the window cannot open";
    }
    if (!CanReachWaylandDisplay()) {
        return std::string("Vantoro: cannot reach the Wayland display \"") + std::getenv("WAYLAND_DISPLAY") +
               "\" (and there is no X11 display)";
    }
    (void)setenv("QT_QPA_PLATFORM", "wayland", 1);
    return {};
}

} // namespace

int VantoroMain(int argc, char** argv, const CoreLink& core)
{
    if (const std::string why = ChooseWindowSystem(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    SingleInstance instance;
    if (!instance.Acquire()) {
        // Another copy runs: its window comes forward, and this one ends without a window of its own.
        QCoreApplication application(argc, argv);
        (void)instance.AskFirstCopy();
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantoro"));
    QApplication::setDesktopFileName(QStringLiteral("vantoro"));
    // The window hides in the notification area and message boxes come and go; only OnShutdown ends
    // the program.
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<MainWindow> window(CreateMainWindow(&core));
    instance.Listen([&window] { BringForward(*window); });
    const auto endSignals = ShutDownOnEndSignals(*window);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, window.get(),
                     [&window](QSessionManager& /*manager*/) { OnShutdown(*window); });

    FinishStartup(*window);
    return QApplication::exec();
}
