#include "app/linux/Main.h"

#include "app/linux/MainWindow.h"
#include "app/linux/SingleInstance.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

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

} // namespace

int VantoroMain(int argc, char** argv, const CoreLink& core)
{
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
