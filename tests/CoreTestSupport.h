// The test helpers of the portable core, the same on Windows and Linux: pumping the notifications the
// core posts and waiting with deadlines, a window stand-in that counts them, a small HTTP client for
// 127.0.0.1, raw connections that misbehave, memory sampling, free and held ports, temporary folders
// and files. Windows: tests/TestSupport.cpp and
// tests/CoreTestSupport.cpp (real message-only windows and Winsock); Linux:
// tests/linux/test_linux_core_support.cpp and tests/CoreTestSupport.cpp (a recording PostNotification,
// so that the core's tests need no window system).
#pragma once

#include "app/Notify.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Generous: the tests share two cores with other builds, and Wine is slow to start threads.
inline constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(30);

// Dispatches the notifications that are queued for this thread now, without waiting for more. WM_QUIT
// is dropped: a closed main window posts it, and the test goes on.
void PumpPending();
// Dispatches this thread's notifications until condition() holds or the deadline passes; returns
// condition().
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDefaultWait);
// Polls condition() without dispatching anything, for conditions met by other threads or processes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDefaultWait);

// A target for the core's notifications, owned by the calling thread: a message-only window on Windows,
// a recorded address on Linux. It counts every message of the application range (WM_APP to 0xBFFF) that
// reaches it and runs the handler registered for that message, if any, once per message — the way the
// program's window takes one queued item per message. Messages reach it while the thread pumps.
class MessageWindow {
  public:
    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    [[nodiscard]] NotifyTarget Handle() const noexcept { return window; }
    [[nodiscard]] int Count(unsigned message) const;
    // What the messages of that kind carried (wParam), in the order they came.
    [[nodiscard]] std::vector<int> Values(unsigned message) const;
    void ResetCounts()
    {
        counts.clear();
        values.clear();
    }
    void OnMessage(unsigned message, std::function<void()> handler);
    // One message has reached the window: counted, its value kept, and its handler run.
    void Deliver(unsigned message, int value = 0);

  private:
    NotifyTarget window = nullptr;
    std::map<unsigned, int> counts;
    std::map<unsigned, std::vector<int>> values;
    std::map<unsigned, std::function<void()>> handlers;
};

struct HttpReply {
    int status = 0; // 0: no reply at all (connection refused, time-out)
    std::string body;
    std::optional<std::string> contentType; // empty when the reply has no Content-Type header
};

// A fresh connection to 127.0.0.1:port per request. Targets (path and query) are sent as written: the
// caller encodes what needs encoding (see UrlEncode).
class HttpTestClient {
  public:
    explicit HttpTestClient(int port) : port(port) {}
    HttpReply Get(const std::string& target) const;
    HttpReply Head(const std::string& target) const;
    // A POST with an "application/x-www-form-urlencoded" body (may be empty).
    HttpReply PostForm(const std::string& target, const std::string& body) const;

  private:
    int port;
};

// Sends the request bytes unchanged over one connection to 127.0.0.1:port and reads the reply until the
// server closes it; for requests that a client library would rewrite. Add "Connection: close".
HttpReply SendRawRequest(int port, const std::string& request);
// The status, body and Content-Type of the raw bytes of a reply; status 0 when they are no reply.
HttpReply ParseRawReply(const std::string& raw);

// Percent-encodes everything but the unreserved characters of URLs, for query strings and form bodies.
std::string UrlEncode(const std::string& text);

// A port that no socket of this machine is bound to right now (taken from the system, then released).
int FindFreePort();

// A plain socket bound to address:port and listening, as another program would hold a port ("0.0.0.0"
// for every interface).
class ListeningSocket {
  public:
    ListeningSocket(const char* address, int port);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    [[nodiscard]] bool Listening() const noexcept { return listening; }
    [[nodiscard]] int Error() const noexcept { return error; } // the socket error of the failed step
    void Close();

  private:
    std::intptr_t socket = -1; // a SOCKET on Windows, a descriptor on Linux
    bool listening = false;
    int error = 0;
};

