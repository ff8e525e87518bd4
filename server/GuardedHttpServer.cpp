// Connections of the HTTP server: admitted at accept, their requests read by one loop with deadlines and
// bounds, answered by workers with the whole request in hand, and all shut down at once on a stop.
#include "server/GuardedHttpServer.h"

#include "server/RequestHead.h"
#include "server/ServerPlatform.h"
#include "server/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string_view>

// Every internal named in GuardedHttpServer.h was read in this version; another one may differ in any.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "the guarded server relies on internals of cpp-httplib 0.11.4 (server/GuardedHttpServer.h)");

namespace {

using Clock = std::chrono::steady_clock;

// Refused connections wait this long for the client to take the answer, reading and dropping what it
// still sends, so that their close does not reset the answer away.
constexpr std::chrono::seconds kLinger{1};
constexpr std::size_t kMaxLingerBytes = 1u << 20;
constexpr std::size_t kReadChunk = 16 * 1024;

// Set on a worker by the post-routing hook when the answer is a refusal or error: its connection ends.
thread_local bool t_closeAfterAnswer = false;

// Waits as WaitForSocketOnce, in short slices that look at closing in between: a socket shut down by
// another thread does not wake a wait on every system (not under Wine). -1 once closing is set.
int WaitForSocket(socket_t sock, bool forWriting, Clock::time_point until, const std::atomic<bool>& closing)
{
    constexpr std::chrono::milliseconds kSlice{20};
    for (;;) {
        if (closing.load()) {
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        const int ready =
            WaitForSocketOnce(sock, forWriting, std::clamp(left, std::chrono::milliseconds(0), kSlice));
        if (ready != 0 || left <= kSlice) {
            return closing.load() ? -1 : ready;
        }
    }
}

// The numeric text of an address and its port, as the library writes a request's remote address. An
// IPv4 address (all the server listens on) is formatted here: getnameinfo costs milliseconds under Wine
// when the machine is busy, and every accepted connection waits behind the one being admitted.
void NameOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port)
{
    if (address.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v4.sin_addr);
        ip = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
             std::to_string(bytes[3]);
        port = ntohs(v4.sin_port);
        return;
    }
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

// Sends what the socket takes now; true when all of it went.
bool SendNow(socket_t sock, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = httplib::detail::send_socket(sock, bytes.data(), bytes.size(), 0);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A datagram socket connected to itself: a byte sent to it wakes the loop's wait at once.
class WakeSocket {
  public:
    WakeSocket()
    {
        sock = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (sock == INVALID_SOCKET) {
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            !MakeNonBlocking(sock)) {
            httplib::detail::close_socket(sock);
            sock = INVALID_SOCKET;
        }
    }
    ~WakeSocket()
    {
        if (sock != INVALID_SOCKET) {
            httplib::detail::close_socket(sock);
        }
    }
    WakeSocket(const WakeSocket&) = delete;
    WakeSocket& operator=(const WakeSocket&) = delete;

    [[nodiscard]] socket_t Get() const noexcept { return sock; }
    void Wake() const noexcept
    {
        if (sock != INVALID_SOCKET) {
            (void)httplib::detail::send_socket(sock, "w", 1, 0);
        }
    }
    void Drain() const noexcept
    {
        char scrap[64];
        while (sock != INVALID_SOCKET && httplib::detail::read_socket(sock, scrap, sizeof(scrap), 0) > 0) {
        }
    }

  private:
    socket_t sock = INVALID_SOCKET;
};

std::string AnswerOf(int status, const char* reason, const std::string& body, bool withBody)
{
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    if (!body.empty()) {
        answer += "Content-Type: text/plain\r\n";
    }
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (withBody) {
        answer += body;
    }
    return answer;
}

} // namespace

struct CGuardedHttpServer::Connection {
    enum class Phase {
        Idle,     // between requests: waits for the first byte of a head
        Head,     // a head is arriving
        Body,     // its body is arriving
        Lingering // answered and refused: what still comes is dropped until the client closes
    };

