#include "app/LanAddress.h"

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cwctype>
#include <memory>

namespace {

std::wstring LowerCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

bool IsReachableText(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && IsReachableFromLan(address);
}

std::string AddressText(const sockaddr* socketAddress)
{
    if (socketAddress == nullptr || socketAddress->sa_family != AF_INET) {
        return {};
    }
    char text[22] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(socketAddress);
    return inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr ? std::string(text) : std::string();
}

std::vector<NetworkAdapter> ReadAdapters()
{
    constexpr ULONG flags =
        GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the two calls; a few rounds are enough.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    }
    std::vector<NetworkAdapter> adapters;
    if (result != ERROR_SUCCESS) {
        return adapters;
    }
    for (auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); entry != nullptr;
         entry = entry->Next) {
        NetworkAdapter adapter;
        adapter.description = entry->Description != nullptr ? entry->Description : L"";
        adapter.interfaceType = entry->IfType;
        adapter.up = entry->OperStatus == IfOperStatusUp;
        for (auto* gateway = entry->FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next) {
            const std::string text = AddressText(gateway->Address.lpSockaddr);
            adapter.hasGateway = adapter.hasGateway || (!text.empty() && text != "0.0.0.0");
        }
        for (auto* unicast = entry->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const std::string text = AddressText(unicast->Address.lpSockaddr);
            if (!text.empty()) {
                adapter.addresses.push_back(text);
            }
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::vector<std::string> ReadHostNameAddresses()
{
    std::vector<std::string> addresses;
    char hostName[256] = {};
    if (gethostname(hostName, sizeof(hostName)) != 0) {
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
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
    if (adapter.interfaceType != IF_TYPE_ETHERNET_CSMACD && adapter.interfaceType != IF_TYPE_IEEE80211) {
        return true; // tunnels, PPP (dial-up VPN), proprietary virtual, loopback
    }
    // Virtual switches and VPN drivers present themselves as Ethernet; only their names tell.
    const std::wstring name = LowerCase(adapter.description);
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
        if (!adapter.up || adapter.interfaceType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        const int rank = (adapter.hasGateway ? 2 : 0) + (IsVirtualAdapter(adapter) ? 0 : 1);
        if (rank <= chosenRank) {
            continue; // an earlier adapter of the same rank keeps its place
        }
        for (const std::string& address : adapter.addresses) {
            if (IsReachableText(address)) {
                chosen = &address;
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

NetworkSnapshot ReadNetworkSnapshot()
{
    NetworkSnapshot network;
    // Balanced start-up and clean-up: the resolver must work whether or not a server exists.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return network;
    }
    network.adapters = ReadAdapters();
    // The host name is only asked when the adapter list has nothing to offer.
    if (ChooseLanAddress(network).empty()) {
        network.hostNameAddresses = ReadHostNameAddresses();
    }
    WSACleanup();
    return network;
}

std::string GetLanIPv4Address()
{
    return ChooseLanAddress(ReadNetworkSnapshot());
}
