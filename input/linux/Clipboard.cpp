#include "input/linux/ClipboardAccess.h"
#include "input/linux/Injection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// On X11 the clipboard is a promise: the owner of the CLIPBOARD selection hands its text to every
// program that asks, for as long as it owns it. The owner here is a thread with an XCB connection and
// an invisible window of its own, so that neither the input thread nor the window thread has to
// answer; XCB (rather than Xlib) because its errors, such as a requestor window that went away in the
// middle of a transfer, come back as events instead of going to a process-wide handler.

namespace {

// What one text is served as.
struct ClipboardContent {
    std::string utf8;
    std::string latin1;     // STRING: ISO 8859-1, '?' for characters it lacks
    bool isPrivate = false; // offered with the password manager's hint, never handed to a clipboard manager
};

// The hint that KDE's Klipper and the clipboard managers that follow it read as "do not keep this in the
// history": the target "x-kde-passwordManagerHint" with the content "secret".
constexpr char kPasswordHintTarget[] = "x-kde-passwordManagerHint";
constexpr char kPasswordHint[] = "secret";

std::string Utf8Of(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t unit : text) {
        auto code = static_cast<std::uint32_t>(unit);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::string Latin1Of(const std::wstring& text)
{
    std::string out(text.size(), '?');
    std::transform(text.begin(), text.end(), out.begin(), [](wchar_t unit) {
        return static_cast<std::uint32_t>(unit) <= 0xFF ? static_cast<char>(unit) : '?';
    });
    return out;
}

// Texts above this size go out in pieces of this size (the INCR protocol), as other owners do; below
// the server's request limit either way.
constexpr std::size_t kIncrementSize = 256 * 1024;
// A transfer in pieces whose requestor has not asked for the next one for this long is given up.
constexpr auto kStalledTransfer = std::chrono::seconds(10);
// SetClipboardText waits this long at most for the X server to confirm the ownership.
constexpr auto kOwnershipWait = std::chrono::seconds(5);
// A paste whose text the target has not asked for within this time is not waited for any longer: it
// went to a window that does not paste (or the focus is on a window of another client than the one
// that reads, which a window manager could do). A busy target that is slow to read still gets its text.
constexpr auto kPasteReadLimit = std::chrono::seconds(1);
// At the end, a clipboard manager is given this long to take over the text.
constexpr auto kHandOverLimit = std::chrono::seconds(2);

struct Atoms {
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t text = XCB_NONE;
    xcb_atom_t textPlainUtf8 = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t timeProbe = XCB_NONE; // a property of the owner's window, changed to learn the server time
    xcb_atom_t clipboardManager = XCB_NONE;
    xcb_atom_t saveTargets = XCB_NONE;
    xcb_atom_t passwordHint = XCB_NONE;
};

// One text going out in pieces to one requestor's property.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::shared_ptr<const ClipboardContent> content;
    const std::string* data = nullptr; // in content
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point lastActivity;
};

class CClipboardOwner {
  public:
    static CClipboardOwner& Instance()
    {
        static CClipboardOwner owner;
        return owner;
    }
    CClipboardOwner(const CClipboardOwner&) = delete;
    CClipboardOwner& operator=(const CClipboardOwner&) = delete;
    ~CClipboardOwner();

    bool Own(std::shared_ptr<const ClipboardContent> content);
    // The text of the last Own was just pasted: a number for it, which Served then takes.
    std::uint64_t Pasted();
    // Waits up to wait for the target of the paste to have been given its text; false when it has, or
    // when it did not ask for it in time.
    bool AwaitingRead(std::uint64_t paste, std::chrono::milliseconds wait);
    bool WasRead(std::uint64_t paste);
    // Waits up to wait for a program to have asked for the list of targets of the last text set; true
    // when one has.
    bool AwaitOffered(std::chrono::milliseconds wait);
    // Whether reads of the text set last count as its paste: not while the compositor and a clipboard
    // manager make their own copies of a new text, before the paste goes out.
    void CountReads(bool count);

