// What the server asks of the operating system. Windows: server/ServerPlatform.cpp; Linux:
// server/linux/ServerPlatform.cpp. Everything else of the server is the same code on both.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

// Fills bytes with count bytes from the system's cryptographic random source; false when it fails.
[[nodiscard]] bool FillRandomBytes(unsigned char* bytes, std::size_t count) noexcept;

// Options of the listening socket, set before its bind: the port is ours alone while we hold it, and a
// restart is not kept from it by the connections of the last run that still linger.
void SetListeningSocketOptions(socket_t sock);

// The error code of the calling thread's last failed socket call, read at once after the failure.
[[nodiscard]] int LastSocketError() noexcept;

// Why the server could not listen, for the window and its log: the texts for "access denied", "in use"
// and "address not available", or "Failed to start the HTTP server. Error code: <code>".
[[nodiscard]] std::string SocketErrorText(int code);

// The web-root setting as a folder: an absolute path as it is, a relative one joined to the folder of
// the program's executable (never the working directory the program was started from).
[[nodiscard]] std::filesystem::path ResolveWebRoot(const std::wstring& webRootText);

// A name taken from a request path (bytes, already percent-decoded) as a path of the file system.
[[nodiscard]] std::filesystem::path PathFromRequestBytes(const std::string& name);

// Reads a whole regular file as raw bytes. False when it cannot be opened or read: no such file, a
// folder, no permission, or not a regular disk file at all (a device or a pipe could block the worker or
// serve something that is no file of the web root). Throws std::length_error or std::bad_alloc for a file
// too large for memory.
[[nodiscard]] bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes);

// ---- client connections: the few socket calls whose form differs between Windows and POSIX ----

// Shuts sock down for sending only, or both ways.
void ShutdownSocket(socket_t sock, bool sendingOnly);

// Calls on the socket return at once from now on; the waits are where the time goes.
[[nodiscard]] bool MakeNonBlocking(socket_t sock);

// Whether the call that just failed on a non-blocking socket would only have had to wait.
[[nodiscard]] bool WouldBlock();

// 1 when sock can be read (or written), 0 when wait passed first, -1 on failure.
[[nodiscard]] int WaitForSocketOnce(socket_t sock, bool forWriting, std::chrono::milliseconds wait);

// Waits until one of socks can be read, has failed or was closed by its peer, or wait passes: readable[i]
// says which (the vector is resized to match). The count of those, 0 when the time passed, -1 on failure.
[[nodiscard]] int WaitForReadable(const std::vector<socket_t>& socks, std::vector<bool>& readable,
                                  std::chrono::milliseconds wait);

// A thread whose stack has a size of our choosing: the system's default differs (glibc takes
// `ulimit -s`, 2 MiB when it is unlimited; Windows takes the exe's header), and the library's parsing
// recurses on a client's bytes.
class CSizedThread {
  public:
    CSizedThread() noexcept = default;
    // Runs body on a new thread; throws std::system_error when the system gives none.
    CSizedThread(std::size_t stackBytes, std::function<void()> body);
    // Joins a thread that was not joined yet.
    ~CSizedThread() { join(); }
    CSizedThread(CSizedThread&& other) noexcept : handle(other.handle), started(other.started)
    {
        other.started = false;
    }
    CSizedThread& operator=(CSizedThread&& other) noexcept
    {
        if (this != &other) {
            join();
            handle = other.handle;
            started = other.started;
            other.started = false;
        }
        return *this;
    }
    CSizedThread(const CSizedThread&) = delete;
    CSizedThread& operator=(const CSizedThread&) = delete;

    [[nodiscard]] bool joinable() const noexcept { return started; }
    void join() noexcept;

  private:
    std::uintptr_t handle = 0; // a HANDLE on Windows, a pthread_t on Linux
    bool started = false;
};
