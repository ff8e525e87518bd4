// The Linux half of tests/CoreTestSupport.h: a recording PostNotification in place of the window's, so
// that the core's tests run without a window system; POSIX sockets for ports, raw requests and raw
// connections; the resident size from /proc.
//
// The core posts from its own threads; each post is queued with its target, and the test's thread
// delivers it to the MessageWindow of that address when it pumps, as the window's event loop would.
#include "tests/CoreTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

// Guards both g_posts and g_liveWindows, so that a post leaves the queue and its window is looked
// up in one step. It is not recursive: Deliver runs after it is released, so that a handler may
// post again without blocking itself.
std::mutex g_postMutex;
// Notified after each push. PumpUntil waits on it with a check of g_posts, so a post made just
// before the wait begins is not missed.
std::condition_variable g_posted;
struct Post {
    NotifyTarget target;
    unsigned message;
    int value;
};
// One queue for all windows, first in, first out: posts are taken in the order they were made,
// whichever window they are for.
std::deque<Post> g_posts;
std::set<test_support::MessageWindow*> g_liveWindows; // guarded by g_postMutex

// Port and address are stored in network byte order. The cast keeps the low 16 bits of the port,
// so 65616 would become 80.
sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Owns one descriptor and closes it on every way out of the scope, including the exceptions of
// FindFreePort. Copying is deleted because two owners would close the same number twice, and by
// then it may belong to another socket.
class ScopedFd {
  public:
    explicit ScopedFd(int fd) noexcept : fd(fd) {}
    ~ScopedFd()
    {
        if (fd >= 0) {
            (void)::close(fd);
        }
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    [[nodiscard]] int Get() const noexcept { return fd; }

  private:
    int fd;
};

// The application range of window messages, which a MessageWindow counts.
bool IsAppMessage(unsigned message)
{
    return message >= 0x8000 && message <= 0xBFFF;
}

} // namespace

void PostNotification(NotifyTarget target, unsigned message, int value)
{
    // A null target means nobody listens: nothing is queued and no waiter is woken.
    if (target == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_postMutex);
        g_posts.push_back(Post{target, message, value});
    }
    // Notified outside the lock, so that the woken thread does not run straight into a mutex still
    // held here.
    g_posted.notify_all();
}

namespace test_support {

// Takes one post per turn and locks anew for each, until it finds the queue empty. Posts made by a
// handler during delivery therefore go out in the same call, and a handler that posts on each
// delivery would keep it from returning.
void PumpPending()
{
    for (;;) {
        MessageWindow* window = nullptr;
        unsigned message = 0;
        int value = 0;
        {
            std::lock_guard<std::mutex> lock(g_postMutex);
            if (g_posts.empty()) {
                return;
            }
            // The address may belong to a window already destroyed, so it is only looked up in
            // g_liveWindows until it is found there. The fields are copied first because pop_front
            // destroys the entry.
            auto* target = reinterpret_cast<MessageWindow*>(g_posts.front().target);
            message = g_posts.front().message;
            value = g_posts.front().value;
            g_posts.pop_front();
            // Posts to a window that is gone are dropped, as the system drops them.
            window = g_liveWindows.count(target) != 0 ? target : nullptr;
        }
        // A message outside the application range has already left the queue and is dropped here.
        // Deliver runs unlocked, so a window must not be destroyed by another thread while this
        // one pumps.
        if (window != nullptr && IsAppMessage(message)) {
            window->Deliver(message, value);
        }
    }
}

// Pumps before it tests the condition, so the condition sees the effect of posts already queued.
// The condition is tested before the deadline, so it gets one try even with a deadline of zero.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        PumpPending();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        // Wakes at the next post, or soon, for conditions that no post announces.
        std::unique_lock<std::mutex> lock(g_postMutex);
        g_posted.wait_for(lock, std::chrono::milliseconds(10), [] { return !g_posts.empty(); });
    }
}

MessageWindow::MessageWindow()
{
    // The core never looks inside its target; the address only tells the windows apart.
    window = reinterpret_cast<NotifyTarget>(this);
    std::lock_guard<std::mutex> lock(g_postMutex);
    g_liveWindows.insert(this);
}

MessageWindow::~MessageWindow()
{
    // Held for both erasures, so that PumpPending cannot run between them.
    std::lock_guard<std::mutex> lock(g_postMutex);
    g_liveWindows.erase(this);
    // Its undelivered posts go with it, as the system drops those of a destroyed window: a later window
    // at the same address must not receive them.
    std::erase_if(g_posts, [this](const auto& post) { return post.target == window; });
}

