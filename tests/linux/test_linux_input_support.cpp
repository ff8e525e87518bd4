/*
 * Gives the input tests two independent views of the same display: a Qt side, whose events are
 * dispatched while a test waits, and a plain Xlib side that sets up, inspects and records input.
 * Each Xlib object opens its own connection and closes it on destruction, so the server may handle
 * its requests in a different order from Qt's. For that reason the calls that change server state
 * end with XSync. The focus helper joins both sides: it shows the widget through Qt, then sets the
 * focus through Xlib.
 */
#include "tests/linux/test_linux_input_support.h"

#include <QWindow>

#include <poll.h>

#include <stdexcept>
#include <thread>

// After Qt's headers: the X headers' macros would rename Qt's identifiers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support {

QApplication& Application()
{
    // QApplication keeps references to argc and argv instead of copying them, so both must live as
    // long as the application object; hence the statics.
    static int argc = 1;
    static char name[] = "test_linux_input";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the process ends with it, and Qt's teardown at exit would race the static
    // objects of the injection code.
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The condition is tested before the clock, so one that already holds returns true even with a
// zero deadline and without dispatching events.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    (void)Application();
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            // Asked once more at the deadline, because the condition may have become true since
            // the loop tested it.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns early when nothing is pending; the short sleep keeps the wait from
        // using a whole core.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

::testing::AssertionResult SameText(const QString& shown, const QString& expected)
{
    if (shown == expected) {
        return ::testing::AssertionSuccess();
    }
    // Compared as code points, not UTF-16 units, so that a character outside the basic plane
    // counts as one position and prints as one U+ value.
    const QList<uint> a = shown.toUcs4();
    const QList<uint> b = expected.toUcs4();
    // When one text is a prefix of the other, this ends at the shorter length, and the report
    // shows code points for the longer text only past that point.
    qsizetype first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first]) {
        ++first;
    }
    const auto around = [first](const QList<uint>& text) {
        std::string out;
        // Up to three code points on each side of the difference: first = 5 in a long text prints
        // indexes 2 to 8, first = 1 prints 0 to 4.
        for (qsizetype i = std::max<qsizetype>(0, first - 3); i < std::min(text.size(), first + 4); ++i) {
            out += QString::asprintf(" U+%04X", text[i]).toStdString();
        }
        return out;
    };
    return ::testing::AssertionFailure()
           << "shown " << a.size() << " code points, expected " << b.size() << "; first difference at " << first
           << ":" << around(a) << " instead of" << around(b);
}

bool ShowFocused(QWidget& widget)
{
    QWidget* window = widget.window();
    window->show();
    // The window must be viewable before it gets the focus: the X server answers XSetInputFocus on
    // an unmapped window with a BadMatch error.
    if (!PumpUntil([&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); })) {
        return false;
    }
    // There is no window manager on the test display to give the focus.
    XProbe probe;
    probe.SetInputFocus(window->winId());
    window->activateWindow();
    widget.setFocus();
    return PumpUntil([&] { return QApplication::activeWindow() == window && widget.hasFocus(); });
}

std::string Describe(const XInputEvent& event)
{
    return (event.key ? event.keysym : std::to_string(event.code)) + (event.press ? "+" : "-");
}

std::vector<std::string> Describe(const std::vector<XInputEvent>& events)
{
    std::vector<std::string> texts;
    for (const XInputEvent& event : events) {
        texts.push_back(Describe(event));
    }
    return texts;
}

namespace {

// XKeysymToString returns null for NoSymbol, and a std::string must not be built from null.
std::string KeysymName(KeySym keysym)
{
    const char* name = XKeysymToString(keysym);
    return name != nullptr ? name : "NoSymbol";
}

Display* OpenDisplay()
{
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("the test's X display does not open");
    }
    return display;
}

} // namespace

XProbe::XProbe() : display(OpenDisplay()) {}

XProbe::~XProbe()
{
    XCloseDisplay(display);
}

std::vector<std::string> XProbe::ModifierKeysDown()
{
    // One bit for each of the 256 possible keycodes: keycode 50 is bit 2 of byte 6.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    std::vector<std::string> down;
    // The map holds eight modifiers with max_keypermod slots each, and unused slots are 0. A key
    // assigned to two modifiers is listed twice.
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
        const KeyCode code = modifiers->modifiermap[i];
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) {
            down.push_back(KeysymName(XkbKeycodeToKeysym(display, code, 0, 0)));
        }
    }
    XFreeModifiermap(modifiers);
    return down;
}

unsigned int XProbe::ModifierState()
{
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    return state.mods;
}

void XProbe::LockModifiers(unsigned int mask, bool locked)
{
    // The first mask selects the bits to change and the second gives their new values, so locks
    // outside mask stay as they are.
    XkbLockModifiers(display, XkbUseCoreKbd, mask, locked ? mask : 0);
    XSync(display, False);
}

