// server/InputItems.h (through Injection.h) comes before the X headers, whose KeyPress is a macro.
#include "input/linux/Injection.h"

#include "input/linux/X11Injector.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr char kNoDisplay[] = "No X11 display: typing is not possible";
constexpr char kWaylandWithoutX11[] = "Wayland session without X11 (XWayland): typing is not possible";
constexpr char kNoXTest[] = "The X server lacks the XTest extension: typing is not possible";
constexpr char kNoXkb[] = "The X server lacks the XKEYBOARD extension: typing is not possible";

struct ModifierKeysyms {
    KeyModifier bit;
    KeySym left;
    KeySym right;
};

constexpr std::array<ModifierKeysyms, 4> kModifierKeys{{
    {ModifierCtrl, XK_Control_L, XK_Control_R},
    {ModifierAlt, XK_Alt_L, XK_Alt_R},
    {ModifierShift, XK_Shift_L, XK_Shift_R},
    {ModifierWin, XK_Super_L, XK_Super_R},
}};

// Keysyms of a keycode as the server has them now (core protocol: group 1 first).
std::vector<KeySym> ServerKeysyms(Display* display, KeyCode code)
{
    int perKeycode = 0;
    KeySym* keysyms = XGetKeyboardMapping(display, code, 1, &perKeycode);
    if (keysyms == nullptr) {
        return {};
    }
    std::vector<KeySym> result(keysyms, keysyms + std::max(perKeycode, 0));
    XFree(keysyms);
    return result;
}

// The spare keycodes' records are root-window properties named with this prefix and the hexadecimal
// id of their owner's window; each holds pairs of a keycode and a keysym it may carry.
constexpr std::string_view kRecordPrefix = "_VANTORO_SPARE_KEYS_";

// The key carries the mapping a spare keycode is given for keysym (MapSpareKey), and nothing else.
bool CarriesSpareMapping(Display* display, KeyCode code, KeySym keysym)
{
    const std::vector<KeySym> keysyms = ServerKeysyms(display, code);
    return !keysyms.empty() && keysyms[0] == keysym &&
           std::all_of(keysyms.begin(), keysyms.end(), [&](KeySym k) { return k == keysym || k == NoSymbol; });
}

} // namespace

CX11Injector& CX11Injector::Instance()
{
    static CX11Injector injector;
    return injector;
}

CX11Injector::Use::Use() : injector(&Instance()), lock(injector->mutex), ready(injector->Open()) {}

CX11Injector::~CX11Injector()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    spareUsed.notify_all();
    if (restorer.joinable()) {
        restorer.join();
    }
    if (display != nullptr) {
        RestoreSpareKeys();
        XSync(display, False);
        if (keymap != nullptr) {
            XkbFreeKeyboard(keymap, 0, True);
        }
        XCloseDisplay(display);
    }
}

bool CX11Injector::Open()
{
    if (display != nullptr) {
        return true;
    }
    // The display does not come and go while the program runs (its window needs it too): one try.
    if (openTried) {
        return false;
    }
    openTried = true;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        unavailable = IsWaylandSession() ? kWaylandWithoutX11 : kNoDisplay;
        return false;
    }
    // The connection is used by the input thread and by the thread that restores idle spare keycodes,
    // always under the mutex: Xlib needs no thread initialization for that (XInitThreads, called this
    // late, would even be unsafe with a libX11 older than 1.8, where it must be the process's first call).
    Display* opened = XOpenDisplay(nullptr);
    if (opened == nullptr) {
        unavailable = kNoDisplay;
        return false;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(opened, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(opened);
        unavailable = kNoXTest;
        return false;
    }
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(opened, &opcode, &xkbEventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(opened);
        unavailable = kNoXkb;
        return false;
    }
    // Layout changes (setxkbmap, a layout switcher) arrive as events; they are read before each lookup.
    const unsigned int events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    (void)XkbSelectEvents(opened, XkbUseCoreKbd, events, events);
    display = opened;
    GiveBackLeftoverSpareKeys();
    MakeRecord();
    return true;
}

