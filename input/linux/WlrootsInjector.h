// Typing and pointer input on a wlroots compositor (sway, Hyprland, river, labwc...): a virtual keyboard
// (zwp_virtual_keyboard_v1) that carries a keymap of our own, and a virtual pointer
// (zwlr_virtual_pointer_v1). The compositor treats both as devices of the seat, so they reach the native
// Wayland windows and XWayland's alike, and it asks the user nothing. Internal to input/linux.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct xkb_context;

class CWlrootsInjector {
  public:
    // The keymap is ours: each keysym typed gets a key of its own, and the keymap is uploaded again
    // whenever a keysym is new, so any Unicode character types without Shift or a layout's help. The
    // compositor sends a client the new keymap ahead of the key events that follow, in order. It starts
    // with printable ASCII and the common named keys. Past this many keys it starts over, so that a
    // client's keymap stays small (and keycodes stay below 256, which X11 clients through XWayland need).
    static constexpr std::size_t kMaxKeys = 200;

    // Connects to the session's compositor (WAYLAND_DISPLAY) and makes the two devices; nullptr when
    // there is no compositor or it lacks one of the protocols, with why saying which.
    [[nodiscard]] static std::unique_ptr<CWlrootsInjector> Connect(std::string& why);
    ~CWlrootsInjector();
    CWlrootsInjector(const CWlrootsInjector&) = delete;
    CWlrootsInjector& operator=(const CWlrootsInjector&) = delete;

    // Presses and releases the key of keysym, with the KeyModifier bits held around it.
    void PressKeysym(std::uint32_t keysym, std::uint8_t modifiers);
    // Holds (or lets go) the KeyModifier bits for the pointer events that follow.
    void HoldModifiers(std::uint8_t modifiers);
    void RelativeMotion(int dx, int dy);
    // button: Linux's BTN_LEFT, BTN_RIGHT or BTN_MIDDLE.
    void Button(std::uint32_t button, bool down);
    // Wheel notches as the phone counts them: vertical up positive, horizontal right positive.
    void Wheel(bool horizontal, int notches);
    // Sends what is queued to the compositor; false when the connection is gone.
    [[nodiscard]] bool Flush();

    // The registry's listener: binds the seat and the two managers.
    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

  private:
    CWlrootsInjector() = default;
    [[nodiscard]] std::uint32_t KeyOf(std::uint32_t keysym);
    [[nodiscard]] bool UploadKeymap();
    [[nodiscard]] std::uint32_t ModifierMask(std::uint8_t modifiers) const;
    [[nodiscard]] std::uint32_t Now() const;

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    std::uint32_t pointerManagerVersion = 0;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    xkb_context* context = nullptr;
    std::vector<std::uint32_t> keysyms; // the keymap's keys in order: evdev keycode = index + 1
    std::uint32_t modifiersHeld = 0;
};
