// The few cryptographic operations the sealed requests need, each taken from the platform's own library
// (CNG on Windows: server/Crypto.cpp; OpenSSL's libcrypto on Linux: server/linux/Crypto.cpp). Nothing
// here implements a primitive; HKDF is only the composition of HMAC calls its definition gives.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

using ByteView = std::span<const unsigned char>;
using Bytes = std::vector<unsigned char>;

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

using Sha256Digest = std::array<unsigned char, kSha256Size>;

// HMAC-SHA256 of data under key (any key length). False only when the platform's library fails.
[[nodiscard]] bool HmacSha256(ByteView key, ByteView data, Sha256Digest& out) noexcept;

// HKDF-SHA256 in its two steps: the pseudo-random key from the input keying material and the salt (an
// empty salt counts as 32 zero bytes), and length bytes of output keying material from it (at most 255
// blocks of 32 bytes).
[[nodiscard]] bool HkdfExtract(ByteView salt, ByteView inputKey, Sha256Digest& pseudoRandomKey) noexcept;
[[nodiscard]] bool HkdfExpand(ByteView pseudoRandomKey, ByteView info, std::size_t length, Bytes& out);
[[nodiscard]] bool HkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length, Bytes& out);

// AES-256-GCM with a 96-bit nonce and a 128-bit tag. Seal writes the cipher text followed by the tag;
// Open takes the same form and writes the plain text only when the tag matches (out is left empty
// otherwise). Wrong key or nonce sizes, or a sealed text shorter than a tag, give false.
[[nodiscard]] bool AesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plain, Bytes& out);
[[nodiscard]] bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, Bytes& out);