void CX11Injector::MakeRecord()
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    recordOwner = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                CWOverrideRedirect, &attributes);
    std::array<char, 64> name{};
    (void)std::snprintf(name.data(), name.size(), "%.*s%lx", static_cast<int>(kRecordPrefix.size()),
                        kRecordPrefix.data(), recordOwner);
    recordAtom = XInternAtom(display, name.data(), False);
}

// Written before a keycode's new mapping goes out, on the same connection: the X server carries out
// the two in that order, so a copy killed at any moment leaves a record of every keysym it gave.
void CX11Injector::WriteRecord()
{
    if (recordAtom == None) {
        return;
    }
    std::vector<long> pairs;
    for (const SpareKey& spare : spares) {
        for (const KeySym keysym : {spare.keysym, spare.previous}) {
            if (keysym != NoSymbol) {
                pairs.push_back(spare.code);
                pairs.push_back(static_cast<long>(keysym));
            }
        }
    }
    const Window root = DefaultRootWindow(display);
    if (pairs.empty()) {
        XDeleteProperty(display, root, recordAtom);
        return;
    }
    XChangeProperty(display, root, recordAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
}

// The records of copies whose window is gone: their keycodes that still carry what the copy gave them
// get their empty mapping back. A keycode another program has mapped since stays as it is, and so do
// the records of copies still running (another user's test, a second display's copy).
void CX11Injector::GiveBackLeftoverSpareKeys()
{
    const Window root = DefaultRootWindow(display);
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &childCount) == 0) {
        return;
    }
    const std::vector<Window> windows(children, children + childCount);
    if (children != nullptr) {
        XFree(children);
    }
    int propertyCount = 0;
    Atom* properties = XListProperties(display, root, &propertyCount);
    if (properties == nullptr) {
        return;
    }
    std::vector<char*> names(static_cast<std::size_t>(propertyCount), nullptr);
    const bool named = propertyCount > 0 && XGetAtomNames(display, properties, propertyCount, names.data()) != 0;
    for (int i = 0; named && i < propertyCount; ++i) {
        const std::string_view name = names[static_cast<std::size_t>(i)];
        if (!name.starts_with(kRecordPrefix)) {
            continue;
        }
        const Window owner = std::strtoul(std::string(name.substr(kRecordPrefix.size())).c_str(), nullptr, 16);
        if (std::find(windows.begin(), windows.end(), owner) != windows.end()) {
            continue; // its copy runs
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, properties[i], 0, 4096, True, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && format == 32) {
            const auto* pairs = reinterpret_cast<const long*>(data);
            for (unsigned long k = 0; k + 1 < count; k += 2) {
                const auto code = static_cast<unsigned long>(pairs[k]);
                const auto keysym = static_cast<KeySym>(static_cast<unsigned long>(pairs[k + 1]));
                if (code >= 8 && code <= 255 && CarriesSpareMapping(display, static_cast<KeyCode>(code), keysym)) {
                    (void)MapSpareKey(static_cast<KeyCode>(code), NoSymbol);
                }
            }
        }
        if (data != nullptr) {
            XFree(data);
        }
    }
    for (char* name : names) {
        if (name != nullptr) {
            XFree(name);
        }
    }
    XFree(properties);
    XSync(display, False);
}

void CX11Injector::ReadEvents()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != xkbEventBase) {
            continue; // core MappingNotify and the like: the XKB events below say the same
        }
        const auto& xkbEvent = reinterpret_cast<const XkbEvent&>(event);
        if (xkbEvent.any.xkb_type == XkbNewKeyboardNotify ||
            (xkbEvent.any.xkb_type == XkbMapNotify && !OnlySpareKeysChanged(xkbEvent.map))) {
            keymapStale = true;
        }
    }
}

