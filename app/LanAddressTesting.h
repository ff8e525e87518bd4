// Lets a test decide which network the program sees. The program itself never calls these.
#pragma once

#include "app/LanAddress.h"

namespace lan_address_testing {

// From now on GetLanIPv4Address chooses from this network instead of the system's.
void UseNetwork(const NetworkSnapshot& network);
// Back to the system's network.
void UseSystemNetwork();

} // namespace lan_address_testing