// Connections to 127.0.0.1:port that send nothing, as a phone that went to sleep or a second tab does:
// made from the loopback addresses 127.0.0.2 onwards, at most 12 from each (one address may hold only so
// many).
class IdleConnections {
  public:
    IdleConnections(int port, int count);
    ~IdleConnections() { Close(); }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;
    [[nodiscard]] std::size_t Size() const noexcept { return sockets.size(); }
    // How many the server has not closed yet: nothing to read, or data but no end.
    [[nodiscard]] int StillOpen() const;
    void Close();

  private:
    std::vector<std::intptr_t> sockets;
};

// One TCP connection to 127.0.0.1:port made from the loopback address `from` ("127.0.0.2" plays a
// second machine), for clients that misbehave: half a request head, a trickle, a body without end.
class RawConnection {
  public:
    RawConnection(int port, const char* from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    [[nodiscard]] bool Connected() const noexcept { return connection != -1 && connected; }
    // Sends every byte; false once the server has closed or reset the connection. A second thread may
    // send while this one reads.
    bool Send(const std::string& bytes);
    // The status of the reply that arrives within wait (0 for none, or a connection closed without
    // one); everything received is kept in Received().
    int ReadStatus(std::chrono::milliseconds wait);
    // True when the server closes (or resets) the connection within wait; what arrives is kept.
    bool WaitClosed(std::chrono::milliseconds wait);
    [[nodiscard]] const std::string& Received() const noexcept { return received; }
    // Ends both directions without letting go of the socket: a Send waiting in another thread returns.
    void Shutdown();
    // Ends this side's sending only, as a client that has nothing more to ask does; replies still come.
    void EndSending();
    void Close();

  private:
    // -1: closed or failed, 0: nothing within wait, else bytes appended to received.
    int ReceiveSome(std::chrono::milliseconds wait);
    std::intptr_t connection = -1; // a SOCKET on Windows, a descriptor on Linux
    bool connected = false;
    std::string received;
};

// The resident size of this process in MiB (its working set on Windows, VmRSS on Linux), or -1 when it
// cannot be read.
double ResidentMiB();

// The largest resident size that residentMiB() gives while the object lives, sampled every few
// milliseconds, as growth over the size when sampling began.
class PeakSampler {
  public:
    explicit PeakSampler(std::function<double()> residentMiB);
    ~PeakSampler();
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;
    // Stops sampling; the growth in MiB (-1 when the size could not be read).
    double Growth();

  private:
    std::function<double()> residentMiB;
    double base;
    std::atomic<double> peak{-1};
    std::atomic<bool> done{false};
    std::thread thread;
};

struct HugeResult {
    int status = 0;        // of the reply, 0 for none
    double ms = -1;        // to the reply's status line
    double growthMiB = -1; // the server process's resident peak over its size before
};

// Sends prefix, then filler bytes ('a', in 64 KiB pieces, as chunks when chunked), then suffix to
// 127.0.0.1:port, while this thread waits (up to two minutes) for the reply; the sending stops when the
// reply has come or the server is gone. residentMiB: the memory of the server's process, watched
// meanwhile; without it, this process's (the server runs in the test).
HugeResult SendHuge(const std::function<double()>& residentMiB, int port, const std::string& prefix,
                    std::size_t filler, const std::string& suffix, bool chunked);
HugeResult SendHuge(int port, const std::string& prefix, std::size_t filler, const std::string& suffix,
                    bool chunked);

// True when a TCP connection to 127.0.0.1:port is accepted right now.
bool CanConnect(int port);

// Writes bytes to a file unchanged (no line-end translation), creating its folders; throws on failure.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes unchanged; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A new empty folder under the temporary folder, removed with everything in it by the destructor.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path; }
    // Writes bytes to a file at relative (folders are created); returns its full path.
    std::filesystem::path Write(const std::filesystem::path& relative, const std::string& bytes) const;
    std::filesystem::path MakeFolder(const std::filesystem::path& relative) const;

  private:
    std::filesystem::path path;
};

// The folder of this test's executable.
std::filesystem::path ExecutableFolder();

} // namespace test_support
