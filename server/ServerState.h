// The states of the HTTP server's listening thread, as the window reads and shows them.
#pragma once

#include <cstdint>

enum class ServerState : std::int32_t {
    Stopped = 0,
    Starting = 1,
    Running = 2,
    Stopping = 3,
    Error = 4,
};