// Each spare keycode given a keysym changes the keymap; reading the whole keymap again for that would
// cost a round trip for all of it with each such character.
bool CX11Injector::OnlySpareKeysChanged(const XkbMapNotifyEvent& event) const
{
    if ((event.changed & (XkbKeyTypesMask | XkbVirtualModsMask)) != 0) {
        return false;
    }
    const auto spareOnly = [&](unsigned int mask, int first, int count) {
        if ((event.changed & mask) == 0) {
            return true;
        }
        for (int code = first; code < first + count; ++code) {
            if (code < 0 || code >= static_cast<int>(claimed.size()) || !claimed[static_cast<std::size_t>(code)]) {
                return false;
            }
        }
        return true;
    };
    return spareOnly(XkbKeySymsMask, event.first_key_sym, event.num_key_syms) &&
           spareOnly(XkbKeyActionsMask, event.first_key_act, event.num_key_acts) &&
           spareOnly(XkbKeyBehaviorsMask, event.first_key_behavior, event.num_key_behaviors) &&
           spareOnly(XkbExplicitComponentsMask, event.first_key_explicit, event.num_key_explicit) &&
           spareOnly(XkbModifierMapMask, event.first_modmap_key, event.num_modmap_keys) &&
           spareOnly(XkbVirtualModMapMask, event.first_vmodmap_key, event.num_vmodmap_keys);
}

bool CX11Injector::LoadKeymap()
{
    ReadEvents();
    if (keymap != nullptr && !keymapStale) {
        return true;
    }
    if (keymap != nullptr) {
        XkbFreeKeyboard(keymap, 0, True);
    }
    // With the explicit components, which the spare keycodes' mapping sets.
    keymap = XkbGetMap(display, XkbAllClientInfoMask | XkbExplicitComponentsMask, XkbUseCoreKbd);
    if (keymap != nullptr && (keymap->server == nullptr || keymap->server->c_explicit == nullptr)) {
        XkbFreeKeyboard(keymap, 0, True);
        keymap = nullptr;
    }
    keymapStale = keymap == nullptr;
    return keymap != nullptr;
}

// The group and the modifiers in effect (Caps Lock, Num Lock, a level lock, keys held at the PC), in
// the form of a core event's state.
unsigned int CX11Injector::CurrentState()
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        return 0;
    }
    return XkbBuildCoreState(state.mods, state.group);
}

// The keysym that a client sees for the key in that state: the level the key's type picks, and a
// capital letter when Caps Lock is on and the type does not use it (as Xlib and xkbcommon do).
KeySym CX11Injector::Produced(KeyCode code, unsigned int state) const
{
    unsigned int consumed = 0;
    KeySym keysym = NoSymbol;
    if (!XkbTranslateKeyCode(keymap, code, state, &consumed, &keysym)) {
        return NoSymbol;
    }
    if ((state & LockMask) != 0 && (consumed & LockMask) == 0) {
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(keysym, &lower, &upper);
        keysym = upper;
    }
    return keysym;
}

std::optional<KeyStroke> CX11Injector::CharacterKey(char32_t character)
{
    if (!LoadKeymap()) {
        return std::nullopt;
    }
    const unsigned int state = CurrentState();
    for (const bool shift : {false, true}) {
        for (int code = keymap->min_key_code; code <= keymap->max_key_code; ++code) {
            if (claimed[static_cast<std::size_t>(code)]) {
                continue;
            }
            const KeySym keysym = Produced(static_cast<KeyCode>(code), shift ? state | ShiftMask : state);
            if (keysym != NoSymbol && !IsKeypadKey(keysym) && xkb_keysym_to_utf32(keysym) == character) {
                return KeyStroke{static_cast<KeyCode>(code), shift};
            }
        }
    }
    const std::optional<KeyCode> code = GiveSpareKey(xkb_utf32_to_keysym(character));
    if (!code) {
        return std::nullopt;
    }
    return KeyStroke{*code, false};
}