    socket_t sock;
    std::string ip;
    int port;
    std::string buffer; // read and not handed on yet: a head, a body, pipelined requests
    Phase phase = Phase::Idle;
    Clock::time_point deadline;
    std::size_t scanned = 0;      // of a head in buffer: bytes looked at for line ends
    std::size_t requestBytes = 0; // of the request in buffer (head and body), once its head is read
    std::size_t headBytes = 0;
    bool libraryReadsBody = false;
    std::string request;     // what the library reads: the head (less Range) and the body it reads
    bool closeAfter = false; // a body the route does not read, or the client has ended its sending
    bool peerDone = false;
    std::size_t served = 0;
    std::size_t dropped = 0; // while lingering
};

// The library's view of one request: the bytes in hand, nothing more; answers go to the socket with
// one deadline for all of an answer.
class RequestStream : public httplib::Stream {
  public:
    RequestStream(const CGuardedHttpServer::Connection& connection, const std::atomic<bool>& closing)
        : connection(connection), closing(closing), deadline(Clock::now() + CGuardedHttpServer::kWriteDeadline)
    {
    }

    bool is_readable() const override { return offset < connection.request.size(); }
    bool is_writable() const override { return WaitForSocket(connection.sock, true, deadline, closing) > 0; }

    ssize_t read(char* ptr, size_t size) override
    {
        const std::size_t count = std::min(size, connection.request.size() - offset);
        if (count == 0) {
            return -1;
        }
        std::memcpy(ptr, connection.request.data() + offset, count);
        offset += count;
        return static_cast<ssize_t>(count);
    }

