// The Windows side of server/ServerPlatform.h: BCrypt, Winsock and the Win32 file functions.
#include "server/ServerPlatform.h"

#include <winsock2.h>
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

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
