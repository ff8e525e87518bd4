// Connections of the HTTP server: admitted per address, their request heads read with bounds and a
// deadline, bodies that cannot be input refused unread, and all of them shut down at once on a stop.
#include "server/GuardedHttpServer.h"

#include "server/ServerPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// Waits as WaitForSocketOnce, in short slices that look at closing in between: a socket shut down by
// another thread does not wake a wait on every system (not under Wine), and a stop must not wait for
// a client that sends nothing. -1 once closing is set.
int WaitForSocket(socket_t sock, bool forWriting, std::chrono::milliseconds wait, const std::atomic<bool>& closing)
{
    constexpr std::chrono::milliseconds kSlice{20};
    const Clock::time_point until = Clock::now() + wait;
    for (;;) {
        if (closing.load()) {
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        const int ready = WaitForSocketOnce(sock, forWriting, std::min(kSlice, left));
        if (ready != 0 || left <= kSlice) {
            return closing.load() ? -1 : ready;
        }
    }
}

// The numeric text of an address and its port, as the library writes a request's remote address.
void NameOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof(host), service,
                    sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

void PeerOf(socket_t sock, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        NameOf(address, length, ip, port);
    }
}

std::chrono::milliseconds Until(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// What became of reading a request head.
enum class HeadRead { Complete, Idle, TooSlow, RequestLineTooLong, TooLarge, Closed };

// The library's view of one connection. Bytes already read (the rest of a head's last recv: a body's
// first bytes, a pipelined request) are handed out before the socket is read again; every read waits
// only until the current deadline.
class ClientStream : public httplib::Stream {
  public:
    ClientStream(socket_t sock, std::string ip, int port, std::chrono::milliseconds writeWait,
                 const std::atomic<bool>& closing)
        : sock(sock), ip(std::move(ip)), port(port), writeWait(writeWait), closing(closing)
    {
    }

    bool is_readable() const override
    {
        return offset < buffer.size() || WaitForSocket(sock, false, Until(deadline), closing) > 0;
    }
    bool is_writable() const override { return WaitForSocket(sock, true, writeWait, closing) > 0; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (offset < buffer.size()) {
            const std::size_t count = std::min(size, buffer.size() - offset);
            std::memcpy(ptr, buffer.data() + offset, count);
            offset += count;
            return static_cast<ssize_t>(count);
        }
        const ssize_t got = Receive(ptr, size, deadline);
        return got == 0 ? -1 : got; // the deadline passed
    }

    // A client that does not read makes the send wait, never block: a stop ends the wait.
    ssize_t write(const char* ptr, size_t size) override
    {
        const Clock::time_point until = Clock::now() + writeWait;
        for (;;) {
            if (WaitForSocket(sock, true, Until(until), closing) <= 0) {
                return -1;
            }
            const ssize_t sent = httplib::detail::send_socket(sock, ptr, size, 0);
            if (sent >= 0 || !WouldBlock()) {
                return sent;
            }
        }
    }

    void get_remote_ip_and_port(std::string& remoteIp, int& remotePort) const override
    {
        remoteIp = ip;
        remotePort = port;
    }

    void get_local_ip_and_port(std::string& localIp, int& localPort) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            NameOf(address, length, localIp, localPort);
        }
    }

    socket_t socket() const override { return sock; }

    void SetDeadline(Clock::time_point when) noexcept { deadline = when; }

    // Reads the next request head into the buffer, never more than the head's bounds (plus one recv):
    // its first byte within idleWait, the whole head within the request deadline of its first byte.
    HeadRead ReadHead(std::chrono::milliseconds idleWait)
    {
        buffer.erase(0, offset);
        offset = 0;
        headEnd = 0;
        if (buffer.empty()) {
            const int got = Fill(Clock::now() + idleWait);
            if (got <= 0) {
                return got < 0 ? HeadRead::Closed : HeadRead::Idle;
            }
        }
        const Clock::time_point until = Clock::now() + CGuardedHttpServer::kRequestDeadline;
        std::size_t lineStart = 0;
        std::size_t lines = 0;
        for (;;) {
            for (std::size_t end = buffer.find('\n', lineStart); end != std::string::npos;
                 end = buffer.find('\n', lineStart)) {
                const std::size_t length = end + 1 - lineStart;
                if (length > CGuardedHttpServer::kMaxLineBytes) {
                    return lines == 0 ? HeadRead::RequestLineTooLong : HeadRead::TooLarge;
                }
                // The library ends a head at the first line after the request line that is only CR LF.
                if (lines > 0 && length == 2 && buffer[lineStart] == '\r') {
                    headEnd = end + 1;
                    return headEnd > CGuardedHttpServer::kMaxHeadBytes ? HeadRead::TooLarge : HeadRead::Complete;
                }
                ++lines;
                lineStart = end + 1;
                if (lines > 1 + CGuardedHttpServer::kMaxHeaderLines ||
                    lineStart > CGuardedHttpServer::kMaxHeadBytes) {
                    return HeadRead::TooLarge;
                }
            }
            if (buffer.size() - lineStart > CGuardedHttpServer::kMaxLineBytes) {
                return lines == 0 ? HeadRead::RequestLineTooLong : HeadRead::TooLarge;
            }
            if (buffer.size() > CGuardedHttpServer::kMaxHeadBytes) {
                return HeadRead::TooLarge;
            }
            const int got = Fill(until);
            if (got <= 0) {
                return got < 0 ? HeadRead::Closed : HeadRead::TooSlow;
            }
        }
    }

    [[nodiscard]] std::string_view Head() const noexcept { return std::string_view(buffer).substr(0, headEnd); }

    // Answers with status and an empty body, then closes the sending side and reads (and drops) what
    // the client still sends for a moment, so that it sees the answer before the connection goes.
    void Refuse(int status, const char* reason)
    {
        SetDeadline(Clock::now() + std::chrono::seconds(1));
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t done = write(answer.data() + sent, answer.size() - sent);
            if (done <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(done);
        }
        ShutdownSocket(sock, true);
        buffer.clear();
        offset = 0;
        char scrap[4096];
        for (std::size_t dropped = 0; dropped < (1u << 20);) {
            const ssize_t got = read(scrap, sizeof(scrap));
            if (got <= 0) {
                break;
            }
            dropped += static_cast<std::size_t>(got);
        }
    }

  private:
    // Appends what one recv gives: its count, 0 when the deadline passed first, -1 when the
    // connection was closed or failed.
    int Fill(Clock::time_point until)
    {
        char chunk[4096];
        const ssize_t got = Receive(chunk, sizeof(chunk), until);
        if (got <= 0) {
            return static_cast<int>(got);
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        return static_cast<int>(got);
    }

    // What one recv gives, once there is something before until: its count, or -1 when the
    // connection was closed or failed, or nothing came in time (then 0 when the time is up).
    ssize_t Receive(char* ptr, std::size_t size, Clock::time_point until)
    {
        for (;;) {
            const int ready = WaitForSocket(sock, false, Until(until), closing);
            if (ready <= 0) {
                return ready;
            }
            const ssize_t got = httplib::detail::read_socket(sock, ptr, size, 0);
            if (got > 0) {
                return got;
            }
            if (got == 0 || !WouldBlock()) {
                return -1;
            }
        }
    }

    socket_t sock;
    std::string ip;
    int port;
    std::chrono::milliseconds writeWait;
    const std::atomic<bool>& closing;
    std::string buffer;
    std::size_t offset = 0;  // of the next byte handed to the library
    std::size_t headEnd = 0; // of the head just read, in buffer
    Clock::time_point deadline = Clock::now();
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trimmed(std::string_view text) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

struct Refusal {
    int status;
    const char* reason;
};

// The answer to a head whose body must not be read, or status 0 when the library may go on. Only the
// methods whose body the library reads can carry one that is read; any Content-Length is bounded.
Refusal RefusalFor(std::string_view head)
{
    const std::size_t firstLineEnd = head.find('\n');
    const std::string_view method = head.substr(0, head.find(' '));
    const bool readsBody =
        method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI" || method == "DELETE";
    std::string_view contentType;
    std::string_view length;
    bool haveLength = false;
    bool conflictingLengths = false;
    bool transferEncoding = false;
    bool haveType = false;
    for (std::size_t start = firstLineEnd + 1; start < head.size();) {
        std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) {
            end = head.size();
        }
        const std::string_view line = head.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (EqualsIgnoringCase(name, "Content-Length")) {
            conflictingLengths = conflictingLengths || (haveLength && length != value);
            length = value;
            haveLength = true;
        } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
            transferEncoding = true;
        } else if (EqualsIgnoringCase(name, "Content-Type") && !haveType) {
            contentType = value;
            haveType = true;
        }
    }
    if (transferEncoding) {
        return {411, "Length Required"}; // chunked or otherwise: no length known before the read
    }
    std::size_t bytes = 0;
    if (haveLength) {
        if (conflictingLengths || length.empty() || length.size() > 18 ||
            !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return {400, "Bad Request"};
        }
        bytes = static_cast<std::size_t>(std::stoull(std::string(length)));
        if (bytes > CGuardedHttpServer::kMaxBodyBytes) {
            return {413, "Payload Too Large"};
        }
    } else if (readsBody && method != "DELETE") {
        return {411, "Length Required"}; // the library would read until the client closes
    }
    // Input comes url-encoded; anything else (multipart above all) is never parsed.
    if (readsBody && bytes > 0 && contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
        return {415, "Unsupported Media Type"};
    }
    return {0, ""};
}

} // namespace

