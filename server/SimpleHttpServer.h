// The LAN HTTP server: access token, input routes, static files, and the queues that hand what it
// receives to the window thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "app/Notify.h"
#include "server/GuardedHttpServer.h"
#include "server/InputItems.h"
#include "server/RecentRequestIds.h"
#include "server/SealedSessions.h"
#include "server/ServerOptions.h"
#include "server/ServerPlatform.h"
#include "server/ServerState.h"

class CSimpleHttpServer {
  public:
    // Worker threads, each answering one whole request at a time (server/WorkerPool.h).
    static constexpr std::size_t kInitialWorkerThreads = 8;
    static constexpr std::size_t kMaxWorkerThreads = 64;
    static constexpr time_t kKeepAliveSeconds = 2;
    static constexpr std::size_t kKeepAliveRequests = 100;
    // The longest Stop waits for the listening thread once every connection is shut down; a thread
    // that takes longer ends by itself and is joined by the next Start or the destructor.
    static constexpr std::chrono::milliseconds kStopWait{100};

    CSimpleHttpServer();
    ~CSimpleHttpServer();
    CSimpleHttpServer(const CSimpleHttpServer&) = delete;
    CSimpleHttpServer& operator=(const CSimpleHttpServer&) = delete;

    // Window thread only. Returns true when the listening thread was created. The options hold for this
    // run, until the next Start.
    bool Start(NotifyTarget window, int port, const std::wstring& webRootText, ServerOptions options = {});
    // Window thread only; shuts every client connection down, waits at most kStopWait for the listening
    // thread and posts exactly one WM_APP_SERVER_STATUS. A handler still running afterwards queues
    // nothing: no input arrives from this run once Stop has returned.
    void Stop();

    [[nodiscard]] ServerState GetState() const noexcept { return state.load(); }
    [[nodiscard]] int GetPort() const noexcept { return port; }
    [[nodiscard]] const std::string& GetToken() const noexcept { return token; }
    // The key of sealed requests made by the last Start, as the QR code's fragment carries it ("" before).
    [[nodiscard]] std::string GetKeyText() const { return sealing.KeyText(); }
    [[nodiscard]] const std::string& GetLastErrorText() const noexcept { return lastError; }
    [[nodiscard]] const std::filesystem::path& GetWebRoot() const noexcept { return webRoot; }
    // Client connections open now (any thread): for the tests' and the benchmark's bounds.
    [[nodiscard]] std::size_t GetOpenConnectionCount() const { return httpServer.OpenConnectionCount(); }

    // Producers (worker threads): one item, then one posted message.
    void PushText(std::string text);
    void PushKey(std::uint16_t code, std::uint8_t modifiers = 0, std::uint16_t repeat = 1);
    // One POST /pointer: its events in order, as one item.
    void PushPointer(std::vector<PointerEvent> events);
    void PushLog(std::string line);
    void LogHttpStatus(int status);
    // An error answer: the status, the body "Vantoro http <status> error", and its status line in the log.
    void AnswerError(httplib::Response& response, int status);

    // Consumers (window thread): at most one item per call; false when the queue is empty.
    bool PopText(std::string& out);
    bool PopKey(KeyPress& out);
    bool PopPointer(std::vector<PointerEvent>& out);
    bool PopLog(std::string& out);

  private:
    void ListenThreadMain(int listenPort);
    void RunListenLoop(int listenPort);
    // code: the socket error that the listening thread read right after the failure, before any other
    // call could overwrite the thread's last error.
    void SetSocketErrorText(int code);
    void RequestStopOfListenLoop();
    void JoinListenThread();
    // Posts WM_APP_SERVER_STATUS carrying the state it announces: the window may handle it after the
    // state has moved on, and each state is still shown and logged in its order.
    void Notify(ServerState announced) const;
    void Post(unsigned message, int value = 0) const;

    bool CheckToken(const httplib::Request& request, httplib::Response& response) const;
    [[nodiscard]] bool IsCurrentToken(const std::string& given) const noexcept;
    // At a request's head (the query read, the body not yet): false when it would reach a handler but
    // cannot pass CheckToken, with a wrong token in its query or none where its body cannot carry one.
    [[nodiscard]] bool MayPassTokenCheck(const httplib::Request& head, bool formBody) const;
    // The optional "id" of an input request, checked after the route's own parameters: New (no id, or
    // one not seen since Start; it is remembered from now on), Repeat (already accepted: answer 200 and
    // queue nothing), or Refused (malformed: the 400 answer is written and its status line logged).
    enum class RequestIdVerdict { New, Repeat, Refused };
    RequestIdVerdict AcceptRequestId(const httplib::Request& request, httplib::Response& response);
    // Whether an input request is to be queued: true when its id is New. A Repeat is answered 200 and its
    // log line (if any) noted as a repeat; a Refused one has its 400 answer already.
    bool IsNewRequest(const httplib::Request& request, httplib::Response& response, const std::string& line);
    // A POST route's request: its fields sealed in "s" are opened and run by the route's handler, and the
    // answer is sealed (server/SealedRoutes.cpp); a plain one goes to the handler as it is when plain
    // requests are on, and is refused with 403 otherwise (after the token check).
    using RouteHandler = void (CSimpleHttpServer::*)(const httplib::Request&, httplib::Response&);
    void HandlePost(const std::string& route, RouteHandler handler, const httplib::Request& request,
                    httplib::Response& response);
    void HandleInput(const httplib::Request& request, httplib::Response& response);
    void HandleKey(const httplib::Request& request, httplib::Response& response);
    void HandlePointer(const httplib::Request& request, httplib::Response& response);
    void HandleStaticFile(const httplib::Request& request, httplib::Response& response);
    void HandleException(const httplib::Request& request, httplib::Response& response, std::exception_ptr error);

    std::string token;
    // ServerOptions::plainRequests of the last Start; read by the workers.
    std::atomic<bool> plainRequests{false};
    std::atomic<ServerState> state{ServerState::Stopped};
    NotifyTarget notifyWindow = nullptr;
    int port = 0;
    std::filesystem::path webRoot;
    CGuardedHttpServer httpServer;
    CSizedThread listenThread;
    std::deque<std::string> textQueue;
    std::deque<KeyPress> keyQueue;
    std::deque<std::vector<PointerEvent>> pointerQueue;
    std::deque<std::string> logQueue;
    std::mutex queueMutex;
    // Set by Stop, cleared by Start, under queueMutex: the pushes of a handler that outlives its stop
    // are dropped.
    bool queuesClosed = false;
    CRecentRequestIds recentIds;
    // The secret of this start and the sessions opened with it.
    CSealedSessions sealing;
    std::string lastError;
    // Set by the listening thread as its last act; lets Stop tell "still binding" from "ended".
    std::atomic<bool> listenFinished{false};
};

// A fresh 32-digit lower-case hexadecimal token from 16 random bytes, or "" when the random source fails.
[[nodiscard]] std::string MakeToken();

// The name the "/key" log line appends for a virtual-key code ("(ENTER)" for 13), or "".
[[nodiscard]] const char* KeyNameOf(int code) noexcept;
