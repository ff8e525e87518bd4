// Server object, lifecycle and the listening thread.
#include "server/SimpleHttpServer.h"

#include "app/AppIds.h"
#include "server/ServerPlatform.h"
#include "server/SimpleHttpServerTesting.h"
#include "server/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <system_error>

namespace {

std::atomic<bool> g_failNextListenThread{false};

// "/" and "/" + anything without a line break + one of the six extensions (case-sensitive): the paths
// the static-file handler serves. Linear in the path's length, whatever a client sends.
bool IsStaticFilePath(const std::string& path) noexcept
{
    if (path == "/") {
        return true;
    }
    // A line break in a decoded path never names a served file.
    if (path.empty() || path[0] != '/' || path.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    for (const char* extension : {".html", ".png", ".jpg", ".webp", ".css", ".js"}) {
        const std::size_t length = std::char_traits<char>::length(extension);
        if (path.size() >= 1 + length && path.compare(path.size() - length, length, extension) == 0) {
            return true;
        }
    }
    return false;
}

// The paths of the POST routes, each matched whole.
constexpr const char* kInputRoutes[] = {"/input", "/key", "/pointer"};

} // namespace

namespace server_testing {

void FailNextListenThreadCreation() noexcept
{
    g_failNextListenThread.store(true);
}

} // namespace server_testing

CSimpleHttpServer::CSimpleHttpServer()
{
    // The library's default socket options let another program bind the same port beside us and take our
    // connections (server/ServerPlatform.h has the safe form); every other default of the library stays.
    httpServer.set_socket_options(SetListeningSocketOptions);
    // Workers answer whole requests only (server/GuardedHttpServer.h); a keep-alive wait of 2 s lets go
    // of idle phones soon. The page sends as you type on one connection, so it may carry 100 requests,
    // not 5.
    httpServer.SetWorkerThreads(kInitialWorkerThreads, kMaxWorkerThreads);
    httpServer.set_keep_alive_timeout(kKeepAliveSeconds);
    httpServer.set_keep_alive_max_count(kKeepAliveRequests);
    // The library writes headers and body separately; with Nagle the body then waits for the client's
    // delayed acknowledgement (about 40 ms). Accepted sockets take this from the listening socket.
    httpServer.set_tcp_nodelay(true);
    httpServer.SetLogger([this](std::string line) { PushLog(std::move(line)); });
    httpServer.SetHeadCheck(
        [this](const httplib::Request& head, bool formBody) { return MayPassTokenCheck(head, formBody); });
    httpServer.set_exception_handler(
        [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
            HandleException(request, response, error);
        });
    // Static paths are matched in code before the library's routing: the library matches GET routes
    // with std::regex, whose matcher recurses once per character, and a path of a few thousand bytes
    // (no token needed) overflowed a worker's stack.
    httpServer.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // No answer of this server is partial: a Range header would otherwise make the library cut the
        // body of a 200 answer. The hook gets a const view of the library's own, non-const request.
        const_cast<httplib::Request&>(request).ranges.clear();
        if ((request.method == "GET" || request.method == "HEAD") && IsStaticFilePath(request.path)) {
            HandleStaticFile(request, response);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    static_assert(std::size(kInputRoutes) == 3, "every input route is registered below");
    httpServer.Post(kInputRoutes[0], [this](const httplib::Request& request, httplib::Response& response) {
        HandlePost(kInputRoutes[0], &CSimpleHttpServer::HandleInput, request, response);
    });
    httpServer.Post(kInputRoutes[1], [this](const httplib::Request& request, httplib::Response& response) {
        HandlePost(kInputRoutes[1], &CSimpleHttpServer::HandleKey, request, response);
    });
    httpServer.Post(kInputRoutes[2], [this](const httplib::Request& request, httplib::Response& response) {
        HandlePost(kInputRoutes[2], &CSimpleHttpServer::HandlePointer, request, response);
    });
}

CSimpleHttpServer::~CSimpleHttpServer()
{
    try {
        Stop();
        // The library's server goes with this object: a listening thread that outlived Stop's wait
        // must end first. Its connections are shut down, so it ends soon.
        JoinListenThread();
    } catch (...) {
        // join only throws for a thread that cannot be joined; nothing is left to clean up then.
    }
}

void CSimpleHttpServer::JoinListenThread()
{
    listenThread.join();
}

bool CSimpleHttpServer::MayPassTokenCheck(const httplib::Request& head, bool formBody) const
{
    const bool toStaticFile = (head.method == "GET" || head.method == "HEAD") && IsStaticFilePath(head.path);
    const bool toInput = head.method == "POST" && std::find(std::begin(kInputRoutes), std::end(kInputRoutes),
                                                            head.path) != std::end(kInputRoutes);
    if (!toStaticFile && !toInput) {
        return true; // the library's own answer (not found) comes as before
    }
    if (head.has_param("token")) {
        return IsCurrentToken(head.get_param_value("token")); // the first value, as CheckToken reads it
    }
    return toInput && formBody; // a form body may still carry it
}

bool CSimpleHttpServer::Start(NotifyTarget window, int newPort, const std::wstring& webRootText,
                              ServerOptions options)
{
    if (listenThread.joinable()) {
        const ServerState current = state.load();
        if (current != ServerState::Stopped && current != ServerState::Error) {
            return false;
        }
        JoinListenThread(); // it has ended or is about to
    }
    // Cleared only once no listening thread is left: a running thread may be writing its failure text.
    lastError.clear();

    notifyWindow = window;
    port = newPort;
    plainRequests.store(options.plainRequests);
    webRoot = ResolveWebRoot(webRootText);

    // The key of sealed requests comes from the same random source; it fails the start as the token does.
    token = MakeToken();
    if (token.empty() || !sealing.Reset()) {
        token.clear();
        lastError = "Failed to generate an access token.";
        state.exchange(ServerState::Error);
        Notify(ServerState::Error);
        return false;
    }

    // Ids are remembered per run: the old run's pages hold a token that is refused from now on.
    recentIds.Clear();
    listenFinished.store(false);
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queuesClosed = false;
    }
    httpServer.OpenForConnections();
    try {
        if (g_failNextListenThread.exchange(false)) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        listenThread =
            CSizedThread(CGuardedHttpServer::kThreadStackBytes, [this, newPort] { ListenThreadMain(newPort); });
    } catch (const std::exception& error) {
        lastError = std::string("Failed to create the listening thread of the HTTP server: ") + error.what();
        state.exchange(ServerState::Error);
        Notify(ServerState::Error);
        return false;
    }
    return true;
}

void CSimpleHttpServer::Stop()
{
    if (listenThread.joinable()) {
        state.exchange(ServerState::Stopping);
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queuesClosed = true;
        }
        RequestStopOfListenLoop();
        // A client that sends nothing, trickles or does not read holds its worker only until its socket
        // is shut down; the workers then end and the listening thread joins them.
        httpServer.CloseAllConnections();
        const auto until = std::chrono::steady_clock::now() + kStopWait;
        while (!listenFinished.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (listenFinished.load()) {
            JoinListenThread();
        }
    }
    state.exchange(ServerState::Stopped);
    Notify(ServerState::Stopped);
}

void CSimpleHttpServer::RequestStopOfListenLoop()
{
    // The library's stop() does nothing until its accept loop has begun (is_running). A thread that is
    // still binding would then enter the loop afterwards and never leave it, so wait for one of the two
    // ends: the loop runs (stop it) or the thread has finished by itself (failed bind, exception). The
    // wait only lasts while the thread is between creation and its accept loop.
    while (!listenFinished.load()) {
        if (httpServer.is_running()) {
            // A loop that a previous Stop ended may still be finishing: its socket is already closed.
            if (httpServer.IsListening()) {
                httpServer.stop();
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CSimpleHttpServer::ListenThreadMain(int listenPort)
{
    // Nothing may leave this thread: an escaping exception would end the whole program.
    try {
        RunListenLoop(listenPort);
    } catch (const std::exception& error) {
        try {
            lastError = std::string("HTTP server exception: ") + error.what();
        } catch (...) {
            lastError.clear(); // out of memory for the text; the state still tells
        }
        state.exchange(ServerState::Error);
        Notify(ServerState::Error);
    } catch (...) {
        try {
            lastError = "Unknown HTTP server exception.";
        } catch (...) {
        }
        state.exchange(ServerState::Error);
        Notify(ServerState::Error);
    }
    // An exception from inside the accept loop leaves the library's socket open and its running flag
    // set; close it here, or the exclusively bound port would stay taken until the program ends.
    if (httpServer.is_running()) {
        httpServer.stop();
    }
    listenFinished.store(true);
}

void CSimpleHttpServer::RunListenLoop(int listenPort)
{
    state.exchange(ServerState::Starting);
    Notify(ServerState::Starting);

    // cpp-httplib's accept loop returns success when it is entered without a socket, so a failed bind
    // must be caught here, with its error code read before any other call can replace it.
    const bool bound = httpServer.bind_to_port("0.0.0.0", listenPort, 0);
    const int bindError = bound ? 0 : LastSocketError();

    state.exchange(ServerState::Running);
    Notify(ServerState::Running);

    if (!bound) {
        SetSocketErrorText(bindError);
        state.exchange(ServerState::Error);
        Notify(ServerState::Error);
        return;
    }

    if (httpServer.listen_after_bind()) {
        state.exchange(ServerState::Stopped); // Stop notifies after its join
        return;
    }
    SetSocketErrorText(LastSocketError());
    state.exchange(ServerState::Error);
    Notify(ServerState::Error);
}

void CSimpleHttpServer::SetSocketErrorText(int code)
{
    lastError = SocketErrorText(code);
}

void CSimpleHttpServer::Notify(ServerState announced) const
{
    Post(WM_APP_SERVER_STATUS, static_cast<int>(announced));
}

void CSimpleHttpServer::Post(unsigned message, int value) const
{
    if (notifyWindow != nullptr) {
        PostNotification(notifyWindow, message, value); // a lost post only delays its item
    }
}
