// HKDF-SHA256 (RFC 5869) as the two HMAC steps its definition is made of; the HMAC is the platform's.
#include "server/Crypto.h"

#include <algorithm>

// Derives output of a requested length from input key material. HkdfSha256 runs extract, which
// condenses the input into one digest, then expand, which keys an HMAC chain with that digest
// until enough bytes are collected. An empty salt is replaced by a digest-sized run of zero bytes.
bool HkdfExtract(ByteView salt, ByteView inputKey, Sha256Digest& pseudoRandomKey) noexcept
{
    static constexpr std::array<unsigned char, kSha256Size> zeros{};
    return HmacSha256(salt.empty() ? ByteView(zeros) : salt, inputKey, pseudoRandomKey);
}

bool HkdfExpand(ByteView pseudoRandomKey, ByteView info, std::size_t length, Bytes& out)
{
    out.clear();
    // The block counter is a single byte that starts at 1, so 255 blocks of 32 bytes, 8160 bytes,
    // is the most it can number.
    if (length > 255 * kSha256Size) {
        return false;
    }
    Bytes block;
    Sha256Digest previous{};
    std::size_t previousSize = 0;
    for (unsigned counter = 1; out.size() < length; ++counter) {
        // previousSize is 0 in the first round, so the first block holds only info and the
        // counter.
        block.assign(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(previousSize));
        block.insert(block.end(), info.begin(), info.end());
        block.push_back(static_cast<unsigned char>(counter));
        if (!HmacSha256(pseudoRandomKey, block, previous)) {
            out.clear();
            return false;
        }
        previousSize = previous.size();
        // The last digest is cut to fit: a length of 42 takes 32 bytes, then 10.
        const std::size_t take = std::min(previous.size(), length - out.size());
        out.insert(out.end(), previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(take));
    }
    std::fill(previous.begin(), previous.end(), 0);
    std::fill(block.begin(), block.end(), 0);
    return true;
}

bool HkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length, Bytes& out)
{
    Sha256Digest prk{};
    const bool ok = HkdfExtract(salt, inputKey, prk) && HkdfExpand(prk, info, length, out);
    std::fill(prk.begin(), prk.end(), 0);
    return ok;
}
