/*
 * Starts private headless compositors and a Qt text field in a child process, and turns what the
 * field receives into events that can be waited for. The two session constructors bring up their
 * processes step by step, polling for a socket, a log line or a bus reply, and a failed step shows
 * as an empty string that Started() tests. The child prints each event as one line on stdout; the
 * parent reads the lines through Next(), on which WaitEvent and WaitText both rest. Writer and
 * reader share one format: a word, then hex for text or two integers for the pointer.
 */
#include "tests/linux/test_linux_wayland_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextEdit>
#include <QWheelEvent>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace test_support {

SwaySession::SwaySession()
{
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    const bool root = getuid() == 0;
    // The compositor will run as uid 65534, so that user has to own the runtime folder to create
    // sockets in it. Returning here leaves socket empty, so Started() is false.
    if (root && chown(runtime.c_str(), 65534, 65534) != 0) {
        return;
    }
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path config = folder.Path() / "sway.conf";
    WriteFile(config, "xwayland disable\noutput HEADLESS-1 resolution 1024x768\n");
    // The unprivileged user must be able to pass through the enclosing folder to reach both the
    // runtime folder and the config file.
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    // The command is a chain: env clears the display variables and sets the others, then starts
    // setpriv when root, which starts sway. Without DISPLAY and WAYLAND_DISPLAY nothing in it can
    // connect to the desktop the test runs on.
    std::vector<std::string> command{"env",
                                     "-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "XDG_RUNTIME_DIR=" + runtime.native(),
                                     "HOME=" + runtime.native(),
                                     "WLR_BACKENDS=headless",
                                     "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman"};
    if (root) {
        for (const char* part : {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}) {
            command.emplace_back(part);
        }
    }
    command.insert(command.end(), {"sway", "-c", config.native()});
    compositor = std::make_unique<BackgroundProcess>(command);
    if (!compositor->Started()) {
        return;
    }
    // The IPC socket comes once the compositor is set up; a Wayland socket seen before may be one it
    // tried and gave up.
    std::string found;
    (void)WaitUntil([&] {
        // Both results are emptied on each poll, so a socket that has vanished since the last scan
        // is not kept.
        found.clear();
        ipc.clear();
        // With the error code, a folder that cannot be opened gives an empty scan and another try
        // instead of an exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime, error)) {
            const std::string name = entry.path().filename().native();
            if (name.rfind("sway-ipc.", 0) == 0) {
                ipc = entry.path().native();
            }
            // The dot test tells the socket from its lock file: "wayland-1" passes,
            // "wayland-1.lock" does not.
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos && entry.is_socket()) {
                found = entry.path().native();
            }
        }
        return !ipc.empty() && !found.empty();
    });
    socket = found;
}

// Asks sway over its IPC socket for the input list until one entry is a keyboard. The match is on
// raw JSON text, including the space after the colon.
bool SwaySession::WaitForKeyboard() const
{
    return WaitUntil([&] {
        const std::string inputs = RunProcess({"swaymsg", "-s", ipc, "-r", "-t", "get_inputs"}).output;
        return inputs.find("\"type\": \"keyboard\"") != std::string::npos;
    });
}

