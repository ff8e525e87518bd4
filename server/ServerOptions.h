// What a start of the server takes from the settings besides its port and web root.
#pragma once

struct ServerOptions {
    // The input routes also take their fields in the clear ("[server] plain_requests" of the settings),
    // as scripts and curl send them. Off, such a request is refused: a listener on the network who read the
    // token from a page load could otherwise type on this PC.
    bool plainRequests = false;
};