  private:
    CClipboardOwner() = default;
    void ThreadMain();
    bool Connect();
    void Serve();
    void Handle(const xcb_generic_event_t& event);
    bool TakeOwnership(std::shared_ptr<const ClipboardContent> content);
    void Answer(const xcb_selection_request_event_t& request);
    bool WriteTarget(const xcb_selection_request_event_t& request, xcb_atom_t property);
    void WriteData(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const std::string& data);
    void SendNextPiece(const xcb_property_notify_event_t& event);
    void DropStalledTransfers();
    void Wake();
    void HandOver();
    void NoteServed(const xcb_selection_request_event_t& request);
    [[nodiscard]] std::uint32_t ClientOf(xcb_window_t window) const { return window & ~resourceMask; }

    // Shared with the callers of Own, under mutex.
    std::mutex mutex;
    std::condition_variable answered;
    std::shared_ptr<const ClipboardContent> request;
    std::uint64_t requested = 0;
    std::uint64_t done = 0;
    bool doneResult = false;
    bool stopping = false;
    bool threadEnded = false;
    int wakeDescriptor = -1;
    std::thread thread;
    std::uint64_t servedTicket = 0;    // the latest text that the window with the focus was given
    std::uint64_t offeredTicket = 0;   // the latest text whose list of targets a program asked for
    std::uint64_t uncountedTicket = 0; // a text whose reads are not its paste yet
    std::chrono::steady_clock::time_point pastedAt;
    std::condition_variable served;

    // The owner thread's alone.
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    Atoms atoms;
    std::shared_ptr<const ClipboardContent> content; // what is served while this program owns CLIPBOARD
    std::uint64_t contentTicket = 0;
    std::uint32_t focusClient = 0; // the X client with the focus when the text was set; 0: unknown
    std::uint32_t resourceMask = 0;
    xcb_timestamp_t ownedSince = 0;
    std::vector<Transfer> transfers;
};

CClipboardOwner::~CClipboardOwner()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    Wake();
    if (thread.joinable()) {
        thread.join();
    }
    if (wakeDescriptor >= 0) {
        (void)close(wakeDescriptor);
    }
}

void CClipboardOwner::Wake()
{
    if (wakeDescriptor >= 0) {
        const std::uint64_t one = 1;
        (void)!write(wakeDescriptor, &one, sizeof one);
    }
}

bool CClipboardOwner::Own(std::shared_ptr<const ClipboardContent> text)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (wakeDescriptor < 0) {
        wakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeDescriptor < 0) {
            return false;
        }
    }
    // A thread that could not connect, or lost its connection, ended; the next text tries anew.
    if (threadEnded && thread.joinable()) {
        thread.join();
    }
    if (!thread.joinable()) {
        threadEnded = false;
        thread = std::thread(&CClipboardOwner::ThreadMain, this);
    }
    const std::uint64_t ticket = ++requested;
    request = std::move(text);
    Wake();
    if (!answered.wait_for(lock, kOwnershipWait, [&] { return done >= ticket || threadEnded; })) {
        return false;
    }
    return done == ticket && doneResult;
}

void CClipboardOwner::ThreadMain()
{
    if (Connect()) {
        Serve();
    }
    if (connection != nullptr) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
    content.reset();
    transfers.clear();
    std::lock_guard<std::mutex> lock(mutex);
    threadEnded = true;
    answered.notify_all();
}

