// What the compositor's own keymap can type, as a Wayland client learns it (wl_keyboard's keymap): for
// typing by keysym through a compositor that looks the keysym up in that keymap, in its active layout,
// as the RemoteDesktop portal's keysym calls do on GNOME and KDE. Internal to input/linux.
#pragma once

#include <cstdint>
#include <map>
#include <set>

struct CompositorKeymap {
    // Reads the keymap of the compositor that WAYLAND_DISPLAY names; false when none came, and then
    // printable ASCII is taken as typable (the US layout, which a desktop's first layout nearly always
    // carries as well).
    [[nodiscard]] bool Read();

    // Keysyms that every layout of the keymap types, unshifted, with Shift or with AltGr (ISO
    // Level 3): pressed by keysym, they arrive whichever layout is active.
    std::set<std::uint32_t> everyLayout;
    // The Linux (evdev) key code of each keysym of the first layout, for shortcuts by key.
    std::map<std::uint32_t, std::uint32_t> firstLayoutKeys;
};