void XProbe::LockGroup(unsigned int group)
{
    XkbLockGroup(display, XkbUseCoreKbd, group);
    XSync(display, False);
}

std::vector<int> XProbe::EmptyKeycodes()
{
    return KeycodesWith("NoSymbol");
}

std::vector<int> XProbe::KeycodesWith(const std::string& keysymName)
{
    // An empty keycode needs NoSymbol in all its columns, whereas another keysym needs to appear
    // in just one. Ordinary keys often have unused columns that hold NoSymbol, so the plain search
    // would report them as empty.
    const bool empty = keysymName == "NoSymbol";
    const KeySym wanted = empty ? NoSymbol : XStringToKeysym(keysymName.c_str());
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perKeycode = 0;
    KeySym* keysyms =
        XGetKeyboardMapping(display, static_cast<KeyCode>(minimum), maximum - minimum + 1, &perKeycode);
    std::vector<int> codes;
    for (int code = minimum; code <= maximum; ++code) {
        // The mapping is one flat array with perKeycode entries for each keycode, starting at
        // minimum: with minimum 8 and 7 entries, keycode 10 starts at index 14.
        const KeySym* first = keysyms + (code - minimum) * perKeycode;
        const bool match = empty ? std::all_of(first, first + perKeycode, [](KeySym k) { return k == NoSymbol; })
                                 : std::find(first, first + perKeycode, wanted) != first + perKeycode;
        if (match) {
            codes.push_back(code);
        }
    }
    XFree(keysyms);
    return codes;
}

XProbe::Pointer XProbe::QueryPointer()
{
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    Pointer pointer;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &pointer.x, &pointer.y, &windowX, &windowY,
                  &pointer.buttons);
    // The server returns modifiers and buttons in one mask. With Shift and the left button held it
    // is 0x101, and 0x100 remains.
    pointer.buttons &= Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
    return pointer;
}

void XProbe::WarpPointer(int x, int y)
{
    // With no source window the move is unconditional, and with the root as destination x and y
    // are absolute screen coordinates.
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

void XProbe::SetInputFocus(unsigned long window)
{
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

unsigned long XProbe::FocusWindow()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

std::pair<int, int> XProbe::WindowOrigin(unsigned long window)
{
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

XEventWindow::XEventWindow(int x, int y, int width, int height) : display(OpenDisplay())
{
    XSetWindowAttributes attributes{};
    // Selected at creation, before the window is mapped, so that the MapNotify awaited below
    // cannot be missed.
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    window = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned int>(width),
                           static_cast<unsigned int>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWEventMask | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    const auto end = std::chrono::steady_clock::now() + kDefaultWait;
    for (bool mapped = false; !mapped && std::chrono::steady_clock::now() < end;) {
        XEvent event;
        XNextEvent(display, &event);
        mapped = event.type == MapNotify;
    }
    // Done after the wait for MapNotify, since the server refuses the focus to a window that is
    // not viewable.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

XEventWindow::~XEventWindow()
{
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

void XEventWindow::Read(std::chrono::milliseconds wait)
{
    // Events that Xlib has already read into its queue no longer make the socket readable, so poll
    // alone could sleep while they wait. XPending also flushes buffered requests.
    if (XPending(display) == 0) {
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        (void)poll(&descriptor, 1, static_cast<int>(wait.count()));
    }
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XInputEvent recorded;
        switch (event.type) {
        case KeyPress:
        case KeyRelease: {
            recorded.press = event.type == KeyPress;
            recorded.key = true;
            recorded.code = event.xkey.keycode;
            recorded.state = event.xkey.state;
            // Bits 13 and 14 of a core event's state carry the XKB group: state 0x2001 is Shift in
            // group 1.
            const unsigned int group = (event.xkey.state >> 13) & 3;
            recorded.keysym =
                KeysymName(XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.xkey.keycode), group, 0));
            // Unlike the keysym above, this one takes the modifiers into account: Shift with the A
            // key on a US layout records keysym "a" and typed "A".
            char text[16] = {};
            KeySym typed = NoSymbol;
            (void)XLookupString(&event.xkey, text, sizeof text, &typed, nullptr);
            recorded.typed = KeysymName(typed);
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            recorded.press = event.type == ButtonPress;
            recorded.code = event.xbutton.button;
            recorded.state = event.xbutton.state;
            break;
        default:
            // Goes on with the next pending event, so window notifications such as MapNotify never
            // enter the record.
            continue;
        }
        events.push_back(recorded);
    }
}

std::vector<XInputEvent> XEventWindow::WaitForEvents(std::size_t count, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // May return more than count events, since Read takes everything pending, or fewer at the
    // deadline. The caller has to check the size.
    while (events.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Read may also wake for an event it does not record, so the count and the time left are
        // worked out again after each slice of at most 100 ms.
        Read(std::min(left, std::chrono::milliseconds(100)));
    }
    // Leaves the record empty, so the next call returns only events read after this one.
    return std::exchange(events, {});
}

} // namespace test_support