bool CClipboardOwner::Connect()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        return false;
    }
    resourceMask = xcb_get_setup(connection)->resource_id_mask;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    window = xcb_generate_id(connection);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    const char title[] = "Vantoro clipboard";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);

    const std::array<std::pair<xcb_atom_t*, const char*>, 11> names{{
        {&atoms.clipboard, "CLIPBOARD"},
        {&atoms.targets, "TARGETS"},
        {&atoms.timestamp, "TIMESTAMP"},
        {&atoms.utf8String, "UTF8_STRING"},
        {&atoms.text, "TEXT"},
        {&atoms.textPlainUtf8, "text/plain;charset=utf-8"},
        {&atoms.incr, "INCR"},
        {&atoms.timeProbe, "VANTORO_TIME_PROBE"},
        {&atoms.clipboardManager, "CLIPBOARD_MANAGER"},
        {&atoms.saveTargets, "SAVE_TARGETS"},
        {&atoms.passwordHint, kPasswordHintTarget},
    }};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i].second)),
                                     names[i].second);
    }
    bool interned = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        interned = interned && reply != nullptr;
        if (reply != nullptr) {
            *names[i].first = reply->atom;
            std::free(reply);
        }
    }
    return interned;
}

void CClipboardOwner::Serve()
{
    const int connectionDescriptor = xcb_get_file_descriptor(connection);
    for (;;) {
        std::shared_ptr<const ClipboardContent> next;
        std::uint64_t ticket = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stopping) {
                lock.unlock();
                HandOver();
                return;
            }
            if (request) {
                next = std::move(request);
                ticket = requested;
            }
        }
        if (next) {
            const bool owned = TakeOwnership(std::move(next));
            if (owned) {
                contentTicket = ticket; // from here on, what is served is this text
            }
            std::lock_guard<std::mutex> lock(mutex);
            done = ticket;
            doneResult = owned;
            answered.notify_all();
        }
        // Events first: waiting for a reply may have queued some without the socket showing them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            Handle(*event);
            std::free(event);
        }
        if (xcb_connection_has_error(connection) != 0) {
            return;
        }
        DropStalledTransfers();
        xcb_flush(connection);
        std::array<pollfd, 2> descriptors{{{connectionDescriptor, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}}};
        (void)poll(descriptors.data(), descriptors.size(), transfers.empty() ? -1 : 1000);
        if ((descriptors[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!read(wakeDescriptor, &count, sizeof count);
        }
    }
}

// The ownership must carry a time of the server's clock (ICCCM), never CurrentTime: the time of a
// property change on the owner's own window.
bool CClipboardOwner::TakeOwnership(std::shared_ptr<const ClipboardContent> text)
{
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, atoms.timeProbe, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        const bool probe = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && notify->window == window &&
                           notify->atom == atoms.timeProbe;
        if (probe) {
            time = notify->time;
        } else {
            Handle(*event);
        }
        std::free(event);
        if (probe) {
            break;
        }
    }
    if (xcb_connection_has_error(connection) != 0) {
        return false;
    }
    xcb_set_selection_owner(connection, window, atoms.clipboard, time);
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atoms.clipboard), nullptr);
    const bool owned = reply != nullptr && reply->owner == window;
    std::free(reply);
    if (owned) {
        content = std::move(text);
        ownedSince = time;
        // The paste goes to the window with the focus; its program's requests say it has read the text.
        // A clipboard manager that copies every new text is another client, and says nothing.
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t focused = focus != nullptr ? focus->focus : XCB_NONE;
        std::free(focus);
        focusClient = focused == XCB_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : ClientOf(focused);
    }
    return owned;
}

