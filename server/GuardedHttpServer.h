// The HTTP library's server with bounds on what any client can make it hold. On its own the library
// reads a whole request head line and a whole body into memory before any limit or handler sees them,
// gives every open connection a worker thread for as long as it stays open (a byte now and then holds
// one for ever), keeps a connection after its own error answers, and its stop closes only the listening
// socket. Here:
// - the accept loop only admits a connection (a bound per address and on all open sockets), then hands
//   it to one loop thread that reads request heads and small bodies of every pending connection, with
//   deadlines, and refuses at its head what cannot be served (server/RequestHead.h);
// - a worker gets a connection only with a whole request in hand, which is all the library can read;
//   an idle keep-alive connection goes back to the loop;
// - after any refusal or error answer the connection is closed: keep-alive is for requests that passed;
// - every open connection is known, so that a stop shuts them all down at once.
//
// What of cpp-httplib 0.11.4 this relies on (the build stops on another version): `Server` has a
// virtual `process_and_close_socket` that its accept loop calls through the task queue of
// `new_task_queue`, one job per accepted socket, and that queue's `shutdown` when the loop ends;
// `process_request` (protected) reads one request from a `Stream` and writes its answer, calling the
// post-routing handler on every answer just before its headers are written; `svr_sock_` is the listening
// socket; `keep_alive_max_count_`, `keep_alive_timeout_sec_`; and the parsing helpers `detail::split`,
// `detail::decode_url` and `detail::parse_query_text`, which the head reader uses to read a target as the
// library does.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CWorkerPool;
struct RequestHead;

class CGuardedHttpServer : public httplib::Server {
  public:
    // A request head (request line and headers): at most this much in all, per line (with its line
    // end), and header lines. A request line beyond its bound is answered 414 as the library does; the
    // other bounds 431.
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
    static constexpr std::size_t kMaxLineBytes = 8192;
    static constexpr std::size_t kMaxHeaderLines = 100;
    // The largest body accepted: the library's own limit for url-encoded bodies, so that no input
    // request that was accepted before is refused now.
    static constexpr std::size_t kMaxBodyBytes = 8192;
    // A head must be complete this long after its first byte, and a body this long after its head.
    static constexpr std::chrono::seconds kRequestDeadline{5};
    // A whole answer must be taken by the client within this time, else its connection is closed.
    static constexpr std::chrono::seconds kWriteDeadline{5};
    // Open connections of one client address; a browser opens at most 6 to a server.
    static constexpr std::size_t kMaxConnectionsPerAddress = 16;
    // Open client sockets in all: beyond it the newest connection of the address holding the most goes.
    static constexpr std::size_t kMaxOpenConnections = 512;
    // Sockets shut down to make room but not closed yet (a worker still answers on them, or the loop has
    // not reached them): while this many wait, a newcomer beyond the bound is closed at once instead, so
    // the descriptors stay bounded however fast connections arrive and however late the loop runs.
    static constexpr std::size_t kMaxClosingSockets = 72;
    // Refused connections of one address (or a full pool) less than this far apart are one burst and
    // one log line.
    static constexpr std::chrono::seconds kBurstGap{10};
    // The stack of every thread of the server, whatever the system's default.
    static constexpr std::size_t kThreadStackBytes = 8u << 20;

    CGuardedHttpServer();
    ~CGuardedHttpServer() override;
    CGuardedHttpServer(const CGuardedHttpServer&) = delete;
    CGuardedHttpServer& operator=(const CGuardedHttpServer&) = delete;

    // Where the server's own lines go (a refused burst, a full pool); set before the server runs.
    void SetLogger(std::function<void(std::string)> logger);
    // Whether a request, seen at its head, can still be served: false gets 403 "Forbidden" before its
    // body is read. formBody: it has an url-encoded body, which may carry parameters. Set before the
    // server runs; called on the loop thread.
    void SetHeadCheck(std::function<bool(const httplib::Request& head, bool formBody)> check);
    // The worker pool of each run; before the server runs.
    void SetWorkerThreads(std::size_t initial, std::size_t maximum);

    // Lets connections in again after CloseAllConnections; before the accept loop starts.
    void OpenForConnections();
    // Shuts every open client connection down at once and closes each new one until
    // OpenForConnections. Any thread.
    void CloseAllConnections();
    [[nodiscard]] std::size_t OpenConnectionCount() const;
    // True from a successful bind until stop() closes the listening socket.
    [[nodiscard]] bool IsListening() const noexcept { return svr_sock_ != INVALID_SOCKET; }

    struct Connection; // one client connection and what was read of it

  private:
    class Run;
    friend class Run;

    // On the library's accepting thread: admits the socket and hands it to the loop, or closes it.
    bool process_and_close_socket(socket_t sock) override;
    // Starts and ends the loop and workers of one run of the accept loop.
    void BeginRun();
    void EndRun();

    // Registers an accepted connection; false when it is to be closed at once.
    bool Admit(socket_t sock, const std::string& address);
    // Forgets the connection and closes its socket.
    void Close(std::unique_ptr<Connection> connection);
    // On a worker: the library answers the request in hand; then the connection goes back or is closed.
    void Serve(std::unique_ptr<Connection> connection);
    void NoteBusyWorkers(const std::string& address, bool allBusy);

    std::function<void(std::string)> log;
    std::function<bool(const httplib::Request&, bool)> headCheck;
    std::size_t initialWorkers = 8;
    std::size_t maximumWorkers = 64;
    std::unique_ptr<Run> run; // set between BeginRun and EndRun, both on the accepting thread

    mutable std::mutex mutex; // guards what follows, and the shutdowns of closing
    std::atomic<bool> closing{false};
    // Every open client socket, and per address its sockets from the oldest to the newest; a socket that
    // was chosen to make room is shut down and stays here, marked, until its owner closes it.
    std::unordered_map<socket_t, bool> open; // socket, and whether it was shut down to make room
    std::map<std::string, std::vector<socket_t>> openPerAddress;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastRefusal;
    std::map<std::string, std::size_t> busyPerAddress; // connections in a worker, per address
    std::chrono::steady_clock::time_point lastFullPool{};
};
