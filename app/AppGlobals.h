// Process-wide values of the shell, read by the painting code.
#pragma once

#include <string>

extern std::wstring g_versionText;   // "ver " + product version
extern std::string g_connectionUrl;  // URL the QR code encodes (set on Running, "" without an address)
extern std::wstring g_serverAddress; // LAN address ":" port (set while Running, emptied when Stopped)

// The four objects the main window owns, stored as window properties under their class names.
inline constexpr wchar_t kServerProperty[] = L"CSimpleHttpServer";
inline constexpr wchar_t kThemeProperty[] = L"CAppColorTheme";
inline constexpr wchar_t kConfigProperty[] = L"CVantoroConfig";
inline constexpr wchar_t kTrayProperty[] = L"CTrayIcon";
// The input thread that types and pastes (input/InputExecutor.h), owned the same way.
inline constexpr wchar_t kExecutorProperty[] = L"CInputExecutor";

// While texts are being typed: "Typing 1,200 / 8,000", shown as the Server card's status; else empty.
extern std::wstring g_typingStatus;
