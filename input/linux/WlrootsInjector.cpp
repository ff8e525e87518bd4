#include "input/linux/WlrootsInjector.h"

#include "server/InputItems.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// wl_keyboard's keymap format and key states, and the pointer's axis values.
constexpr std::uint32_t kKeymapFormatXkbV1 = 1;
constexpr std::uint32_t kKeyReleased = 0;
constexpr std::uint32_t kKeyPressed = 1;
constexpr std::uint32_t kAxisVertical = 0;
constexpr std::uint32_t kAxisHorizontal = 1;
constexpr std::uint32_t kAxisSourceWheel = 0;
// The distance of one wheel notch in the units of wl_pointer.axis, as libinput reports a mouse's.
constexpr double kNotchDistance = 15.0;

struct ModifierKey {
    KeyModifier bit;
    const char* keysymName; // the key that carries the modifier in our keymap
    const char* realModifier;
    std::uint32_t mask; // the real modifier's bit in a keymap of the "complete" compatibility set
};

// The first keys of our keymap are these modifiers, so that the keymap maps the virtual modifiers
// (Alt, Super) to real ones as a desktop keymap does: clients test either.
constexpr std::array<ModifierKey, 4> kModifierKeys{{
    {ModifierShift, "Shift_L", "Shift", 1u << 0},
    {ModifierCtrl, "Control_L", "Control", 1u << 2},
    {ModifierAlt, "Alt_L", "Mod1", 1u << 3},
    {ModifierWin, "Super_L", "Mod4", 1u << 6},
}};

const wl_registry_listener kRegistryListener{&CWlrootsInjector::OnGlobal, &CWlrootsInjector::OnGlobalRemove};

// An anonymous file holding text, for handing to the compositor.
int TextFile(const std::string& text)
{
    const int fd = memfd_create("vantoro-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    return fd;
}

// The keys the keymap starts with: printable ASCII and the keys the page presses most. Each new keysym
// costs a keymap upload, which the compositor and the focused client compile again (about 20 ms each on
// a busy machine), so that everyday text needs none.
std::vector<std::uint32_t> FirstKeysyms()
{
    std::vector<std::uint32_t> first;
    for (char32_t character = 0x20; character < 0x7F; ++character) {
        first.push_back(xkb_utf32_to_keysym(character));
    }
    first.insert(first.end(), {XKB_KEY_Return, XKB_KEY_Tab, XKB_KEY_BackSpace, XKB_KEY_Delete, XKB_KEY_Escape,
                               XKB_KEY_Left, XKB_KEY_Up, XKB_KEY_Right, XKB_KEY_Down, XKB_KEY_Home, XKB_KEY_End,
                               XKB_KEY_Prior, XKB_KEY_Next});
    return first;
}

} // namespace

std::unique_ptr<CWlrootsInjector> CWlrootsInjector::Connect(std::string& why)
{
    std::unique_ptr<CWlrootsInjector> injector(new CWlrootsInjector);
    injector->display = wl_display_connect(nullptr);
    if (injector->display == nullptr) {
        why = "the Wayland compositor cannot be reached";
        return nullptr;
    }
    injector->registry = wl_display_get_registry(injector->display);
    wl_registry_add_listener(injector->registry, &kRegistryListener, injector.get());
    if (wl_display_roundtrip(injector->display) < 0) {
        why = "the Wayland compositor did not answer";
        return nullptr;
    }
    if (injector->keyboardManager == nullptr || injector->pointerManager == nullptr || injector->seat == nullptr) {
        why = injector->keyboardManager == nullptr ? "the compositor offers no virtual keyboard"
                                                   : "the compositor offers no virtual pointer";
        return nullptr;
    }
    injector->keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(injector->keyboardManager, injector->seat);
    injector->pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(injector->pointerManager, injector->seat);
    injector->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // A compositor that refuses the devices (a policy of its own) closes the connection with an error.
    injector->keysyms = FirstKeysyms();
    if (injector->context == nullptr || !injector->UploadKeymap() || wl_display_roundtrip(injector->display) < 0) {
        why = "the compositor refused a virtual keyboard";
        return nullptr;
    }
    return injector;
}

CWlrootsInjector::~CWlrootsInjector()
{
    if (keyboard != nullptr) {
        zwp_virtual_keyboard_v1_destroy(keyboard);
    }
    if (pointer != nullptr) {
        zwlr_virtual_pointer_v1_destroy(pointer);
    }
    if (keyboardManager != nullptr) {
        zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
    }
    if (pointerManager != nullptr) {
        zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
    }
    if (seat != nullptr) {
        wl_seat_destroy(seat);
    }
    if (registry != nullptr) {
        wl_registry_destroy(registry);
    }
    if (display != nullptr) {
        wl_display_flush(display);
        wl_display_disconnect(display);
    }
    if (context != nullptr) {
        xkb_context_unref(context);
    }
}

void CWlrootsInjector::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                std::uint32_t version)
{
    auto* self = static_cast<CWlrootsInjector*>(data);
    const std::string_view which(interface);
    // The first seat: a desktop session has one.
    if (which == wl_seat_interface.name && self->seat == nullptr) {
        self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
        self->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (which == zwlr_virtual_pointer_manager_v1_interface.name) {
        // Version 2 adds the wheel's notches (axis_discrete); version 1 scrolls by distance only.
        self->pointerManagerVersion = std::min<std::uint32_t>(version, 2);
        self->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_virtual_pointer_manager_v1_interface, self->pointerManagerVersion));
    }
}

void CWlrootsInjector::OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

