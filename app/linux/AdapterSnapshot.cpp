// The Linux side of ReadNetworkSnapshot (app/LanAddress.h): getifaddrs for the interfaces and their IPv4
// addresses, sysfs for what kind of device each one is, /proc/net/route for the default gateways, and
// the host name's addresses.
#include "app/LanAddress.h"

#include "app/TextConvert.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// The interfaces with a default route through a gateway: in /proc/net/route, destination and mask 0 and
// a gateway that is not 0.
std::set<std::string> InterfacesWithGateway()
{
    std::set<std::string> names;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // the column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string destination;
        std::string gateway;
        std::string flags;
        std::string refCount;
        std::string use;
        std::string metric;
        std::string mask;
        if (fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask &&
            destination == "00000000" && mask == "00000000" && gateway != "00000000") {
            names.insert(name);
        }
    }
    return names;
}

// The interface type as Windows would report it. Virtual devices (bridges, veth pairs, docker, libvirt,
// VPN tunnels) have no device of their own under /sys/class/net/<name>/device.
std::uint32_t InterfaceTypeOf(const std::string& name, unsigned int flags)
{
    if ((flags & IFF_LOOPBACK) != 0) {
        return kIfTypeLoopback;
    }
    const std::filesystem::path folder = std::filesystem::path("/sys/class/net") / name;
    std::error_code error;
    int hardware = -1;
    std::ifstream(folder / "type") >> hardware;
    if (hardware == ARPHRD_PPP) {
        return kIfTypePpp;
    }
    if (hardware != ARPHRD_ETHER) {
        return hardware == ARPHRD_NONE || hardware == ARPHRD_TUNNEL || hardware == ARPHRD_SIT ? kIfTypeTunnel
                                                                                               : kIfTypeOther;
    }
    if (!std::filesystem::exists(folder / "device", error)) {
        return kIfTypeVirtual;
    }
    return std::filesystem::exists(folder / "wireless", error) || std::filesystem::exists(folder / "phy80211", error)
               ? kIfTypeWifi
               : kIfTypeEthernet;
}

std::vector<NetworkAdapter> ReadAdapters()
{
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return adapters;
    }
    const std::set<std::string> withGateway = InterfacesWithGateway();
    std::vector<std::string> names; // in the order the system lists them, one adapter per interface
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) {
            continue;
        }
        const std::string name = entry->ifa_name;
        auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) {
            names.push_back(name);
            NetworkAdapter adapter;
            adapter.description = Utf8ToWide(name);
            adapter.interfaceType = InterfaceTypeOf(name, entry->ifa_flags);
            adapter.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
            adapter.hasGateway = withGateway.count(name) != 0;
            adapters.push_back(std::move(adapter));
            found = names.end() - 1;
        }
        const std::string text = AddressText(entry->ifa_addr);
        if (!text.empty()) {
            adapters[static_cast<std::size_t>(found - names.begin())].addresses.push_back(text);
        }
    }
    freeifaddrs(list);
    return adapters;
}

} // namespace

NetworkSnapshot ReadNetworkSnapshot()
{
    NetworkSnapshot network;
    network.adapters = ReadAdapters();
    // The host name is only asked when the adapter list has nothing to offer.
    if (ChooseLanAddress(network).empty()) {
        network.hostNameAddresses = ReadHostNameAddresses();
    }
    return network;
}
