// Helpers of the Wayland input tests and the benchmark: a headless compositor of the test's own, and a
// native Wayland text field (Qt on its Wayland plugin, in a child process) that reports what it receives.
#pragma once

#include "tests/linux/test_linux_input_process.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// sway on wlroots' headless backend (no screen, no input devices of its own, no XWayland), in a runtime
// folder of its own. sway refuses to run as root, so a root test starts it as nobody.
class SwaySession {
  public:
    SwaySession();
    [[nodiscard]] bool Started() const noexcept { return !socket.empty(); }
    // The compositor's socket, as an absolute path: WAYLAND_DISPLAY for its clients.
    [[nodiscard]] const std::string& Socket() const noexcept { return socket; }
    // Waits until a client has given the seat a keyboard. The headless seat has none of its own, and a
    // client that starts without one takes a keyboard's arrival a while later, losing the keys before.
    [[nodiscard]] bool WaitForKeyboard() const;

  private:
    TemporaryFolder folder;
    std::unique_ptr<BackgroundProcess> compositor;
    std::string socket;
    std::string ipc;
};

// mutter on its headless backend (a virtual monitor, XWayland for the clipboard) with the real
// xdg-desktop-portal in front of it, on a D-Bus session bus of its own, and the test's portal backend
// (tests/linux/portal/remote_desktop_backend.py) that grants RemoteDesktop sessions without asking.
class MutterPortalSession {
  public:
    MutterPortalSession();
    [[nodiscard]] bool Started() const noexcept { return !x11Display.empty(); }
    // For the test's own process and its clients: the bus, the Wayland socket (absolute) and XWayland.
    [[nodiscard]] const std::string& BusAddress() const noexcept { return busAddress; }
    [[nodiscard]] const std::string& Socket() const noexcept { return socket; }
    [[nodiscard]] const std::string& X11Display() const noexcept { return x11Display; }
    // XWayland's authority file, which mutter makes in the runtime folder.
    [[nodiscard]] const std::string& X11Authority() const noexcept { return x11Authority; }
    // The backend's next line: "start <devices> <restored>" when a session was granted.
    std::string BackendLine(std::chrono::milliseconds deadline = kDefaultWait)
    {
        return backend->ReadLine(deadline);
    }

  private:
    TemporaryFolder folder;
    std::unique_ptr<BackgroundProcess> bus;
    std::unique_ptr<BackgroundProcess> compositor;
    std::unique_ptr<BackgroundProcess> backend;
    std::unique_ptr<BackgroundProcess> portal;
    std::string busAddress;
    std::string socket;
    std::string x11Display;
    std::string x11Authority;
};

// One thing the field saw: "text <UTF-8 as hex>", "move x y", "press b", "release b", "wheel dy dx".
struct FieldEvent {
    std::string kind;
    std::string text; // text
    int a = 0, b = 0; // move: x y; press/release: Qt's button; wheel: vertical and horizontal notches
};

// A QTextEdit filling a top-level window on the compositor waylandDisplay names, run by the test exe in
// its child mode kWaylandFieldMode; with the platform "xcb", on the X display of DISPLAY instead.
class WaylandTextField {
  public:
    explicit WaylandTextField(const std::string& waylandDisplay, const char* platform = "wayland");
    // Waits until the field has the keyboard focus.
    [[nodiscard]] bool WaitFocused();
    // Waits for the field's text to become expected; returns the last text seen (nullopt: nothing came).
    std::optional<std::string> WaitText(const std::string& expected,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The next event of the kind, skipping others; nullopt at the deadline.
    std::optional<FieldEvent> WaitEvent(const std::string& kind,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(20));

  private:
    std::optional<FieldEvent> Next(std::chrono::milliseconds deadline);
    std::unique_ptr<BackgroundProcess> process;
    std::string lastText;
};

inline constexpr char kWaylandFieldMode[] = "wayland-field";
// The child's side: the field itself (QT_QPA_PLATFORM=wayland is set by WaylandTextField).
int RunWaylandTextField();

// One row of the typing tables that every Wayland way of typing passes: input made, the field's whole
// text expected afterwards, and optionally a second input and text.
struct KeyboardRow {
    const char* name;
    std::function<void()> input;
    std::string expected;       // the field's whole text afterwards
    std::function<void()> then; // input made once expected is shown, if any
    std::string thenExpected;   // the field's whole text after that
};

void PrintTo(const KeyboardRow& row, std::ostream* out);

// Makes the row's input and checks what field shows; prints the request -> character time, named way.
void CheckKeyboardRow(WaylandTextField& field, const KeyboardRow& row, const char* way);

} // namespace test_support
