// The Linux window and tray on a stand-in core, to look at them and to test them as whole processes
// before the real core is connected: START listens on the port for real (so a busy port ends in Error),
// the address is 192.0.2.2 (an address for documentation) unless VANTORO_DEMO_ADDRESS names another,
// and settings are only printed, never written.
//
//   vantoro-shell-demo [--dark] [--auto-start] [--on-top] [--typing] [--wayland] [--port=N]
//
// It prints one line per event the tests look for: "ready" once the window and the tray icon exist,
// "saved ..." when the settings would be written, "stopped" when the server stops.
#include "app/AppIds.h"
#include "app/linux/Main.h"
#include "app/linux/MainWindow.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

struct DemoOptions {
    bool dark = false;
    bool autoStart = false;
    bool onTop = false;
    bool typing = false;
    bool wayland = false;
    int port = 10000;
};

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The stand-in for the server: a listening socket, a state and a token.
struct DemoServer {
    ServerView view;
    QTcpServer socket;
    std::deque<std::string> log;
};

MainWindow* TheWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<MainWindow*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

void Post(int message, int value = 0)
{
    if (MainWindow* window = TheWindow()) {
        PostAppMessage(window, message, value);
    }
}

// The state notification carries the state it announces.
void PostState(const DemoServer& server)
{
    Post(WM_APP_SERVER_STATUS, static_cast<int>(server.view.state));
}

std::string NewToken()
{
    std::string token;
    for (int i = 0; i < 32; ++i) {
        token += "0123456789abcdef"[QRandomGenerator::global()->bounded(16)];
    }
    return token;
}

void Start(DemoServer& server, int port)
{
    if (server.view.state != ServerState::Stopped && server.view.state != ServerState::Error) {
        return;
    }
    server.view = ServerView{ServerState::Starting, port, NewToken(), {}};
    PostState(server);
    if (!server.socket.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
        server.view.state = ServerState::Error;
        server.view.errorText =
            "Could not listen on port " + std::to_string(port) + ": " + server.socket.errorString().toStdString();
        PostState(server);
        return;
    }
    QTimer::singleShot(0, [&server] {
        server.view.state = ServerState::Running;
        PostState(server);
        for (const char* line : {"[127.0.0.1] GET /?token=...", "http 200 OK", "[127.0.0.1] GET /vantoro.css",
                                 "http 200 OK", "[127.0.0.1] GET /vantoro.js", "http 200 OK"}) {
            server.log.emplace_back(line);
            Post(WM_APP_SERVER_LOG);
        }
    });
}

CoreLink DemoCore(DemoServer& server, const DemoOptions& options)
{
    CoreLink core;
    core.readServer = [&server] { return server.view; };
    core.lanAddress = [] {
        const char* address = std::getenv("VANTORO_DEMO_ADDRESS");
        return std::string(address != nullptr ? address : "192.0.2.2");
    };
    core.popLog = [&server](std::string& line) {
        if (server.log.empty()) {
            return false;
        }
        line = server.log.front();
        server.log.pop_front();
        return true;
    };
    core.readTyping = [options] { return TypingView{options.typing, 1200, 8000}; };
    core.sessionNotice = [options] {
        return options.wayland ? std::wstring(L"Wayland session without X11: typing into other programs needs X11 "
                                              L"(log in with an X11 session)")
                               : std::wstring();
    };
    core.startServer = [&server](int port, const std::wstring&, bool) { Start(server, port); };
    core.stopServer = [&server] {
        if (server.view.state == ServerState::Running) {
            server.socket.close();
            server.view.state = ServerState::Stopped;
            PostState(server);
            Say("stopped");
        }
    };
    core.loadSettings = [options](CVantoroConfig& config, const std::filesystem::path&) {
        // Called while the window is made: once the event loop runs, the window and its icon exist. The
        // typing progress is announced then, as the input thread would.
        QTimer::singleShot(0, [options] {
            if (options.typing) {
                Post(WM_APP_TYPING_PROGRESS);
            }
            Say("ready");
        });
        config.theme = options.dark ? 1 : 0;
        config.auto_start = options.autoStart;
        config.always_on_top = options.onTop;
        config.port = options.port;
    };
    core.saveSettings = [](const CVantoroConfig& config) {
        Say("saved port=" + std::to_string(config.port) + " theme=" + std::to_string(config.theme) +
            " auto_start=" + std::to_string(config.auto_start) + " mode=" + std::to_string(config.mode));
    };
    return core;
}

} // namespace

int main(int argc, char** argv)
{
    DemoOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        options.dark = options.dark || std::strcmp(argument, "--dark") == 0;
        options.autoStart = options.autoStart || std::strcmp(argument, "--auto-start") == 0;
        options.onTop = options.onTop || std::strcmp(argument, "--on-top") == 0;
        options.typing = options.typing || std::strcmp(argument, "--typing") == 0;
        options.wayland = options.wayland || std::strcmp(argument, "--wayland") == 0;
        if (std::strncmp(argument, "--port=", 7) == 0) {
            options.port = std::atoi(argument + 7);
        }
    }
    DemoServer server;
    const CoreLink core = DemoCore(server, options);
    return VantoroMain(argc, argv, core);
}