CGuardedHttpServer::CGuardedHttpServer()
{
    set_payload_max_length(kMaxBodyBytes);
}

void CGuardedHttpServer::SetLogger(std::function<void(std::string)> logger)
{
    log = std::move(logger);
}

void CGuardedHttpServer::OpenForConnections()
{
    std::lock_guard<std::mutex> lock(mutex);
    closing.store(false);
}

void CGuardedHttpServer::CloseAllConnections()
{
    std::lock_guard<std::mutex> lock(mutex);
    closing.store(true);
    // Only shut down, never closed here: the socket stays its worker's until it lets go of it (Release
    // comes before the close, under this lock), so no handle is touched after it was closed.
    for (socket_t sock : open) {
        ShutdownSocket(sock, false);
    }
}

std::size_t CGuardedHttpServer::OpenConnectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return open.size();
}

bool CGuardedHttpServer::Admit(socket_t sock, const std::string& address)
{
    bool firstOfBurst = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closing.load()) {
            return false;
        }
        std::size_t& count = openPerAddress[address];
        if (count < kMaxConnectionsPerAddress) {
            ++count;
            open.insert(sock);
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (lastRefusal.size() > 64) { // addresses whose burst is long over
            for (auto at = lastRefusal.begin(); at != lastRefusal.end();) {
                at = now - at->second > kRefusalBurstGap ? lastRefusal.erase(at) : std::next(at);
            }
        }
        const auto known = lastRefusal.find(address);
        firstOfBurst = known == lastRefusal.end() || now - known->second > kRefusalBurstGap;
        lastRefusal[address] = now;
    }
    if (firstOfBurst && log) {
        log("[" + address + "] Too many connections from this address: " +
            std::to_string(kMaxConnectionsPerAddress) + " are open, more are closed at once");
    }
    return false;
}