    // A client that does not read makes the send wait, never block: the deadline or a stop ends it.
    ssize_t write(const char* ptr, size_t size) override
    {
        // The send is tried first: an answer nearly always fits in the socket's buffer, and under Wine a
        // wait that is not needed costs a call to its server.
        for (;;) {
            if (failed || closing.load() || Clock::now() >= deadline) {
                failed = true;
                return -1;
            }
            const ssize_t sent = httplib::detail::send_socket(connection.sock, ptr, size, 0);
            if (sent >= 0 || !WouldBlock()) {
                failed = failed || sent < 0;
                return sent;
            }
            if (WaitForSocket(connection.sock, true, deadline, closing) <= 0) {
                failed = true;
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = connection.ip;
        port = connection.port;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (getsockname(connection.sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            NameOf(address, length, ip, port);
        }
    }

    // The library looks at the socket only to refuse one beyond select's FD_SETSIZE with 500; this stream
    // never selects (its waits poll), so that refusal must not come.
    socket_t socket() const override { return INVALID_SOCKET; }

    [[nodiscard]] bool Failed() const noexcept { return failed; }

  private:
    const CGuardedHttpServer::Connection& connection;
    const std::atomic<bool>& closing;
    Clock::time_point deadline;
    std::size_t offset = 0;
    bool failed = false;
};

// One run of the accept loop: the loop thread over the pending connections, and the workers.
class CGuardedHttpServer::Run {
  public:
    explicit Run(CGuardedHttpServer& server)
        : server(server), pool(server.initialWorkers, server.maximumWorkers, kThreadStackBytes),
          loop(kThreadStackBytes, [this] { Loop(); })
    {
    }

    ~Run()
    {
        stopping.store(true);
        wake.Wake();
        loop.join();     // the loop closes what it holds
        pool.shutdown(); // workers end their answers (a stop fails their sends) and close theirs
        std::vector<std::unique_ptr<Connection>> left;
        {
            std::lock_guard<std::mutex> lock(handoff);
            left.swap(arrived);
        }
        for (auto& connection : left) {
            server.Close(std::move(connection));
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // A new connection, or one back from a worker: the loop reads it from now on.
    void Hand(std::unique_ptr<Connection> connection)
    {
        try {
            std::lock_guard<std::mutex> lock(handoff);
            if (!stopping.load()) {
                arrived.push_back(std::move(connection));
                handed.store(true);
            }
        } catch (...) {
            // No room to queue it: it is closed below.
        }
        if (connection) {
            server.Close(std::move(connection));
            return;
        }
        wake.Wake();
    }

    void Wake() const noexcept { wake.Wake(); }

  private:
    void Loop();
    // Moves the connections handed over since into pending, each read and advanced once.
    void TakeArrived(std::vector<std::unique_ptr<Connection>>& pending);
    // Reads what the socket has; false when the connection is to be closed now.
    bool Receive(Connection& connection);
    // Receive, then Advance; false when the connection was handed to a worker or is to be closed.
    bool ReceiveAndAdvance(std::unique_ptr<Connection>& connection);
    // Moves the connection on with what it has read; false when it was handed to a worker or closed.
    bool Advance(std::unique_ptr<Connection>& connection);
    bool Expire(std::unique_ptr<Connection>& connection);
    void Refuse(Connection& connection, int status, const char* reason, const std::string& body = {},
                bool withBody = true);

    CGuardedHttpServer& server;
    WakeSocket wake;
    std::atomic<bool> stopping{false};
    std::mutex handoff;
    std::vector<std::unique_ptr<Connection>> arrived;
    std::atomic<bool> handed{false}; // arrived has connections the loop has not taken yet
    CWorkerPool pool;
    CSizedThread loop; // last: it starts once everything it uses is there
};

void CGuardedHttpServer::Run::Loop()
{
    std::vector<std::unique_ptr<Connection>> pending;
    std::vector<socket_t> socks;
    std::vector<bool> readable;
    while (!stopping.load()) {
        TakeArrived(pending);
        // A stop, or connections shut down to make room: close them now, whether or not the wait wakes.
        if (server.closing.load()) {
            for (auto& connection : pending) {
                server.Close(std::move(connection));
            }
            pending.clear();
        } else {
            std::lock_guard<std::mutex> lock(server.mutex);
            for (auto& connection : pending) {
                const auto at = server.open.find(connection->sock);
                if (at != server.open.end() && at->second) {
                    ShutdownSocket(connection->sock, false);
                    connection->peerDone = true;
                    connection->deadline = Clock::now(); // closed below
                    connection->phase = Connection::Phase::Lingering;
                }
            }
        }

        Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        socks.clear();
        socks.push_back(wake.Get() != INVALID_SOCKET ? wake.Get() : INVALID_SOCKET);
        for (const auto& connection : pending) {
            next = std::min(next, connection->deadline);
            socks.push_back(connection->sock);
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()) +
                    std::chrono::milliseconds(1);
        if (wake.Get() == INVALID_SOCKET) {
            socks.erase(socks.begin());
        }
        // A wake that is lost (a datagram under Wine, say) delays a new connection by this much at most.
        wait = std::min(wait, std::chrono::milliseconds(wake.Get() == INVALID_SOCKET ? 20 : 50));
        if (WaitForReadable(socks, readable, std::max(wait, std::chrono::milliseconds(0))) < 0) {
            readable.assign(socks.size(), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // no busy loop on a failing wait
        }
        const std::size_t first = wake.Get() != INVALID_SOCKET ? 1 : 0;
        if (first == 1 && readable[0]) {
            wake.Drain();
        }
        const Clock::time_point now = Clock::now();
        const std::size_t waited = pending.size(); // those that were in the wait, in its order
        for (std::size_t i = 0; i < waited; ++i) {
            std::unique_ptr<Connection>& connection = pending[i];
            bool keep = true;
            if (readable[i + first]) {
                keep = ReceiveAndAdvance(connection);
            } else if (now >= connection->deadline) {
                keep = Expire(connection);
            }
            if (!keep && connection) {
                server.Close(std::move(connection));
            }
            // Hundreds of busy connections take a while under Wine: one that has just connected (a phone,
            // say) is read between them rather than after them all.
            if (handed.load()) {
                TakeArrived(pending);
            }
        }
        pending.erase(std::remove(pending.begin(), pending.end(), nullptr), pending.end());
    }
    for (auto& connection : pending) {
        server.Close(std::move(connection));
    }
}

void CGuardedHttpServer::Run::TakeArrived(std::vector<std::unique_ptr<Connection>>& pending)
{
    std::vector<std::unique_ptr<Connection>> taken;
    {
        std::lock_guard<std::mutex> lock(handoff);
        taken.swap(arrived);
        handed.store(false);
    }
    for (auto& connection : taken) {
        // Read at once: a client's request usually comes with its connection, or is in hand already
        // (pipelined after an answer), and a wait first would cost it a whole turn of the loop.
        if (ReceiveAndAdvance(connection)) {
            pending.push_back(std::move(connection));
        } else if (connection) {
            server.Close(std::move(connection));
        }
    }
}

bool CGuardedHttpServer::Run::ReceiveAndAdvance(std::unique_ptr<Connection>& connection)
{
    bool keep = Receive(*connection);
    if (!keep && connection->phase != Connection::Phase::Lingering && !connection->buffer.empty()) {
        keep = true; // the client ended its sending after a request: answer it, then close
    }
    return keep && Advance(connection);
}

bool CGuardedHttpServer::Run::Receive(Connection& connection)
{
    // No more than a head, a body and a chunk in hand: the rest waits in the system until this is served.
    const std::size_t bound = kMaxHeadBytes + kMaxBodyBytes + kReadChunk;
    char chunk[kReadChunk];
    for (;;) {
        if (connection.phase != Connection::Phase::Lingering && connection.buffer.size() >= bound) {
            return true;
        }
        const ssize_t got = httplib::detail::read_socket(connection.sock, chunk, sizeof(chunk), 0);
        if (got > 0) {
            if (connection.phase == Connection::Phase::Lingering) {
                connection.dropped += static_cast<std::size_t>(got);
                if (connection.dropped > kMaxLingerBytes) {
                    return false;
                }
            } else {
                connection.buffer.append(chunk, static_cast<std::size_t>(got));
            }
            if (static_cast<std::size_t>(got) < sizeof(chunk)) {
                // The socket had no more just now: a further read would only say so, and under Wine every
                // read costs a call to its server. A close that follows wakes the next wait.
                return true;
            }
            continue;
        }
        if (got < 0 && WouldBlock()) {
            return true;
        }
        connection.peerDone = true;
        return false; // closed by the client, or failed
    }
}

bool CGuardedHttpServer::Run::Advance(std::unique_ptr<Connection>& owned)
{
    Connection& connection = *owned;
    using Phase = Connection::Phase;
    const Clock::time_point now = Clock::now();
    if (connection.phase == Phase::Lingering) {
        return !connection.peerDone;
    }
    if (connection.phase == Phase::Idle) {
        if (connection.buffer.empty()) {
            return !connection.peerDone;
        }
        connection.phase = Phase::Head;
        connection.deadline = now + kRequestDeadline;
        connection.scanned = 0;
    }
    if (connection.phase == Phase::Head) {
        // Read anew only when a line has ended since, or the open line or head may be beyond a bound.
        const std::size_t lineEnd = connection.buffer.find('\n', connection.scanned);
        const std::size_t lastLineStart =
            connection.buffer.rfind('\n') == std::string::npos ? 0 : connection.buffer.rfind('\n') + 1;
        connection.scanned = connection.buffer.size();
        if (lineEnd == std::string::npos && connection.buffer.size() - lastLineStart <= kMaxLineBytes &&
            connection.buffer.size() <= kMaxHeadBytes && !connection.peerDone) {
            return true;
        }
        RequestHead head;
        const HeadVerdict verdict = ReadRequestHead(connection.buffer, head);
        if (verdict.kind == HeadVerdict::Kind::Incomplete) {
            return !connection.peerDone;
        }
        if (verdict.kind == HeadVerdict::Kind::Refused) {
            Refuse(connection, verdict.status, verdict.reason);
            return true;
        }
        // A request that would reach a handler but cannot pass its token check is refused as the
        // handler would refuse it, before its body comes.
        if (server.headCheck && !server.headCheck(head.request, head.formBody)) {
            Refuse(connection, 403, "Forbidden", "Forbidden", head.request.method != "HEAD");
            return true;
        }
        connection.phase = Phase::Body;
        connection.deadline = now + kRequestDeadline;
        connection.headBytes = head.size;
        connection.requestBytes = head.size + static_cast<std::size_t>(head.bodyBytes);
        connection.libraryReadsBody = head.libraryReadsBody;
        connection.closeAfter = connection.closeAfter || (!head.libraryReadsBody && head.bodyBytes > 0);
        connection.request = std::move(head.forLibrary);
    }
    if (connection.buffer.size() < connection.requestBytes) {
        return !connection.peerDone;
    }
    if (connection.libraryReadsBody) {
        connection.request.append(connection.buffer, connection.headBytes,
                                  connection.requestBytes - connection.headBytes);
    }
    connection.buffer.erase(0, connection.requestBytes);
    if (connection.peerDone) {
        connection.closeAfter = true;
    }
    const bool allBusy = pool.AllBusy();
    server.NoteBusyWorkers(connection.ip, allBusy);
    auto job = std::make_shared<std::unique_ptr<Connection>>(std::move(owned));
    try {
        pool.enqueue([this, job] { server.Serve(std::move(*job)); });
    } catch (...) {
        server.NoteBusyWorkers(std::string(), false);
        owned = std::move(*job);
        return false; // no room for the job: the connection ends
    }
    return false;
}

bool CGuardedHttpServer::Run::Expire(std::unique_ptr<Connection>& owned)
{
    using Phase = Connection::Phase;
    if (owned->phase == Phase::Head || owned->phase == Phase::Body) {
        Refuse(*owned, 408, "Request Timeout");
        return true;
    }
    return false; // idle past the keep-alive wait, or done lingering
}

void CGuardedHttpServer::Run::Refuse(Connection& connection, int status, const char* reason,
                                     const std::string& body, bool withBody)
{
    // The answer is small and the socket's buffer empty: it goes at once, or the client is not reading.
    const bool sent = SendNow(connection.sock, AnswerOf(status, reason, body, withBody));
    ShutdownSocket(connection.sock, true);
    connection.buffer.clear();
    connection.phase = Connection::Phase::Lingering;
    connection.deadline = sent ? Clock::now() + kLinger : Clock::now();
}

// ---- the server ----

CGuardedHttpServer::CGuardedHttpServer()
{
    set_payload_max_length(kMaxBodyBytes);
    // The accept loop's jobs run at once on its thread: admitting a connection takes no worker, so the
    // bounds hold while every worker is busy.
    class AdmittingQueue : public httplib::TaskQueue {
      public:
        explicit AdmittingQueue(CGuardedHttpServer& server) : server(server) { server.BeginRun(); }
        void enqueue(std::function<void()> job) override { job(); }
        void shutdown() override { server.EndRun(); }

      private:
        CGuardedHttpServer& server;
    };
    new_task_queue = [this] { return new AdmittingQueue(*this); };
    // Any refusal or error answer ends its connection: what the client sends after it is never read as
    // a request. The hook runs on every answer just before its headers are written.
    set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status >= 400) {
            t_closeAfterAnswer = true;
            response.headers.erase("Keep-Alive");
            if (response.get_header_value("Connection") != "close") {
                response.set_header("Connection", "close");
            }
        }
    });
}

CGuardedHttpServer::~CGuardedHttpServer()
{
    EndRun();
}

void CGuardedHttpServer::SetLogger(std::function<void(std::string)> logger)
{
    log = std::move(logger);
}

void CGuardedHttpServer::SetHeadCheck(std::function<bool(const httplib::Request& head, bool formBody)> check)
{
    headCheck = std::move(check);
}

void CGuardedHttpServer::SetWorkerThreads(std::size_t initial, std::size_t maximum)
{
    initialWorkers = initial;
    maximumWorkers = maximum;
}

void CGuardedHttpServer::BeginRun()
{
    auto started = std::make_unique<Run>(*this); // throws when no thread can be had: the accept loop fails
    std::lock_guard<std::mutex> lock(mutex);
    run = std::move(started);
}

void CGuardedHttpServer::EndRun()
{
    std::unique_ptr<Run> ending;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = std::move(run);
    }
    ending.reset(); // joins the loop and the workers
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
    // Only shut down, never closed here: the socket stays its owner's until it lets go of it (Close
    // forgets it before closing, under this lock), so no handle is touched after it was closed.
    for (const auto& entry : open) {
        ShutdownSocket(entry.first, false);
    }
    if (run) {
        run->Wake();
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
        std::vector<socket_t>& mine = openPerAddress[address];
        if (mine.size() < kMaxConnectionsPerAddress) {
            try {
                std::size_t live = 0;
                for (const auto& entry : open) {
                    live += entry.second ? 0 : 1;
                }
                if (live >= kMaxOpenConnections && open.size() - live >= kMaxClosingSockets) {
                    if (mine.empty()) {
                        openPerAddress.erase(address);
                    }
                    return false;
                }
                if (live >= kMaxOpenConnections) {
                    // Room is made at the cost of the address holding the most (this one included).
                    auto most = openPerAddress.end();
                    std::size_t mostLive = 0;
                    for (auto at = openPerAddress.begin(); at != openPerAddress.end(); ++at) {
                        const std::size_t count = static_cast<std::size_t>(std::count_if(
                            at->second.begin(), at->second.end(), [&](socket_t s) { return !open[s]; }));
                        if (count > mostLive) {
                            most = at;
                            mostLive = count;
                        }
                    }
                    if (most == openPerAddress.end() || mostLive <= mine.size() + 1) {
                        if (mine.empty()) {
                            openPerAddress.erase(address);
                        }
                        return false;
                    }
                    const auto newest = std::find_if(most->second.rbegin(), most->second.rend(),
                                                     [&](socket_t s) { return !open[s]; });
                    open[*newest] = true;
                    ShutdownSocket(*newest, false);
                    if (run) {
                        run->Wake();
                    }
                }
                open.emplace(sock, false);
                mine.push_back(sock);
                return true;
            } catch (...) {
                open.erase(sock);
                mine.erase(std::remove(mine.begin(), mine.end(), sock), mine.end());
                if (mine.empty()) {
                    openPerAddress.erase(address);
                }
                throw;
            }
        }
        const Clock::time_point now = Clock::now();
        if (lastRefusal.size() > 64) { // addresses whose burst is long over
            for (auto at = lastRefusal.begin(); at != lastRefusal.end();) {
                at = now - at->second > kBurstGap ? lastRefusal.erase(at) : std::next(at);
            }
        }
        const auto known = lastRefusal.find(address);
        firstOfBurst = known == lastRefusal.end() || now - known->second > kBurstGap;
        lastRefusal[address] = now;
    }
    if (firstOfBurst && log) {
        log("[" + address + "] Too many connections from this address: " +
            std::to_string(kMaxConnectionsPerAddress) + " are open, more are closed at once");
    }
    return false;
}

void CGuardedHttpServer::Close(std::unique_ptr<Connection> connection)
{
    if (!connection) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        open.erase(connection->sock);
        const auto at = openPerAddress.find(connection->ip);
        if (at != openPerAddress.end()) {
            at->second.erase(std::remove(at->second.begin(), at->second.end(), connection->sock),
                             at->second.end());
            if (at->second.empty()) {
                openPerAddress.erase(at);
            }
        }
    }
    ShutdownSocket(connection->sock, false);
    httplib::detail::close_socket(connection->sock);
}

void CGuardedHttpServer::NoteBusyWorkers(const std::string& address, bool allBusy)
{
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (address.empty()) { // a job that was not queued after all
            return;
        }
        ++busyPerAddress[address];
        if (!allBusy) {
            return;
        }
        const Clock::time_point now = Clock::now();
        const bool firstOfBurst = now - lastFullPool > kBurstGap;
        lastFullPool = now;
        if (!firstOfBurst || !log) {
            return;
        }
        line = "All " + std::to_string(maximumWorkers) + " workers are busy, requests wait; held by";
        const char* separator = " ";
        for (const auto& [ip, count] : busyPerAddress) {
            line += separator + ip + " (" + std::to_string(count) + ")";
            separator = ", ";
        }
    }
    log(line);
}

bool CGuardedHttpServer::process_and_close_socket(socket_t sock)
{
    // No path leaves the socket open and unowned: until Admit has registered it, it is closed here;
    // from then on Close forgets and closes it.
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>();
        connection->sock = sock;
        connection->port = 0;
        PeerOf(sock, connection->ip, connection->port);
        connection->deadline = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    } catch (...) {
        httplib::detail::close_socket(sock);
        return false;
    }
    bool admitted = false;
    try {
        admitted = run != nullptr && Admit(sock, connection->ip);
    } catch (...) {
        admitted = false; // Admit left nothing registered
    }
    if (!admitted) {
        httplib::detail::close_socket(sock);
        return false;
    }
    (void)MakeNonBlocking(sock);      // should it fail, a wait for readiness still comes before each call
    run->Hand(std::move(connection)); // closes it when the run is ending
    return true;
}