bool CWlrootsInjector::UploadKeymap()
{
    const std::size_t count = kModifierKeys.size() + keysyms.size();
    std::string text = "xkb_keymap {\nxkb_keycodes \"vantoro\" {\nminimum = 8;\nmaximum = " +
                       std::to_string(std::max<std::size_t>(count + 8, 9)) + ";\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += "<K" + std::to_string(i + 1) + "> = " + std::to_string(i + 9) + ";\n";
    }
    text += "};\nxkb_types \"vantoro\" { include \"complete\" };\n"
            "xkb_compatibility \"vantoro\" { include \"complete\" };\nxkb_symbols \"vantoro\" {\n";
    for (std::size_t i = 0; i < kModifierKeys.size(); ++i) {
        const std::string key = "<K" + std::to_string(i + 1) + ">";
        text += "key " + key + " {[ " + kModifierKeys[i].keysymName + " ]};\nmodifier_map " +
                kModifierKeys[i].realModifier + " { " + key + " };\n";
    }
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        std::array<char, 64> name{};
        if (xkb_keysym_get_name(keysyms[i], name.data(), name.size()) <= 0) {
            std::strcpy(name.data(), "NoSymbol");
        }
        text += "key <K" + std::to_string(kModifierKeys.size() + i + 1) + "> {[ " + name.data() + " ]};\n";
    }
    text += "};\n};\n";
    // The compositor checks the keymap; one it cannot read ends the connection, so it is read here first.
    xkb_keymap* check =
        xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (check == nullptr) {
        return false;
    }
    xkb_keymap_unref(check);
    const int fd = TextFile(text);
    if (fd < 0) {
        return false;
    }
    // The size includes the terminating zero, which the compositor's reader expects.
    zwp_virtual_keyboard_v1_keymap(keyboard, kKeymapFormatXkbV1, fd, static_cast<std::uint32_t>(text.size() + 1));
    close(fd);
    return true;
}

std::uint32_t CWlrootsInjector::KeyOf(std::uint32_t keysym)
{
    const auto found = std::find(keysyms.begin(), keysyms.end(), keysym);
    if (found != keysyms.end()) {
        return static_cast<std::uint32_t>(kModifierKeys.size() + (found - keysyms.begin()) + 1);
    }
    if (keysyms.size() >= kMaxKeys) {
        keysyms = FirstKeysyms();
    }
    keysyms.push_back(keysym);
    if (!UploadKeymap()) {
        keysyms.pop_back();
        return 0;
    }
    return static_cast<std::uint32_t>(kModifierKeys.size() + keysyms.size());
}

std::uint32_t CWlrootsInjector::ModifierMask(std::uint8_t modifiers) const
{
    std::uint32_t mask = 0;
    for (const ModifierKey& key : kModifierKeys) {
        if ((modifiers & key.bit) != 0) {
            mask |= key.mask;
        }
    }
    return mask;
}

std::uint32_t CWlrootsInjector::Now() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void CWlrootsInjector::PressKeysym(std::uint32_t keysym, std::uint8_t modifiers)
{
    const std::uint32_t key = KeyOf(keysym);
    if (key == 0) {
        return;
    }
    const std::uint32_t mask = ModifierMask(modifiers);
    if (mask != modifiersHeld) {
        zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(keyboard, Now(), key, kKeyPressed);
    zwp_virtual_keyboard_v1_key(keyboard, Now(), key, kKeyReleased);
    if (mask != modifiersHeld) {
        zwp_virtual_keyboard_v1_modifiers(keyboard, modifiersHeld, 0, 0, 0);
    }
}

void CWlrootsInjector::HoldModifiers(std::uint8_t modifiers)
{
    const std::uint32_t mask = ModifierMask(modifiers);
    if (mask != modifiersHeld) {
        modifiersHeld = mask;
        zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
    }
}

void CWlrootsInjector::RelativeMotion(int dx, int dy)
{
    zwlr_virtual_pointer_v1_motion(pointer, Now(), wl_fixed_from_int(dx), wl_fixed_from_int(dy));
    zwlr_virtual_pointer_v1_frame(pointer);
}

void CWlrootsInjector::Button(std::uint32_t button, bool down)
{
    zwlr_virtual_pointer_v1_button(pointer, Now(), button, down ? kKeyPressed : kKeyReleased);
    zwlr_virtual_pointer_v1_frame(pointer);
}

void CWlrootsInjector::Wheel(bool horizontal, int notches)
{
    if (notches == 0) {
        return;
    }
    // Wayland's vertical axis grows downwards: a notch up is negative.
    const int steps = horizontal ? notches : -notches;
    const std::uint32_t axis = horizontal ? kAxisHorizontal : kAxisVertical;
    const wl_fixed_t distance = wl_fixed_from_double(kNotchDistance * steps);
    if (pointerManagerVersion >= 2) {
        zwlr_virtual_pointer_v1_axis_source(pointer, kAxisSourceWheel);
        zwlr_virtual_pointer_v1_axis_discrete(pointer, Now(), axis, distance, steps);
    } else {
        zwlr_virtual_pointer_v1_axis(pointer, Now(), axis, distance);
    }
    zwlr_virtual_pointer_v1_frame(pointer);
}

bool CWlrootsInjector::Flush()
{
    // The compositor sends nothing unasked but errors, which end the connection and fail the flush. A
    // full socket (a long text while the compositor is busy) is waited out.
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            return false;
        }
        pollfd writable{wl_display_get_fd(display), POLLOUT, 0};
        if (poll(&writable, 1, 1000) < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}
