// The LAN IPv4 address that goes into the connection URL: chosen from the network adapters, so that a
// phone on the same network can reach it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

// Interface types (IANA ifType, as Windows reports them; the Linux reading maps its devices onto them).
inline constexpr std::uint32_t kIfTypeOther = 1;
inline constexpr std::uint32_t kIfTypeEthernet = 6;
inline constexpr std::uint32_t kIfTypePpp = 23;
inline constexpr std::uint32_t kIfTypeLoopback = 24;
inline constexpr std::uint32_t kIfTypeVirtual = 53; // proprietary virtual: bridges, veth, docker, libvirt
inline constexpr std::uint32_t kIfTypeWifi = 71;
inline constexpr std::uint32_t kIfTypeTunnel = 131;

// What the choice looks at, per adapter.
struct NetworkAdapter {
    std::wstring description;           // the driver's name, e.g. "Hyper-V Virtual Ethernet Adapter" (Linux:
                                        // the interface's name, e.g. "wlp2s0")
    std::uint32_t interfaceType = 0;    // kIfType*: 6 Ethernet, 71 Wi-Fi, 24 loopback, 131 tunnel, ...
    bool up = false;                    // operational status is up
    bool hasGateway = false;            // has an IPv4 default gateway
    std::vector<std::string> addresses; // IPv4 unicast addresses, dotted decimal
};

// Everything the choice needs from the system: the adapter list and, for when it gives nothing, the
// addresses the host name resolves to.
struct NetworkSnapshot {
    std::vector<NetworkAdapter> adapters;
    std::vector<std::string> hostNameAddresses;
};

// Loopback (127/8), link-local (169.254/16) and 0.0.0.0 can never be opened from a phone.
[[nodiscard]] bool IsReachableFromLan(const in_addr& address) noexcept;

// Virtual switches (Hyper-V, WSL, VirtualBox, VMware), VPN and tunnel adapters, and anything that is
// neither Ethernet nor Wi-Fi.
[[nodiscard]] bool IsVirtualAdapter(const NetworkAdapter& adapter);

// The address a phone is most likely to reach, or "". Among the reachable addresses of adapters that
// are up and not loopback: first those of an adapter with a default gateway, then those of physical
// Ethernet or Wi-Fi, then the adapter list's own order. Only when no adapter gives one, the first
// reachable host-name address.
[[nodiscard]] std::string ChooseLanAddress(const NetworkSnapshot& network);

// For the platforms' ReadNetworkSnapshot: an IPv4 socket address as dotted decimal ("" for another
// family), and the IPv4 addresses the machine's own host name resolves to.
[[nodiscard]] std::string AddressText(const sockaddr* socketAddress);
[[nodiscard]] std::vector<std::string> ReadHostNameAddresses();

// The system's adapters (GetAdaptersAddresses; getifaddrs on Linux) and host-name addresses.
[[nodiscard]] NetworkSnapshot ReadNetworkSnapshot();

// ChooseLanAddress over the system's network.
[[nodiscard]] std::string GetLanIPv4Address();