// Sends the request and reads until the server closes the connection, an error occurs or one
// receive waits 30 seconds. A server that keeps the connection open therefore delays the return by
// that timeout. A failed connect or send leaves raw empty for ParseRawReply.
HttpReply SendRawRequest(int port, const std::string& request)
{
    const ScopedFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.Get() < 0) {
        return {};
    }
    timeval timeout{30, 0};
    (void)setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    (void)setsockopt(connection.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const sockaddr_in address = LoopbackAddress(port);
    std::string raw;
    // A short send, such as one cut off by the timeout, counts as a failure, and no reply is read.
    if (connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        send(connection.Get(), request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (;;) {
            const ssize_t received = recv(connection.Get(), buffer, sizeof(buffer), 0);
            if (received < 0 && errno == EINTR) {
                continue;
            }
            // Zero is the server's orderly close, negative an error or the timeout. What came
            // before either is still parsed.
            if (received <= 0) {
                break;
            }
            raw.append(buffer, static_cast<std::size_t>(received));
        }
    }
    return ParseRawReply(raw);
}

// Binds to port 0, so that the kernel picks a port, and reads the choice back with getsockname.
// The probe closes on return, so the port is free at that moment but not reserved: another process
// may take it before the caller binds.
int FindFreePort()
{
    const ScopedFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.Get() < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    if (bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("bind to a free port failed");
    }
    return ntohs(address.sin_port);
}

// Reports failure through error instead of throwing; listening becomes true only once bind and
// listen have both succeeded.
ListeningSocket::ListeningSocket(const char* address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return;
    }
    // Stored before the steps that can fail, so that Close releases the descriptor after an early
    // return too.
    socket = fd;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address, &local.sin_addr) != 1) {
        // inet_pton returns 0 for a malformed address without setting errno, so the code is
        // supplied here.
        error = EINVAL;
        return;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 || listen(fd, 5) != 0) {
        error = errno;
        return;
    }
    listening = true;
}

ListeningSocket::~ListeningSocket()
{
    Close();
}

void ListeningSocket::Close()
{
    // The -1 left behind makes a second Close, such as the destructor's, do nothing instead of
    // closing a number that may have been reused.
    if (socket != -1) {
        (void)::close(static_cast<int>(socket));
        socket = -1;
    }
    listening = false;
}

// A connection that cannot be made is skipped, so sockets may hold fewer than count.
IdleConnections::IdleConnections(int port, int count)
{
    for (int i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(i / 12));
        if (s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            (void)::close(s);
            continue;
        }
        const sockaddr_in address = LoopbackAddress(port);
        if (s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            sockets.push_back(s);
        } else if (s >= 0) {
            (void)::close(s);
        }
    }
}

// Peeks at each socket without waiting or consuming. Waiting data or "would block" counts as open;
// 0, the peer's close, or another error does not. A closed connection with unread data still
// counts as open.
int IdleConnections::StillOpen() const
{
    int open = 0;
    for (const std::intptr_t s : sockets) {
        char byte = 0;
        const ssize_t received = recv(static_cast<int>(s), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        open += received > 0 || (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? 1 : 0;
    }
    return open;
}

void IdleConnections::Close()
{
    for (const std::intptr_t s : sockets) {
        (void)::close(static_cast<int>(s));
    }
    sockets.clear();
}

// Connects from the given local address. On any failure after the socket is made, the descriptor
// stays in connection until Close.
RawConnection::RawConnection(int port, const char* from)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    connection = fd;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        return;
    }
    // Bounds a send to a server that has stopped reading. Receiving needs no such limit, because
    // ReceiveSome polls first.
    timeval timeout{30, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const sockaddr_in address = LoopbackAddress(port);
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

void RawConnection::Close()
{
    if (connection != -1) {
        (void)::close(static_cast<int>(connection));
        connection = -1;
    }
}

// Ends both directions but keeps the descriptor, so its number cannot be reused until Close.
void RawConnection::Shutdown()
{
    if (connection != -1) {
        (void)::shutdown(static_cast<int>(connection), SHUT_RDWR);
    }
}

// The server reads the end of the stream, while its reply can still be received here.
void RawConnection::EndSending()
{
    if (connection != -1) {
        (void)::shutdown(static_cast<int>(connection), SHUT_WR);
    }
}

// Repeats until everything is sent, since one send may take less than its chunk. If each is taken
// whole, 150000 bytes go as 65536, 65536 and 18928. An empty string succeeds if connected.
bool RawConnection::Send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (Connected() && sent < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, 1 << 16);
        // A connection the server has closed must fail the send, not end the test with SIGPIPE.
        const ssize_t done = send(static_cast<int>(connection), bytes.data() + sent, chunk, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(done);
    }
    return Connected() && sent == bytes.size();
}

// Returns the number of bytes appended to received, 0 when nothing came in time or a signal
// interrupted, and -1 when the connection has ended or failed. A 0 is therefore no sign of the
// end.
int RawConnection::ReceiveSome(std::chrono::milliseconds wait)
{
    if (!Connected()) {
        return -1;
    }
    pollfd readable{static_cast<int>(connection), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(wait.count()));
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    if (ready == 0) {
        return 0;
    }
    char buffer[4096];
    // poll also reports a hang-up or an error as ready; this call tells those from data.
    const ssize_t got = recv(static_cast<int>(connection), buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) {
        return 0;
    }
    if (got <= 0) {
        return -1;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    return static_cast<int>(got);
}

double ResidentMiB()
{
    // "VmRSS:\t   51234 kB"
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The 6 skips "VmRSS:"; atoll passes over the blanks and stops before the unit. 51234
            // kB gives about 50.03 MiB.
            const long long kiB = std::atoll(line.c_str() + 6);
            return kiB > 0 ? static_cast<double>(kiB) / 1024.0 : -1;
        }
    }
    return -1;
}

// A successful connect is closed again at once, so the server sees a connection that carries no
// request.
bool CanConnect(int port)
{
    const ScopedFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.Get() < 0) {
        return false;
    }
    const sockaddr_in address = LoopbackAddress(port);
    return connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

std::filesystem::path ExecutableFolder()
{
    std::error_code error;
    // With the error_code overload a failure does not throw but gives an empty path, whose parent
    // is empty too.
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

} // namespace test_support
