// Hexadecimal text as bytes, for the known-answer and vector files the cryptography tests read.
#pragma once

#include "server/Crypto.h"

#include <string>

namespace test_support {

inline Bytes HexBytes(const std::string& text)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace test_support
