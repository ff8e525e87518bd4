// The Windows side of server/ServerPlatform.h: BCrypt, Winsock and the Win32 file functions.
#include "server/ServerPlatform.h"

#include <winsock2.h>
#include <windows.h>

#include <bcrypt.h>
#include <process.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

bool IsSeparator(wchar_t c) noexcept
{
    return c == L'\\' || c == L'/';
}

// A drive with its root ("C:\"), or a UNC or device prefix ("\\server", "\\?\"). A rooted path
// without a drive and a drive without a separator ("C:web") are relative to something else, so they
// are treated as relative here too.
bool IsAbsoluteWindowsPath(const std::wstring& text) noexcept
{
    if (text.size() >= 3 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
        text[1] == L':' && IsSeparator(text[2])) {
        return true;
    }
    return text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]);
}

struct ScopedFileHandle {
    HANDLE handle;
    explicit ScopedFileHandle(HANDLE h) noexcept : handle(h) {}
    ~ScopedFileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    ScopedFileHandle(const ScopedFileHandle&) = delete;
    ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
};

} // namespace

bool FillRandomBytes(unsigned char* bytes, std::size_t count) noexcept
{
    return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

void SetListeningSocketOptions(socket_t sock)
{
    // The library's Windows default turns on SO_REUSEADDR, which lets another program bind the same port
    // beside us and take our connections, and hides "port already in use". Exclusive use is the safe
    // form for a Windows server.
    BOOL yes = TRUE;
    (void)setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
}

int LastSocketError() noexcept
{
    return WSAGetLastError();
}

std::string SocketErrorText(int code)
{
    switch (code) {
    case WSAEACCES:
        return "Access to the port was denied.";
    case WSAEADDRINUSE:
        return "The port is already in use.";
    case WSAEADDRNOTAVAIL:
        return "The specified address is not available.";
    default:
        return "Failed to start the HTTP server. Error code: " + std::to_string(code);
    }
}

std::filesystem::path ResolveWebRoot(const std::wstring& webRootText)
{
    std::filesystem::path configured(webRootText);
    if (IsAbsoluteWindowsPath(webRootText)) {
        return configured;
    }
    wchar_t exePath[260] = {};
    (void)GetModuleFileNameW(nullptr, exePath, 260); // a failure leaves "", and the join stays relative
    return std::filesystem::path(exePath).parent_path() / configured;
}

// Request paths arrive as bytes; file names are opened with the system's narrow code page.
std::filesystem::path PathFromRequestBytes(const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    (void)MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    return wide;
}

// A reserved device name such as NUL or COM1 opens a device, which GetFileType tells from a disk file.
bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes)
{
    ScopedFileHandle input(CreateFileW(file.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (input.handle == INVALID_HANDLE_VALUE || GetFileType(input.handle) != FILE_TYPE_DISK) {
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(input.handle, &size) || size.QuadPart < 0) {
        return false;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > bytes.max_size()) {
        throw std::length_error("file too large to serve");
    }
    bytes.resize(static_cast<std::size_t>(size.QuadPart)); // a file too large for memory throws here
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(input.handle, bytes.data() + done, chunk, &read, nullptr)) {
            return false;
        }
        if (read == 0) {
            break; // the file shrank since its size was taken
        }
        done += read;
    }
    bytes.resize(done);
    return true;
}

void ShutdownSocket(socket_t sock, bool sendingOnly)
{
    (void)::shutdown(sock, sendingOnly ? SD_SEND : SD_BOTH);
}

bool MakeNonBlocking(socket_t sock)
{
    u_long on = 1;
    return ::ioctlsocket(sock, FIONBIO, &on) == 0;
}

bool WouldBlock()
{
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

int WaitForSocketOnce(socket_t sock, bool forWriting, std::chrono::milliseconds wait)
{
    const long long ms = std::max<long long>(0, wait.count());
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sock, &set);
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int ready = ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &limit);
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

int WaitForReadable(const std::vector<socket_t>& socks, std::vector<bool>& readable,
                    std::chrono::milliseconds wait)
{
    readable.assign(socks.size(), false);
    // fd_set is { u_int fd_count; SOCKET fd_array[FD_SETSIZE]; }: the same layout with room for all.
    std::vector<SOCKET> read(socks.size() + 1, 0);
    std::vector<SOCKET> failed(socks.size() + 1, 0);
    static_assert(sizeof(SOCKET) >= sizeof(u_int) && offsetof(fd_set, fd_array) == sizeof(SOCKET),
                  "fd_set's count takes the place of one socket");
    *reinterpret_cast<u_int*>(read.data()) = static_cast<u_int>(socks.size());
    *reinterpret_cast<u_int*>(failed.data()) = static_cast<u_int>(socks.size());
    for (std::size_t i = 0; i < socks.size(); ++i) {
        read[i + 1] = socks[i];
        failed[i + 1] = socks[i];
    }
    const long long ms = std::clamp<long long>(wait.count(), 0, 60000);
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int ready = ::select(0, reinterpret_cast<fd_set*>(read.data()), nullptr,
                               reinterpret_cast<fd_set*>(failed.data()), &limit);
    if (ready <= 0) {
        return ready < 0 ? -1 : 0;
    }
    // select leaves in each set the sockets that are ready, at its front.
    const auto readEnd = read.begin() + 1 + *reinterpret_cast<u_int*>(read.data());
    const auto failedEnd = failed.begin() + 1 + *reinterpret_cast<u_int*>(failed.data());
    std::sort(read.begin() + 1, readEnd);
    std::sort(failed.begin() + 1, failedEnd);
    int count = 0;
    for (std::size_t i = 0; i < socks.size(); ++i) {
        readable[i] = std::binary_search(read.begin() + 1, readEnd, socks[i]) ||
                      std::binary_search(failed.begin() + 1, failedEnd, socks[i]);
        count += readable[i] ? 1 : 0;
    }
    return count;
}

namespace {

unsigned __stdcall RunThreadBody(void* argument)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    try {
        (*body)();
    } catch (...) {
        // A body lets nothing escape; should one, the thread ends here rather than the program.
    }
    return 0;
}

} // namespace

CSizedThread::CSizedThread(std::size_t stackBytes, std::function<void()> body)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // A reservation, as the exe's own stack size is: pages are committed as the stack grows.
    const std::uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), &RunThreadBody,
                                                   owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        throw std::system_error(errno, std::generic_category(), "thread");
    }
    owned.release(); // the thread's now
    handle = thread;
    started = true;
}

void CSizedThread::join() noexcept
{
    if (started) {
        (void)::WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
        (void)::CloseHandle(reinterpret_cast<HANDLE>(handle));
        started = false;
    }
}