void CClipboardOwner::Handle(const xcb_generic_event_t& event)
{
    switch (event.response_type & 0x7F) {
    case XCB_SELECTION_REQUEST:
        Answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
    case XCB_SELECTION_CLEAR: {
        // Another program took the selection. A notice older than this program's latest ownership
        // (queued while it took the selection back) changes nothing.
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        if (clear.selection == atoms.clipboard && clear.owner == window &&
            static_cast<std::int32_t>(clear.time - ownedSince) >= 0) {
            content.reset();
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY:
        SendNextPiece(reinterpret_cast<const xcb_property_notify_event_t&>(event));
        break;
    default:
        break; // errors of requests to windows that went away, among others
    }
}

void CClipboardOwner::Answer(const xcb_selection_request_event_t& request)
{
    // A requestor of the old kind names no property: the target's name is used.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const bool written = content && request.selection == atoms.clipboard && WriteTarget(request, property);

    // Sent as a whole event of 32 bytes, which XCB copies whatever the struct's size.
    std::array<char, 32> buffer{};
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = written ? property : XCB_NONE;
    std::memcpy(buffer.data(), &notify, sizeof notify);
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer.data());
    if (written) {
        NoteServed(request);
    }
}

// The text itself (not the list of targets or the time) went to the focused window's program: the next
// text may replace it. A transfer in pieces holds its own copy of the text, so it counts from the start.
void CClipboardOwner::NoteServed(const xcb_selection_request_event_t& request)
{
    if (request.target == atoms.targets) {
        std::lock_guard<std::mutex> lock(mutex);
        offeredTicket = std::max(offeredTicket, contentTicket);
        served.notify_all();
    }
    if (request.target == atoms.targets || request.target == atoms.timestamp ||
        request.target == atoms.passwordHint) {
        return;
    }
    if (focusClient != 0 && ClientOf(request.requestor) != focusClient) {
        return;
    }
    // The connection flushes the answer before the next text can be set: Serve flushes before it waits.
    xcb_flush(connection);
    std::lock_guard<std::mutex> lock(mutex);
    if (uncountedTicket == contentTicket) {
        return;
    }
    servedTicket = std::max(servedTicket, contentTicket);
    served.notify_all();
}

std::uint64_t CClipboardOwner::Pasted()
{
    std::lock_guard<std::mutex> lock(mutex);
    pastedAt = std::chrono::steady_clock::now();
    return done != 0 && doneResult ? done : 0;
}

bool CClipboardOwner::AwaitingRead(std::uint64_t paste, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto limit = pastedAt + kPasteReadLimit;
    const auto until = std::min(limit, std::chrono::steady_clock::now() + wait);
    const bool read = served.wait_until(lock, until, [&] { return servedTicket >= paste || threadEnded; });
    return !read && std::chrono::steady_clock::now() < limit;
}

bool CClipboardOwner::WasRead(std::uint64_t paste)
{
    std::lock_guard<std::mutex> lock(mutex);
    return paste != 0 && servedTicket >= paste;
}

void CClipboardOwner::CountReads(bool count)
{
    std::lock_guard<std::mutex> lock(mutex);
    uncountedTicket = count ? 0 : done;
}

bool CClipboardOwner::AwaitOffered(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex);
    const std::uint64_t ticket = done;
    return served.wait_for(lock, wait, [&] { return offeredTicket >= ticket || threadEnded; }) && !threadEnded;
}

// At the end, a clipboard manager (ICCCM's CLIPBOARD_MANAGER, where the desktop runs one) is asked to
// keep the last pasted text: it reads it from this window now and serves it from then on. A private
// text is not handed over: it ends with the program.
void CClipboardOwner::HandOver()
{
    if (!content || content->isPrivate) {
        return;
    }
    xcb_get_selection_owner_reply_t* manager = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atoms.clipboardManager), nullptr);
    const bool managed = manager != nullptr && manager->owner != XCB_NONE;
    std::free(manager);
    if (!managed) {
        return;
    }
    // No list of targets: the manager saves those it finds useful.
    xcb_convert_selection(connection, window, atoms.clipboardManager, atoms.saveTargets, XCB_NONE, ownedSince);
    xcb_flush(connection);
    const auto end = std::chrono::steady_clock::now() + kHandOverLimit;
    const int connectionDescriptor = xcb_get_file_descriptor(connection);
    while (std::chrono::steady_clock::now() < end && xcb_connection_has_error(connection) == 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            const bool saved = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
                               notify->selection == atoms.clipboardManager && notify->target == atoms.saveTargets;
            if (!saved) {
                Handle(*event);
            }
            std::free(event);
            if (saved) {
                return;
            }
        }
        xcb_flush(connection);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd descriptor{connectionDescriptor, POLLIN, 0};
        (void)poll(&descriptor, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    }
}

