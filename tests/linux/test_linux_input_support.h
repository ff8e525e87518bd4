// Helpers of the native Linux input tests: the test's QApplication and event pumping, a Qt window that
// holds the X input focus, the test's own X connection to look at the keyboard, the keymap and the
// pointer, and a plain X window that records the key and button events it receives. No X11 header is
// included here: its macros (KeyPress, None, Bool...) break Qt's names.
#pragma once

#include "tests/linux/test_linux_input_process.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _XDisplay;

namespace test_support {

// The test process's QApplication on the build folder's display, made on first use.
QApplication& Application();
// Dispatches Qt events until condition() holds or the deadline passes; returns condition().
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDefaultWait);
// Pumps until value() equals expected, or until done() holds and value() has not changed for a while
// (what arrived is then all that arrives); returns the last value.
template <typename Value>
Value PumpUntilSettled(const std::function<Value()>& value, const Value& expected,
                       const std::function<bool()>& done)
{
    Value last = value();
    auto changed = std::chrono::steady_clock::now();
    (void)PumpUntil([&] {
        Value now = value();
        if (now != last) {
            last = std::move(now);
            changed = std::chrono::steady_clock::now();
        }
        return last == expected ||
               (done() && std::chrono::steady_clock::now() - changed > std::chrono::seconds(3));
    });
    return last;
}

// Passes when shown is expected; else tells the lengths and where they first differ, with the code
// points around (a long text would be unreadable whole).
::testing::AssertionResult SameText(const QString& shown, const QString& expected);

// Shows widget's window, gives it the X input focus and waits until Qt has widget focused in the active
// window.
[[nodiscard]] bool ShowFocused(QWidget& widget);

// One key or button event as an X client receives it.
struct XInputEvent {
    bool press = false;
    bool key = false;      // else a pointer button
    unsigned int code = 0; // the keycode or the button number
    std::string keysym;    // keys: the keysym of the key's first level in the event's group
    std::string typed;     // keys: the keysym the key gives in the event's state (XLookupString)
    unsigned int state = 0;

    bool operator==(const XInputEvent&) const = default;
};
// "Return+", "Return-", "4+": a key or button and its direction, for comparing sequences.
std::string Describe(const XInputEvent& event);
std::vector<std::string> Describe(const std::vector<XInputEvent>& events);

// The test's own connection to the display, for looking, and for setting up the keyboard.
class XProbe {
  public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    // The names of the keys that are down and are modifiers (Shift, Control, Alt, Super...).
    [[nodiscard]] std::vector<std::string> ModifierKeysDown();
    // The XKB state's modifier bits in effect.
    [[nodiscard]] unsigned int ModifierState();
    void LockModifiers(unsigned int mask, bool locked);
    void LockGroup(unsigned int group);
    // Keycodes with no keysym at all.
    [[nodiscard]] std::vector<int> EmptyKeycodes();
    // Keycodes that carry the keysym (by name) anywhere.
    [[nodiscard]] std::vector<int> KeycodesWith(const std::string& keysymName);
    struct Pointer {
        int x = 0;
        int y = 0;
        unsigned int buttons = 0; // Button1Mask...: the buttons held
    };
    [[nodiscard]] Pointer QueryPointer();
    void WarpPointer(int x, int y);
    void SetInputFocus(unsigned long window);
    [[nodiscard]] unsigned long FocusWindow();
    // The position of the window's top-left pixel on the screen.
    [[nodiscard]] std::pair<int, int> WindowOrigin(unsigned long window);

  private:
    _XDisplay* display = nullptr;
};

// A plain X window on a connection of its own that records the key and button events it receives,
// with the X input focus once shown.
class XEventWindow {
  public:
    XEventWindow(int x, int y, int width, int height);
    ~XEventWindow();
    XEventWindow(const XEventWindow&) = delete;
    XEventWindow& operator=(const XEventWindow&) = delete;

    [[nodiscard]] unsigned long Handle() const noexcept { return window; }
    // Waits until count events have arrived (or the deadline passed) and returns them all, emptying the
    // record.
    std::vector<XInputEvent> WaitForEvents(std::size_t count, std::chrono::milliseconds deadline = kDefaultWait);

  private:
    void Read(std::chrono::milliseconds wait);
    _XDisplay* display = nullptr;
    unsigned long window = 0;
    std::vector<XInputEvent> events;
};

} // namespace test_support
