// base64url without padding (RFC 4648, section 5): the form a sealed request travels in, and the form of
// the key in the QR code's fragment. Only an encoding: no secret is made or checked here.
#pragma once

#include "server/Crypto.h"

#include <cstdint>
#include <string>

[[nodiscard]] std::string Base64UrlEncode(ByteView bytes);
// False for any character outside the alphabet, "=" included, and for a length no encoding gives.
[[nodiscard]] bool Base64UrlDecode(const std::string& text, Bytes& out);