MutterPortalSession::MutterPortalSession()
{
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    bus = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    // The daemon prints its address on stdout because of --print-address=1. Everything started
    // below needs this address, so an empty line ends the setup.
    busAddress = bus->ReadLine();
    if (busAddress.empty()) {
        return;
    }
    const fs::path portals = fs::path(VANTORO_SOURCE_DIR) / "tests" / "linux" / "portal";
    const std::vector<std::string> environment{"env",
                                               "-u",
                                               "DISPLAY",
                                               "-u",
                                               "WAYLAND_DISPLAY",
                                               "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                                               "XDG_RUNTIME_DIR=" + runtime.native(),
                                               "HOME=" + runtime.native(),
                                               "XDG_CURRENT_DESKTOP=vantorotest",
                                               "XDG_DESKTOP_PORTAL_DIR=" + portals.native(),
                                               "GSETTINGS_BACKEND=memory"};
    auto command = [&](std::initializer_list<std::string> program) {
        std::vector<std::string> whole = environment;
        whole.insert(whole.end(), program);
        return whole;
    };
    // mutter's messages (the X11 display it chose among them) go to a file: a pipe nobody reads from
    // once the display is known would fill up and stop it.
    const fs::path log = folder.Path() / "mutter.log";
    // exec replaces the shell with mutter, so the started process is the compositor itself and no
    // shell stays in between.
    compositor = std::make_unique<BackgroundProcess>(
        command({"sh", "-c",
                 "exec mutter --headless --wayland --virtual-monitor 1024x768 --wayland-display=vantoro-test >'" +
                     log.native() + "' 2>&1"}));
    (void)WaitUntil([&] {
        const std::string text = ReadFile(log);
        const std::string marker = "Using public X11 display ";
        if (const std::size_t at = text.find(marker); at != std::string::npos) {
            const std::string rest = text.substr(at + marker.size());
            // Cuts the name at the first comma, space or line end: from ":1, more text" it keeps
            // ":1".
            x11Display = rest.substr(0, rest.find_first_of(", \n"));
        }
        return !x11Display.empty();
    });
    const bool owned = WaitUntil([&] {
        return RunProcess({"gdbus", "introspect", "--session", "-d", "org.gnome.Mutter.RemoteDesktop", "-o",
                           "/org/gnome/Mutter/RemoteDesktop"},
                          {"DBUS_SESSION_BUS_ADDRESS=" + busAddress})
                   .exitCode == 0;
    });
    backend = std::make_unique<BackgroundProcess>(
        command({"/usr/bin/python3", (portals / "remote_desktop_backend.py").native()}));
    // x11Display was already filled from the log, and Started() looks only at it, so a later
    // failure has to clear it again.
    if (!owned || backend->ReadLine() != "ready") {
        x11Display.clear();
        return;
    }
    // Started after the backend's "ready" line. Reading AvailableDeviceTypes then succeeds only
    // when the portal serves its RemoteDesktop interface, not merely when the process runs.
    portal = std::make_unique<BackgroundProcess>(command({"/usr/libexec/xdg-desktop-portal"}));
    const bool serving = WaitUntil([&] {
        return RunProcess({"gdbus", "call", "--session", "-d", "org.freedesktop.portal.Desktop", "-o",
                           "/org/freedesktop/portal/desktop", "-m", "org.freedesktop.DBus.Properties.Get",
                           "org.freedesktop.portal.RemoteDesktop", "AvailableDeviceTypes"},
                          {"DBUS_SESSION_BUS_ADDRESS=" + busAddress})
                   .exitCode == 0;
    });
    // The file name must match the --wayland-display argument given to mutter above.
    socket = (runtime / "vantoro-test").native();
    for (const auto& entry : fs::directory_iterator(runtime)) {
        if (entry.path().filename().native().rfind(".mutter-Xwaylandauth", 0) == 0) {
            x11Authority = entry.path().native();
        }
    }
    if (!serving || !WaitUntil([&] { return fs::exists(socket); })) {
        x11Display.clear();
    }
}

WaylandTextField::WaylandTextField(const std::string& waylandDisplay, const char* platform)
{
    // The three variables have to be in place before the process starts, since the child picks up
    // its display, Qt platform and mode from them.
    const ScopedEnvironment display("WAYLAND_DISPLAY", waylandDisplay.empty() ? nullptr : waylandDisplay.c_str());
    const ScopedEnvironment qtPlatform("QT_QPA_PLATFORM", platform);
    const ScopedEnvironment mode(kChildModeVariable, kWaylandFieldMode);
    process = std::make_unique<BackgroundProcess>(std::vector<std::string>{OwnExecutable().native()});
}

