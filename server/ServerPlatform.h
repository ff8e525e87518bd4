// What the server asks of the operating system. Windows: server/ServerPlatform.cpp; Linux:
// server/linux/ServerPlatform.cpp. Everything else of the server is the same code on both.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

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
