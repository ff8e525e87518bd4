// The Linux half of the page tests' server tool: argv, a POSIX socket for the free port, and the tool's
// own PostNotification, which queues each post for the loop on the main thread.
#include "tests/tools/PageServerPlatform.h"

#include "app/TextConvert.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

std::mutex g_mutex;
std::condition_variable g_posted;
std::deque<unsigned> g_messages;
void (*g_handler)(unsigned) = nullptr;
bool g_running = false; // only touched by the loop's thread

} // namespace

void PostNotification(NotifyTarget target, unsigned message, int)
{
    if (target == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_messages.push_back(message);
    }
    g_posted.notify_one();
}

bool ReadToolArguments(int argc, char** argv, std::wstring& webRoot, int& port)
{
    if (argc < 2) {
        return false;
    }
    // The server takes the web root as a wide text and writes it back as UTF-8, the file names' bytes.
    webRoot = Utf8ToWide(argv[1]);
    port = argc > 2 ? std::atoi(argv[2]) : 0;
    return true;
}

int PickFreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    (void)::close(probe);
    return port;
}

NotifyTarget CreateToolTarget(void (*handler)(unsigned message))
{
    g_handler = handler;
    // Any address but null: the server never looks inside its target, and there is only one here.
    static char target;
    return reinterpret_cast<NotifyTarget>(&target);
}

void RunToolLoop()
{
    g_running = true;
    while (g_running) {
        unsigned message = 0;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_posted.wait(lock, [] { return !g_messages.empty(); });
            message = g_messages.front();
            g_messages.pop_front();
        }
        if (g_handler != nullptr) {
            g_handler(message);
        }
    }
}

void EndToolLoop()
{
    g_running = false;
}

void DestroyToolTarget(NotifyTarget /*target*/)
{
    g_handler = nullptr;
}
