/*
 * Both directions pass bits through a small accumulator: the encoder takes in 8 and gives out 6,
 * the decoder does the reverse. ValueOf has to stay the exact inverse of kAlphabet, or text made
 * by one function would be misread by the other. A failed decode leaves its output empty.
 */
#include "server/Base64Url.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int ValueOf(char c) noexcept
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '-') {
        return 62;
    }
    if (c == '_') {
        return 63;
    }
    return -1;
}

} // namespace

std::string Base64UrlEncode(ByteView bytes)
{
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            text.push_back(kAlphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0) {
        // The last bits are padded with zeros on the right: the single byte 0xFF gives index 63,
        // then 3 << 4 = 48, so "_w".
        text.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
    }
    return text;
}

bool Base64UrlDecode(const std::string& text, Bytes& out)
{
    out.clear();
    // One character beyond a multiple of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) {
        return false;
    }
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int value = ValueOf(c);
        if (value < 0) {
            out.clear();
            return false;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
        }
    }
    // The bits left over must be zero, so that every byte string has exactly one encoding.
    if ((bits & ((1u << count) - 1)) != 0) {
        out.clear();
        return false;
    }
    return true;
}
