/*
 * Connects to the compositor as a Wayland client of its own, fetches the keymap text and compiles
 * it with xkbcommon to learn which keysyms can be typed. ReadKeymapText drives the exchange; the
 * listeners run inside its round trips, on the same thread, and leave what they learn in the
 * Connection passed to them as data. Read then walks the keys of each layout and fills the two
 * public containers, or falls back to ASCII when there is no usable keymap.
 */
#include "input/linux/CompositorKeymap.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t kKeymapFormatXkbV1 = 1;
// The compositor sends the keymap right after the keyboard is asked for; a busy one gets this long.
constexpr auto kKeymapWait = std::chrono::seconds(3);
// Levels the compositor presses by itself: none, Shift, AltGr (ISO_Level3_Shift).
constexpr xkb_level_index_t kLevels = 3;
// xkb keycodes are Linux's evdev codes plus 8.
constexpr std::uint32_t kEvdevOffset = 8;

// State of one exchange, shared by the listeners through their data pointer, so it has to stay at
// one address until the display is disconnected.
struct Connection {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::string keymap;
    // Set once a keymap event was handled, even if its text could not be used, so that the wait
    // ends; keymap is then empty.
    bool done = false;
    std::uint32_t capabilities = 0;

    // The proxies belong to the display's connection and must be destroyed before it is
    // disconnected.
    ~Connection()
    {
        if (keyboard != nullptr) {
            wl_keyboard_destroy(keyboard);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
    }
};

void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

void OnCapabilities(void* data, wl_seat* /*seat*/, std::uint32_t capabilities)
{
    static_cast<Connection*>(data)->capabilities = capabilities;
}

void OnSeatName(void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}

const wl_seat_listener kSeatListener{OnCapabilities, OnSeatName};

// Binds the first seat only. Its listener is added at once, so that the capabilities event of the
// next round trip is not missed.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t /*version*/)
{
    auto* connection = static_cast<Connection*>(data);
    if (std::string_view(interface) == wl_seat_interface.name && connection->seat == nullptr) {
        connection->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 2));
        wl_seat_add_listener(connection->seat, &kSeatListener, connection);
    }
}

// The descriptor belongs to the receiver, so it is closed on every path, also for an unknown
// format or a failed mmap. The text is copied out because the mapping ends here.
void OnKeymap(void* data, wl_keyboard* /*keyboard*/, std::uint32_t format, int fd, std::uint32_t size)
{
    auto* connection = static_cast<Connection*>(data);
    if (format == kKeymapFormatXkbV1 && size > 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The size counts the terminating zero.
            connection->keymap.assign(static_cast<const char*>(mapped),
                                      strnlen(static_cast<const char*>(mapped), size));
            munmap(mapped, size);
        }
    }
    close(fd);
    connection->done = true;
}

// These events are of no use here, but libwayland aborts the program when an event arrives for a
// null listener slot, so each slot is filled.
void OnEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void OnLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};
const wl_keyboard_listener kKeyboardListener{OnKeymap, OnEnter, OnLeave, OnKey, OnModifiers, OnRepeat};

std::string ReadKeymapText()
{
    Connection connection;
    connection.display = wl_display_connect(nullptr);
    if (connection.display == nullptr) {
        return {};
    }
    wl_registry* registry = wl_display_get_registry(connection.display);
    // Two round trips follow: the first announces the globals, whereupon OnGlobal binds the seat,
    // and the second brings that seat's capabilities.
    wl_registry_add_listener(registry, &kRegistryListener, &connection);
    // A keyboard is asked for only where the seat has one: mutter 43 ends on the request otherwise.
    if (wl_display_roundtrip(connection.display) < 0 || connection.seat == nullptr ||
        wl_display_roundtrip(connection.display) < 0 ||
        (connection.capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0) {
        wl_registry_destroy(registry);
        return {};
    }
    connection.keyboard = wl_seat_get_keyboard(connection.seat);
    wl_keyboard_add_listener(connection.keyboard, &kKeyboardListener, &connection);
    const auto end = std::chrono::steady_clock::now() + kKeymapWait;
    // Each round trip sends the pending request and runs the listeners. The poll in between lasts
    // 50 ms at most, so that the loop neither spins nor oversleeps the deadline by much.
    while (!connection.done && std::chrono::steady_clock::now() < end) {
        if (wl_display_roundtrip(connection.display) < 0) {
            break;
        }
        if (!connection.done) {
            pollfd readable{wl_display_get_fd(connection.display), POLLIN, 0};
            (void)poll(&readable, 1, 50);
        }
    }
    wl_registry_destroy(registry);
    return connection.keymap;
}

} // namespace

bool CompositorKeymap::Read()
{
    everyLayout.clear();
    firstLayoutKeys.clear();
    const std::string text = ReadKeymapText();
    // A null is passed down the chain, so the one check of keymap below covers a missing text, a
    // failed context and a text that does not compile.
    xkb_context* context = text.empty() ? nullptr : xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = context == nullptr
                             ? nullptr
                             : xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                          XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        if (context != nullptr) {
            xkb_context_unref(context);
        }
        // Covers 0x20 to 0x7E, the space to the tilde. firstLayoutKeys stays empty in this case.
        for (char32_t character = 0x20; character < 0x7F; ++character) {
            everyLayout.insert(xkb_utf32_to_keysym(character));
        }
        return false;
    }
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    // Counts for each keysym the layouts that have it. With a US and a Russian layout, Return
    // reaches 2 and is kept, while the Latin letter a reaches 1 and is not.
    std::map<std::uint32_t, xkb_layout_index_t> layoutsHaving;
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        // A set, so that a keysym found on two keys of a layout counts once; counted twice, it
        // would no longer match the number of layouts.
        std::set<std::uint32_t> inThisLayout;
        // For a key with fewer layouts than the keymap, xkbcommon brings the layout number back
        // into the key's range, so a key defined once counts for every layout.
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
            const xkb_level_index_t levels =
                std::min(xkb_keymap_num_levels_for_key(keymap, code, layout), kLevels);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, level, &syms);
                for (int i = 0; i < count; ++i) {
                    inThisLayout.insert(syms[i]);
                    // The check keeps the unsigned subtraction from wrapping. emplace keeps the
                    // first entry, so the lowest code wins: a keysym on xkb codes 59 and 94 gets
                    // 51. The level is not stored, so a and A lead to the same key.
                    if (layout == 0 && code >= kEvdevOffset) {
                        firstLayoutKeys.emplace(syms[i], code - kEvdevOffset);
                    }
                }
            }
        }
        for (const std::uint32_t keysym : inThisLayout) {
            ++layoutsHaving[keysym];
        }
    }
    for (const auto& [keysym, count] : layoutsHaving) {
        if (count == layouts) {
            everyLayout.insert(keysym);
        }
    }
    // The containers hold plain numbers copied from the keymap, so nothing refers to it after
    // this.
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return true;
}