void CGuardedHttpServer::Serve(std::unique_ptr<Connection> connection)
{
    bool keep = false;
    try {
        RequestStream stream(*connection, closing);
        ++connection->served;
        const bool last = connection->closeAfter || connection->served >= keep_alive_max_count_;
        t_closeAfterAnswer = false;
        bool closed = false;
        const bool answered = process_request(stream, last, closed, nullptr);
        keep = answered && !closed && !last && !t_closeAfterAnswer && !stream.Failed();
    } catch (...) {
        // Out of memory in the library's parsing, say: the connection ends, the server goes on.
    }
    connection->request.clear();
    connection->request.shrink_to_fit();
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto at = busyPerAddress.find(connection->ip);
        if (at != busyPerAddress.end() && --at->second == 0) {
            busyPerAddress.erase(at);
        }
    }
    // Nothing more came from a client that asked for the close: it goes now, with nothing to reset the
    // answer away, and its address may connect again at once.
    const bool quiet = connection->buffer.empty() && WaitForSocketOnce(connection->sock, false, {}) == 0;
    if (closing.load() || (!keep && quiet)) {
        Close(std::move(connection));
        return;
    }
    if (keep) {
        connection->phase = Connection::Phase::Idle;
        connection->deadline = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    } else {
        // Ended after its answer: the client takes it before the close, as after a refusal.
        ShutdownSocket(connection->sock, true);
        connection->buffer.clear();
        connection->phase = Connection::Phase::Lingering;
        connection->deadline = Clock::now() + kLinger;
    }
    Run* current = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = run.get();
    }
    if (current == nullptr) {
        Close(std::move(connection));
        return;
    }
    current->Hand(std::move(connection));
}
