// The HTTP library's server with bounds on what one client can make it hold. The library reads a whole
// request head line and a whole body into memory before any limit or handler sees them, waits on a
// slow client per recv (a byte now and then holds a worker for ever), and its stop closes only the
// listening socket. Here each connection's request head is read first by a bounded reader with a
// deadline, a body that cannot be an input request is refused before it is read, every open
// connection is known so that a stop can shut them all down at once, and one address can hold only
// so many connections.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
    // Open connections of one client address; a browser opens at most 6 to a server.
    static constexpr std::size_t kMaxConnectionsPerAddress = 16;
    // Refused connections of one address less than this far apart are one burst and one log line.
    static constexpr std::chrono::seconds kRefusalBurstGap{10};

    CGuardedHttpServer();

    // Where the server's own lines go (a refused burst of connections); set before the server runs.
    void SetLogger(std::function<void(std::string)> logger);

    // Lets connections in again after CloseAllConnections; before the accept loop starts.
    void OpenForConnections();
    // Shuts every open client connection down at once (whatever its worker waits for returns at once)
    // and closes each new one until OpenForConnections. Any thread.
    void CloseAllConnections();
    [[nodiscard]] std::size_t OpenConnectionCount() const;
    // True from a successful bind until stop() closes the listening socket.
    [[nodiscard]] bool IsListening() const noexcept { return svr_sock_ != INVALID_SOCKET; }

  private:
    bool process_and_close_socket(socket_t sock) override;

    // False when the connection is to be closed at once: the server is stopping, or its address holds
    // its share of connections already.
    bool Admit(socket_t sock, const std::string& address);
    void Release(socket_t sock, const std::string& address);
    void ServeConnection(socket_t sock, const std::string& address);

    std::function<void(std::string)> log;
    mutable std::mutex mutex; // guards the three containers below, and the writes of closing
    std::atomic<bool> closing{false};
    std::unordered_set<socket_t> open;
    std::unordered_map<std::string, std::size_t> openPerAddress;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastRefusal;
};
