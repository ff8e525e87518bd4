// Brings the window in line with the server's state: buttons, connection URL, tray texts, log.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <string>

// WM_APP_SERVER_STATUS. Returns 0.
LRESULT OnServerStateChanged(HWND window);

// The first IPv4 address of this host that a phone could reach, dotted decimal, or "".
[[nodiscard]] std::string GetLanIPv4Address();

// Loopback (127/8) and link-local (169.254/16) addresses can never be opened from a phone.
[[nodiscard]] bool IsReachableFromLan(const in_addr& address) noexcept;
