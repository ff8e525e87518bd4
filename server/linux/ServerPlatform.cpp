// The Linux side of server/ServerPlatform.h: getrandom, POSIX sockets and files, /proc/self/exe.
#include "server/ServerPlatform.h"

#include "app/TextConvert.h"
#include "settings/linux/ExecutablePath.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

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

} // namespace

bool FillRandomBytes(unsigned char* bytes, std::size_t count) noexcept
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::getrandom(bytes + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void SetListeningSocketOptions(socket_t sock)
{
    // The library's Linux default adds SO_REUSEPORT, which lets any other program of the user bind the
    // same port beside us and take a share of our connections, and hides "port already in use".
    // SO_REUSEADDR alone keeps the port ours and only lets a restart bind past lingering connections.
    int yes = 1;
    (void)::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

int LastSocketError() noexcept
{
    return errno;
}

std::string SocketErrorText(int code)
{
    switch (code) {
    case EACCES:
        return "Access to the port was denied.";
    case EADDRINUSE:
        return "The port is already in use.";
    case EADDRNOTAVAIL:
        return "The specified address is not available.";
    default:
        return "Failed to start the HTTP server. Error code: " + std::to_string(code);
    }
}

std::filesystem::path ResolveWebRoot(const std::wstring& webRootText)
{
    std::filesystem::path configured(WideToUtf8(webRootText));
    if (configured.is_absolute()) {
        return configured;
    }
    // An unreadable /proc/self/exe gives "", and the join stays relative.
    return ExecutableFolder() / configured;
}

// File names are bytes on Linux: the request's bytes name the file as they are.
std::filesystem::path PathFromRequestBytes(const std::string& name)
{
    return std::filesystem::path(name);
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes)
{
    // Non-blocking open: opening a named pipe for reading would otherwise wait for a writer.
    const ScopedFd input(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (input.Get() < 0 || ::fstat(input.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return false;
    }
    if (static_cast<unsigned long long>(status.st_size) > bytes.max_size()) {
        throw std::length_error("file too large to serve");
    }
    bytes.resize(static_cast<std::size_t>(status.st_size)); // a file too large for memory throws here
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 20);
        const ssize_t got = ::read(input.Get(), bytes.data() + done, chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break; // the file shrank since its size was taken
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return true;
}

void ShutdownSocket(socket_t sock, bool sendingOnly)
{
    (void)::shutdown(sock, sendingOnly ? SHUT_WR : SHUT_RDWR);
}

bool MakeNonBlocking(socket_t sock)
{
    const int flags = ::fcntl(sock, F_GETFL, 0);
    return flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

int WaitForSocketOnce(socket_t sock, bool forWriting, std::chrono::milliseconds wait)
{
    const long long ms = std::max<long long>(0, wait.count());
    pollfd entry{sock, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(ms));
    } while (ready < 0 && errno == EINTR);
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

int WaitForReadable(const std::vector<socket_t>& socks, std::vector<bool>& readable,
                    std::chrono::milliseconds wait)
{
    std::vector<pollfd> entries;
    entries.reserve(socks.size());
    for (socket_t sock : socks) {
        entries.push_back(pollfd{sock, POLLIN, 0});
    }
    const long long ms = std::clamp<long long>(wait.count(), 0, 60000);
    int ready = 0;
    do {
        ready = ::poll(entries.data(), entries.size(), static_cast<int>(ms));
    } while (ready < 0 && errno == EINTR);
    readable.assign(socks.size(), false);
    for (std::size_t i = 0; ready > 0 && i < entries.size(); ++i) {
        readable[i] = entries[i].revents != 0;
    }
    return ready;
}

namespace {

void* RunThreadBody(void* argument)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    try {
        (*body)();
    } catch (...) {
        // A body lets nothing escape; should one, the thread ends here rather than the program.
    }
    return nullptr;
}

} // namespace

CSizedThread::CSizedThread(std::size_t stackBytes, std::function<void()> body)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
        pthread_t thread{};
        if (error == 0) {
            error = ::pthread_create(&thread, &attributes, &RunThreadBody, owned.get());
        }
        (void)::pthread_attr_destroy(&attributes);
        if (error == 0) {
            owned.release(); // the thread's now
            handle = static_cast<std::uintptr_t>(thread);
            started = true;
            return;
        }
    }
    throw std::system_error(error, std::generic_category(), "thread");
}

void CSizedThread::join() noexcept
{
    if (started) {
        (void)::pthread_join(static_cast<pthread_t>(handle), nullptr);
        started = false;
    }
}