std::optional<KeyCode> CX11Injector::KeymapKey(KeySym keysym, int currentGroup) const
{
    int widest = 0;
    for (int code = keymap->min_key_code; code <= keymap->max_key_code; ++code) {
        widest = std::max(widest, static_cast<int>(XkbKeyGroupsWidth(keymap, code)));
    }
    const auto find = [&](bool inCurrentGroup) -> std::optional<KeyCode> {
        for (int level = 0; level < widest; ++level) {
            for (int code = keymap->min_key_code; code <= keymap->max_key_code; ++code) {
                const int groups = XkbKeyNumGroups(keymap, code);
                if (claimed[static_cast<std::size_t>(code)] || groups == 0) {
                    continue;
                }
                for (int group = 0; group < groups; ++group) {
                    // A key with fewer groups than the current one wraps it, as the server does.
                    if ((group == currentGroup % groups) != inCurrentGroup) {
                        continue;
                    }
                    if (level < XkbKeyGroupWidth(keymap, code, group) &&
                        XkbKeySymEntry(keymap, code, level, group) == keysym) {
                        return static_cast<KeyCode>(code);
                    }
                }
            }
        }
        return std::nullopt;
    };
    if (const auto code = find(true)) {
        return code;
    }
    return find(false);
}

std::optional<KeyCode> CX11Injector::KeysymKey(KeySym keysym, KeySym alternative)
{
    if (keysym == NoSymbol) {
        return std::nullopt;
    }
    if (const auto code = LayoutKey({keysym, alternative})) {
        return code;
    }
    return GiveSpareKey(keysym);
}

std::optional<KeyCode> CX11Injector::LayoutKey(std::initializer_list<KeySym> keysyms)
{
    if (!LoadKeymap()) {
        return std::nullopt;
    }
    const int group = XkbGroupForCoreState(CurrentState());
    for (const KeySym keysym : keysyms) {
        if (keysym == NoSymbol) {
            continue;
        }
        if (const auto code = KeymapKey(keysym, group)) {
            return code;
        }
    }
    return std::nullopt;
}

bool CX11Injector::StillMapped(const SpareKey& spare) const
{
    const std::vector<KeySym> keysyms = ServerKeysyms(display, spare.code);
    return !keysyms.empty() && keysyms[0] == spare.keysym;
}

// Keycodes without any keysym, highest first; each is asked of the server once more, because another
// program may have given it a keysym since the keymap was read.
void CX11Injector::ClaimSpareKeys()
{
    for (int code = keymap->max_key_code; code >= keymap->min_key_code && spares.size() < kSpareKeyCount; --code) {
        if (claimed[static_cast<std::size_t>(code)] || XkbKeyNumGroups(keymap, code) != 0) {
            continue;
        }
        const std::vector<KeySym> keysyms = ServerKeysyms(display, static_cast<KeyCode>(code));
        if (std::all_of(keysyms.begin(), keysyms.end(), [](KeySym keysym) { return keysym == NoSymbol; })) {
            claimed[static_cast<std::size_t>(code)] = true;
            SpareKey spare;
            spare.code = static_cast<KeyCode>(code);
            spares.push_back(spare);
        }
    }
}

std::optional<KeyCode> CX11Injector::GiveSpareKey(KeySym keysym)
{
    if (keysym == NoSymbol) {
        return std::nullopt;
    }
    SpareKey* chosen = nullptr;
    for (SpareKey& spare : spares) {
        if (spare.keysym == keysym && StillMapped(spare)) {
            chosen = &spare;
            break;
        }
    }
    if (chosen == nullptr) {
        if (spares.size() < kSpareKeyCount) {
            ClaimSpareKeys();
        }
        if (spares.empty()) {
            return std::nullopt;
        }
        chosen = &*std::min_element(spares.begin(), spares.end(),
                                    [](const SpareKey& a, const SpareKey& b) { return a.lastUse < b.lastUse; });
        const auto age = std::chrono::steady_clock::now() - chosen->lastUse;
        if (chosen->keysym != NoSymbol && age < kSpareKeyReuseAge) {
            std::this_thread::sleep_for(kSpareKeyReuseAge - age);
        }
        chosen->previous = chosen->keysym;
        chosen->keysym = keysym;
        WriteRecord();
        if (!MapSpareKey(chosen->code, keysym)) {
            chosen->keysym = NoSymbol;
            return std::nullopt;
        }
    }
    chosen->lastUse = std::chrono::steady_clock::now();
    lastSpareUse = chosen->lastUse;
    if (!restorer.joinable()) {
        restorer = std::thread(&CX11Injector::RestoreWhenIdle, this);
    }
    spareUsed.notify_all();
    return chosen->code;
}

