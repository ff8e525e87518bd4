// The Windows side of ReadNetworkSnapshot (app/LanAddress.h): GetAdaptersAddresses and the host name.
#include "app/LanAddress.h"

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <memory>

namespace {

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

} // namespace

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

