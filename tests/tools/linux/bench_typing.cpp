// Measures the time from a typing call of the input layer to the character in a text field, for the way
// the session offers (input/linux/InputBackend.h), and prints it as rows of the benchmark's table.
// scripts/bench.sh runs it twice in one run: with VANTORO_INPUT=xtest into a Qt field on the build
// folder's X display, and with --sway on sway's headless backend into a native Wayland Qt field, so that
// the Wayland way's figures stand beside XTest's.
//
// Usage: bench_typing [--sway]

#include "input/linux/Injection.h"
#include "tests/linux/test_linux_wayland_support.h"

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
    std::optional<SwaySession> session;
    std::optional<ScopedEnvironment> display;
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
    WaylandTextField field(sway ? session->Socket() : std::string(), sway ? "wayland" : "xcb");
    if (!field.WaitFocused()) {
        std::fprintf(stderr, "bench_typing: the field did not get the keyboard focus\n");
        return 1;
    }
    const char* way = sway ? "wlroots" : "XTest";
    std::string text;
    const std::vector<double> layout = Measure(field, L'a', "a", 100, text);
    const std::vector<double> outside = Measure(field, L'ŋ', "ŋ", 100, text);
    for (const auto& [name, times] :
         {std::pair{"a (layout)", layout}, std::pair{"ŋ (not in the layout)", outside}}) {
        std::printf("%-58s %16.2f %16.2f %7zu/100\n", (std::string(way) + ": call to character, " + name).c_str(),
                    Percentile(times, 0.5), Percentile(times, 0.99), times.size());
    }
    return 0;
}