bool CClipboardOwner::WriteTarget(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    const xcb_atom_t target = request.target;
    if (target == atoms.targets) {
        std::vector<xcb_atom_t> offered{atoms.targets,   atoms.timestamp, atoms.utf8String,
                                        XCB_ATOM_STRING, atoms.text,      atoms.textPlainUtf8};
        if (content->isPrivate) {
            offered.push_back(atoms.passwordHint);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(offered.size()), offered.data());
        return true;
    }
    if (target == atoms.passwordHint && content->isPrivate) {
        WriteData(request.requestor, property, atoms.passwordHint, kPasswordHint);
        return true;
    }
    if (target == atoms.timestamp) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32,
                            1, &ownedSince);
        return true;
    }
    if (target == atoms.utf8String || target == atoms.text) {
        // TEXT lets the owner choose the encoding.
        WriteData(request.requestor, property, atoms.utf8String, content->utf8);
        return true;
    }
    if (target == atoms.textPlainUtf8) {
        WriteData(request.requestor, property, atoms.textPlainUtf8, content->utf8);
        return true;
    }
    if (target == XCB_ATOM_STRING) {
        WriteData(request.requestor, property, XCB_ATOM_STRING, content->latin1);
        return true;
    }
    return false;
}

void CClipboardOwner::WriteData(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                const std::string& data)
{
    if (data.size() <= kIncrementSize) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            static_cast<std::uint32_t>(data.size()), data.data());
        return;
    }
    // INCR: the requestor deletes the property for each next piece, and a piece of length 0 ends it.
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &eventMask);
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, atoms.incr, 32, 1, &size);
    transfers.push_back(Transfer{requestor, property, type, content, &data, 0, std::chrono::steady_clock::now()});
}

void CClipboardOwner::SendNextPiece(const xcb_property_notify_event_t& event)
{
    if (event.state != XCB_PROPERTY_DELETE) {
        return;
    }
    const auto transfer = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (transfer == transfers.end()) {
        return;
    }
    const std::size_t length = std::min(kIncrementSize, transfer->data->size() - transfer->sent);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property, transfer->type,
                        8, static_cast<std::uint32_t>(length), transfer->data->data() + transfer->sent);
    transfer->sent += length;
    transfer->lastActivity = std::chrono::steady_clock::now();
    if (length == 0) {
        const xcb_window_t requestor = transfer->requestor;
        transfers.erase(transfer);
        if (std::none_of(transfers.begin(), transfers.end(),
                         [&](const Transfer& t) { return t.requestor == requestor; })) {
            const std::uint32_t noEvents = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &noEvents);
        }
    }
}

void CClipboardOwner::DropStalledTransfers()
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(transfers, [&](const Transfer& t) { return now - t.lastActivity > kStalledTransfer; });
}

} // namespace

bool SetClipboardText(NotifyTarget /*owner*/, const std::wstring& text, bool isPrivate)
{
    auto content = std::make_shared<ClipboardContent>(ClipboardContent{Utf8Of(text), Latin1Of(text), isPrivate});
    return CClipboardOwner::Instance().Own(std::move(content));
}

bool WaitClipboardOffered(std::chrono::milliseconds wait)
{
    return CClipboardOwner::Instance().AwaitOffered(wait);
}

bool PasteWasRead(PasteTarget target)
{
    return CClipboardOwner::Instance().WasRead(static_cast<std::uint64_t>(target));
}

void CountClipboardReads(bool count)
{
    CClipboardOwner::Instance().CountReads(count);
}

PasteTarget CurrentPasteTarget()
{
    return static_cast<PasteTarget>(CClipboardOwner::Instance().Pasted());
}

bool PasteTargetBusy(PasteTarget target)
{
    // Short waits, so that the input thread sees a stop between them.
    return target != 0 && CClipboardOwner::Instance().AwaitingRead(target, std::chrono::milliseconds(5));
}

std::uint32_t LeastPasteInterval()
{
    return 0; // PasteTargetBusy knows when the text was read
}