// The keysym goes on both levels of the alphabetic type, set explicitly: the key then uses up Shift
// and Caps Lock, so that it types the keysym itself in any state. With the type the server would
// infer, Caps Lock made clients capitalize the letters (é typed as É), and ß came out as nothing.
// NoSymbol gives the key its empty mapping back.
bool CX11Injector::MapSpareKey(KeyCode code, KeySym keysym)
{
    if (!LoadKeymap()) {
        return false;
    }
    XkbMapChangesRec changes{};
    int type = XkbAlphabeticIndex;
    const int groups = keysym == NoSymbol ? 0 : 1;
    if (XkbChangeTypesOfKey(keymap, code, groups, XkbGroup1Mask, &type, &changes) != Success) {
        return false;
    }
    if (groups > 0) {
        KeySym* keysyms = XkbKeySymsPtr(keymap, code);
        keysyms[0] = keysym;
        keysyms[1] = keysym;
    }
    keymap->server->c_explicit[code] = groups > 0 ? XkbExplicitKeyType1Mask : 0;
    changes.changed |= XkbKeySymsMask | XkbExplicitComponentsMask;
    changes.first_key_sym = code;
    changes.num_key_syms = 1;
    changes.first_key_explicit = code;
    changes.num_key_explicit = 1;
    return XkbChangeMap(display, keymap, &changes);
}

// Gives the spare keycodes their empty mapping back and lets them go: another program may take them.
void CX11Injector::RestoreSpareKeys()
{
    for (const SpareKey& spare : spares) {
        if (spare.keysym != NoSymbol) {
            (void)MapSpareKey(spare.code, NoSymbol);
        }
        claimed[spare.code] = false;
    }
    spares.clear();
    WriteRecord(); // after the mappings: a copy killed before sees the record still
}

void CX11Injector::RestoreWhenIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (spares.empty()) {
            spareUsed.wait(lock);
            continue;
        }
        const auto due = lastSpareUse + kSpareKeyIdleTime;
        if (std::chrono::steady_clock::now() >= due) {
            RestoreSpareKeys();
            XFlush(display);
            continue;
        }
        spareUsed.wait_until(lock, due);
    }
}

void CX11Injector::ModifierKeys(std::uint8_t modifiers, bool up)
{
    for (std::size_t i = 0; i < kModifierKeys.size(); ++i) {
        const ModifierKeysyms& modifier = kModifierKeys[up ? kModifierKeys.size() - 1 - i : i];
        if ((modifiers & modifier.bit) == 0) {
            continue;
        }
        if (const auto code = LayoutKey({modifier.left, modifier.right})) {
            Key(*code, !up);
        }
    }
}

void CX11Injector::Key(KeyCode code, bool down)
{
    (void)XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

void CX11Injector::Button(unsigned int button, bool down)
{
    (void)XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
}

void CX11Injector::RelativeMotion(int dx, int dy)
{
    (void)XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
}

void CX11Injector::Flush()
{
    XFlush(display);
}

bool IsWaylandSession()
{
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    return (waylandDisplay != nullptr && *waylandDisplay != '\0') ||
           (sessionType != nullptr && std::string_view(sessionType) == "wayland");
}

bool CanInjectThroughX11(std::string& why)
{
    const CX11Injector::Use x;
    why = x.Ready() ? "" : x->Unavailable();
    return x.Ready();
}
