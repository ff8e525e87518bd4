/*
 * Asks the program that owns the X11 clipboard for its text and waits for its answer until a
 * deadline. The request names a property on a window created here; the owner writes the text
 * there, and a SelectionNotify event tells that it can be fetched. Smart pointers hold the
 * connection, the replies and the events, so an early return frees them too.
 */
#include "input/linux/ClipboardAccess.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct Freer {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, Freer>;

// Creates the atom if the server does not know it yet (only_if_exists is 0); XCB_NONE when the
// request fails.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

} // namespace

std::optional<std::string> ReadClipboardText(std::chrono::milliseconds wait)
{
    // xcb_connect returns an object even on failure, so the error state is checked rather than
    // null, and that object needs xcb_disconnect as well.
    const std::unique_ptr<xcb_connection_t, ConnectionCloser> owned(xcb_connect(nullptr, nullptr));
    xcb_connection_t* connection = owned.get();
    if (xcb_connection_has_error(connection) != 0) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    const xcb_atom_t property = Atom(connection, "VANTORO_SAVED_CLIPBOARD");
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr));
    if (screen == nullptr || !owner || owner->owner == XCB_NONE) {
        return std::nullopt;
    }
    // The owner needs a window to write the property to; this one is never mapped and goes away
    // with the connection.
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The deadline is looked at only once the event queue is empty, so an answer that has
            // already arrived is still taken.
            if (left.count() <= 0 || xcb_connection_has_error(connection) != 0) {
                return std::nullopt;
            }
            pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
            (void)poll(&readable, 1, static_cast<int>(left.count()));
            continue;
        }
        const Reply<xcb_generic_event_t> held(event);
        // The top bit marks events sent by another client, as the owner's answer is: 159 & 0x7F is
        // 31, XCB_SELECTION_NOTIFY.
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        // No property means that the owner cannot give the text as UTF8_STRING.
        if (notify->property == XCB_NONE) {
            return std::nullopt;
        }
        // The length counts units of four bytes, so 1 << 24 allows 64 MiB; the 1 before the window
        // deletes the property once it is read.
        const Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
            connection, xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
            nullptr));
        // A text sent in pieces has the type INCR here and ends at this check. An empty UTF-8 text
        // passes and gives an empty string, not nullopt.
        if (!value || value->type != utf8 || value->format != 8) {
            return std::nullopt;
        }
        const auto* data = static_cast<const char*>(xcb_get_property_value(value.get()));
        return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
    }
}
