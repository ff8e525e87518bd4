// Which of this machine's addresses goes into the connection URL. Reading the adapters is the
// platform's part: app/AdapterSnapshot.cpp (Windows), app/linux/AdapterSnapshot.cpp (Linux).
#include "app/LanAddress.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cwctype>

namespace {

std::wstring LowerCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// inet_pton returns 1 only for a complete dotted-decimal address, so an empty or malformed text
// counts as unreachable.
bool IsReachableText(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && IsReachableFromLan(address);
}

} // namespace

bool IsReachableFromLan(const in_addr& address) noexcept
{
    const unsigned long host = ntohl(address.s_addr);
    const bool unspecified = host == 0;
    const bool loopback = (host >> 24) == 127;
    const bool linkLocal = (host >> 16) == 0xA9FE; // 169.254/16
    return !unspecified && !loopback && !linkLocal;
}

bool IsVirtualAdapter(const NetworkAdapter& adapter)
{
    if (adapter.interfaceType != kIfTypeEthernet && adapter.interfaceType != kIfTypeWifi) {
        return true; // tunnels, PPP (dial-up VPN), proprietary virtual, loopback
    }
    // Virtual switches and VPN drivers present themselves as Ethernet; only their names tell.
    const std::wstring name = LowerCase(adapter.description);
    // The words must stay in lower case, because the description is lowered before the search.
    for (const wchar_t* word :
         {L"virtual", L"hyper-v", L"vmware", L"vpn", L"tap-", L"tunnel", L"wireguard", L"loopback", L"wsl"}) {
        if (name.find(word) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

std::string ChooseLanAddress(const NetworkSnapshot& network)
{
    const std::string* chosen = nullptr;
    int chosenRank = -1;
    for (const NetworkAdapter& adapter : network.adapters) {
        if (!adapter.up || adapter.interfaceType == kIfTypeLoopback) {
            continue;
        }
        // The gateway outweighs the kind of adapter: physical with gateway 3, virtual with gateway
        // 2, physical without 1, virtual without 0. A VPN that has a gateway thus beats an
        // Ethernet card that has none.
        const int rank = (adapter.hasGateway ? 2 : 0) + (IsVirtualAdapter(adapter) ? 0 : 1);
        if (rank <= chosenRank) {
            continue; // an earlier adapter of the same rank keeps its place
        }
        for (const std::string& address : adapter.addresses) {
            if (IsReachableText(address)) {
                chosen = &address;
                // The rank rises only once a reachable address is found, so an adapter with a
                // gateway but nothing except 169.254.x.x does not shut out a lower-ranked one. The
                // pointer stays valid because it points into the caller's snapshot.
                chosenRank = rank;
                break;
            }
        }
    }
    if (chosen != nullptr) {
        return *chosen;
    }
    for (const std::string& address : network.hostNameAddresses) {
        if (IsReachableText(address)) {
            return address;
        }
    }
    return {};
}

std::string AddressText(const sockaddr* socketAddress)
{
    if (socketAddress == nullptr || socketAddress->sa_family != AF_INET) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(socketAddress);
    return inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr ? std::string(text) : std::string();
}

// On Windows this needs Winsock to be started, so ReadNetworkSnapshot calls it between WSAStartup
// and WSACleanup. A failure gives an empty list.
std::vector<std::string> ReadHostNameAddresses()
{
    std::vector<std::string> addresses;
    char hostName[256] = {};
    // The size passed leaves out the last byte, so the zeroed buffer stays terminated even if the
    // name is cut.
    if (gethostname(hostName, sizeof(hostName) - 1) != 0) {
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &results) != 0) {
        return addresses;
    }
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        const std::string text = AddressText(entry->ai_addr);
        if (!text.empty()) {
            addresses.push_back(text);
        }
    }
    freeaddrinfo(results);
    return addresses;
}

std::string GetLanIPv4Address()
{
    return ChooseLanAddress(ReadNetworkSnapshot());
}