// Reads one line and splits it into an event; an empty line counts as nothing received. A line
// without numbers, such as "focus", leaves a and b at 0.
std::optional<FieldEvent> WaylandTextField::Next(std::chrono::milliseconds deadline)
{
    const std::string line = process->ReadLine(deadline);
    if (line.empty()) {
        return std::nullopt;
    }
    std::istringstream in(line);
    FieldEvent event;
    in >> event.kind;
    if (event.kind == "text") {
        std::string hex;
        in >> hex;
        // Two hex digits make one byte: "c3a9" becomes the two UTF-8 bytes of é. An emptied field
        // sends no digits and gives an empty text.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            event.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        // Kept even when the caller is waiting for another kind of event, so a text skipped by
        // WaitEvent still counts in WaitText.
        lastText = event.text;
    } else {
        in >> event.a >> event.b;
    }
    return event;
}

bool WaylandTextField::WaitFocused()
{
    return WaitEvent("focus", kDefaultWait).has_value();
}

// Typing arrives as a series of whole texts ("a", then "ab"), so this reads on until one equals
// expected. If it already does, nothing is read. At the deadline the last text is returned for the
// caller to compare, and nullopt only if no text event came during this call.
std::optional<std::string> WaylandTextField::WaitText(const std::string& expected,
                                                      std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool any = false;
    while (lastText != expected) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitEvent("text", left)) {
            break;
        }
        any = true;
    }
    if (!any && lastText != expected) {
        return std::nullopt;
    }
    return lastText;
}

// The end time is fixed once, so skipped events use up the deadline instead of renewing it.
// Skipped events are gone: waiting for "release" also consumes a "press" before it.
std::optional<FieldEvent> WaylandTextField::WaitEvent(const std::string& kind, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        std::optional<FieldEvent> event = Next(left);
        if (!event || event->kind == kind) {
            return event;
        }
    }
}

namespace {

void Say(const std::string& line)
{
    // stdout is a pipe here and therefore block buffered; without the flush the parent would wait
    // for lines still held in the child.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class ReportingField : public QTextEdit {
  protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QTextEdit::focusInEvent(event);
        Say("focus");
    }
};

// Reports the pointer's events on the field's viewport.
class PointerReporter : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            Say("move " + std::to_string(at.x()) + " " + std::to_string(at.y()));
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            // The trailing 0 fills the second number, which button events do not use.
            Say(std::string(event->type() == QEvent::MouseButtonPress ? "press " : "release ") +
                std::to_string(static_cast<int>(static_cast<QMouseEvent*>(event)->button())) + " 0");
            break;
        case QEvent::Wheel: {
            // Qt counts 120 units of angleDelta per wheel notch, so a delta of (0, 240) prints
            // "wheel 2 0", vertical first. The division rounds, so less than half a notch prints
            // 0.
            const QPoint notches = static_cast<QWheelEvent*>(event)->angleDelta() / 120;
            Say("wheel " + std::to_string(notches.y()) + " " + std::to_string(notches.x()));
            break;
        }
        default:
            break;
        }
        // The base filter returns false, so the event goes on to the viewport and the field
        // behaves as usual.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int RunWaylandTextField()
{
    // QApplication keeps references to argc and argv, so they must outlive it. The widgets are
    // declared after it and so are destroyed before it.
    int argc = 1;
    char name[] = "wayland-field";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ReportingField field;
    PointerReporter pointer;
    // Without tracking, Qt sends move events only while a button is held. The filter sits on the
    // viewport because that is the widget receiving a text edit's mouse events.
    field.viewport()->setMouseTracking(true);
    field.viewport()->installEventFilter(&pointer);
    // Sends the whole text on each change, not the difference. Hex keeps line breaks, tabs and
    // spaces from splitting the line: "a\tb" goes out as "610962".
    QObject::connect(&field, &QTextEdit::textChanged,
                     [&] { Say("text " + field.toPlainText().toUtf8().toHex().toStdString()); });
    field.resize(800, 600);
    field.show();
    field.activateWindow(); // on an X display without a window manager, this gives it the input focus
    return application.exec();
}

} // namespace test_support