void CGuardedHttpServer::Release(socket_t sock, const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex);
    open.erase(sock);
    const auto at = openPerAddress.find(address);
    if (at != openPerAddress.end() && --at->second == 0) {
        openPerAddress.erase(at);
    }
}

bool CGuardedHttpServer::process_and_close_socket(socket_t sock)
{
    std::string ip;
    int port = 0;
    PeerOf(sock, ip, port);
    if (!Admit(sock, ip)) {
        httplib::detail::close_socket(sock);
        return false;
    }
    (void)MakeNonBlocking(sock); // should it fail, a wait for readiness still comes before each call
    try {
        ClientStream stream(sock, ip, port,
                            std::chrono::milliseconds(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000),
                            closing);
        std::size_t left = keep_alive_max_count_;
        while (svr_sock_ != INVALID_SOCKET && left > 0) {
            const HeadRead head = stream.ReadHead(std::chrono::seconds(keep_alive_timeout_sec_));
            if (head == HeadRead::Idle || head == HeadRead::Closed) {
                break;
            }
            if (head != HeadRead::Complete) {
                if (head == HeadRead::TooSlow) {
                    stream.Refuse(408, "Request Timeout");
                } else if (head == HeadRead::RequestLineTooLong) {
                    stream.Refuse(414, "URI Too Long");
                } else {
                    stream.Refuse(431, "Request Header Fields Too Large");
                }
                break;
            }
            const Refusal refusal = RefusalFor(stream.Head());
            if (refusal.status != 0) {
                stream.Refuse(refusal.status, refusal.reason);
                break;
            }
            stream.SetDeadline(Clock::now() + kRequestDeadline);
            bool closed = false;
            if (!process_request(stream, left == 1, closed, nullptr) || closed) {
                break;
            }
            --left;
        }
    } catch (...) {
        // Out of memory in the library's parsing, say: the connection ends, the server goes on.
    }
    Release(sock, ip);
    ShutdownSocket(sock, false);
    httplib::detail::close_socket(sock);
    return true;
}
