// Measures the time from a typing call of the input layer to the character in a text field, for the way
// the session offers (input/linux/InputBackend.h), and prints it as rows of the benchmark's table.
// scripts/bench.sh runs it twice in one run: with VANTORO_INPUT=xtest into a Qt field on the build
// folder's X display, with --sway on sway's headless backend into a native Wayland Qt field, and with
// --portal through the desktop portal's RemoteDesktop on mutter's headless backend (the test's portal
// backend granting the session), so that the Wayland ways' figures stand beside XTest's. A character the
// compositor's keymap lacks goes through the clipboard on the portal's way.
//
// Usage: bench_typing [--sway | --portal]

#include "input/linux/Injection.h"
#include "tests/linux/test_linux_wayland_support.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace test_support;

namespace {

[[maybe_unused]] const bool kChildMode = RunChildModeIfAsked({{kWaylandFieldMode, RunWaylandTextField}});

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// Types character count times, each once the one before has arrived, and returns the times.
std::vector<double> Measure(WaylandTextField& field, wchar_t character, const std::string& utf8, int count,
                            std::string& text)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        TypeUnit(character);
        text += utf8;
        if (field.WaitText(text, std::chrono::seconds(10)) != text) {
            break;
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const bool sway = argc > 1 && std::string(argv[1]) == "--sway";
    const bool portal = argc > 1 && std::string(argv[1]) == "--portal";
    std::optional<SwaySession> session;
    std::optional<MutterPortalSession> desktop;
    std::optional<ScopedEnvironment> display;
    std::optional<ScopedEnvironment> bus;
    std::optional<ScopedEnvironment> x11;
    std::optional<ScopedEnvironment> authority;
    // The portal's answers come through Qt; left to the process's end.
    new QCoreApplication(argc, argv);
    if (portal) {
        desktop.emplace();
        if (!desktop->Started()) {
            std::fprintf(stderr, "bench_typing: mutter with the desktop portal did not start\n");
            return 1;
        }
        display.emplace("WAYLAND_DISPLAY", desktop->Socket().c_str());
        bus.emplace("DBUS_SESSION_BUS_ADDRESS", desktop->BusAddress().c_str());
        x11.emplace("DISPLAY", desktop->X11Display().c_str());
        authority.emplace("XAUTHORITY", desktop->X11Authority().c_str());
    }
    if (sway) {
        session.emplace();
        if (!session->Started()) {
            std::fprintf(stderr, "bench_typing: sway did not start\n");
            return 1;
        }
        display.emplace("WAYLAND_DISPLAY", session->Socket().c_str());
    }
    std::string why;
    if (!CanInjectInput(why)) {
        std::fprintf(stderr, "bench_typing: %s\n", why.c_str());
        return 1;
    }
    if (sway && !session->WaitForKeyboard()) {
        std::fprintf(stderr, "bench_typing: the virtual keyboard did not reach the seat\n");
        return 1;
    }
    if (portal) {
        // The session (and its keyboard) before the field, which would lose its first keys otherwise.
        std::uint8_t held = 0;
        InjectPointerEvents({}, held);
        if (desktop->BackendLine().rfind("start ", 0) != 0) {
            std::fprintf(stderr, "bench_typing: the portal started no session\n");
            return 1;
        }
    }
    const bool wayland = sway || portal;
    WaylandTextField field(sway     ? session->Socket()
                           : portal ? desktop->Socket()
                                    : std::string(),
                           wayland ? "wayland" : "xcb");
    if (!field.WaitFocused()) {
        std::fprintf(stderr, "bench_typing: the field did not get the keyboard focus\n");
        return 1;
    }
    const char* way = sway ? "wlroots" : portal ? "portal" : "XTest";
    std::string text;
    if (portal) {
        // The field takes the keyboard up a moment after its focus: keys until one shows, then emptied.
        bool shows = false;
        for (int i = 0; i < 20 && !shows; ++i) {
            TypeUnit(L'.');
            shows = field.WaitText(".", std::chrono::seconds(2)).has_value();
        }
        PressKeyWithModifiers(0x41 /* A */, ModifierCtrl);
        PressKey(0x08 /* Backspace */);
        if (!shows || field.WaitText("", std::chrono::seconds(10)) != "") {
            std::fprintf(stderr, "bench_typing: no key reached the field\n");
            return 1;
        }
    }
    const std::vector<double> layout = Measure(field, L'a', "a", 100, text);
    const std::vector<double> outside = Measure(field, L'ŋ', "ŋ", 100, text);
    for (const auto& [name, times] :
         {std::pair{"a (layout)", layout}, std::pair{"ŋ (not in the layout)", outside}}) {
        std::printf("%-58s %16.2f %16.2f %7zu/100\n", (std::string(way) + ": call to character, " + name).c_str(),
                    Percentile(times, 0.5), Percentile(times, 0.99), times.size());
    }
    return 0;
}
