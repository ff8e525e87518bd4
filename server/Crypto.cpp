// The Windows side of server/Crypto.h: CNG (bcrypt). The algorithm providers are opened once per process
// and shared; each call makes its own hash or key object, so workers never share one.
#include "server/Crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>

namespace {

// Owns one CNG algorithm handle. The constructor reports failure only through a null Get(), so
// callers must test that before using the handle.
class AlgorithmProvider {
  public:
    AlgorithmProvider(const wchar_t* algorithm, ULONG flags, const wchar_t* chainingMode) noexcept
    {
        if (BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags) < 0) {
            handle = nullptr;
            return;
        }
        // The mode is set on the provider so that the keys made from it start out in that mode.
        // CNG wants the size in bytes with the terminator counted, hence the + 1.
        if (chainingMode != nullptr &&
            BCryptSetProperty(handle, BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainingMode)),
                              static_cast<ULONG>((wcslen(chainingMode) + 1) * sizeof(wchar_t)), 0) < 0) {
            BCryptCloseAlgorithmProvider(handle, 0);
            handle = nullptr;
        }
    }
    ~AlgorithmProvider()
    {
        if (handle != nullptr) {
            BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
    AlgorithmProvider(const AlgorithmProvider&) = delete;
    AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
    [[nodiscard]] BCRYPT_ALG_HANDLE Get() const noexcept { return handle; }

  private:
    BCRYPT_ALG_HANDLE handle = nullptr;
};

BCRYPT_ALG_HANDLE HmacProvider() noexcept
{
    // Initialisation of a local static runs once even when several workers arrive together. A
    // failed open is kept too: the handle then stays null for the rest of the process.
    static const AlgorithmProvider provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG, nullptr);
    return provider.Get();
}

BCRYPT_ALG_HANDLE GcmProvider() noexcept
{
    static const AlgorithmProvider provider(BCRYPT_AES_ALGORITHM, 0, BCRYPT_CHAIN_MODE_GCM);
    return provider.Get();
}

// Destroys the hash object on every way out of HmacSha256, early returns included; a null handle
// means that none was created.
struct ScopedHash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ScopedHash() = default;
    ~ScopedHash()
    {
        if (handle != nullptr) {
            BCryptDestroyHash(handle);
        }
    }
    ScopedHash(const ScopedHash&) = delete;
    ScopedHash& operator=(const ScopedHash&) = delete;
};

struct ScopedKey {
    BCRYPT_KEY_HANDLE handle = nullptr;
    ScopedKey() = default;
    ~ScopedKey()
    {
        if (handle != nullptr) {
            BCryptDestroyKey(handle);
        }
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
};

PUCHAR Input(ByteView bytes) noexcept
{
    // CNG takes its inputs through non-const pointers but does not write them; an empty input still
    // needs a valid pointer under some providers.
    static unsigned char empty = 0;
    return bytes.empty() ? &empty : const_cast<PUCHAR>(bytes.data());
}

bool MakeGcmKey(ByteView key, ScopedKey& out) noexcept
{
    // The tests run left to right, so CNG is called only with a key of exactly 32 bytes and a
    // provider that opened.
    return key.size() == kAesKeySize && GcmProvider() != nullptr &&
           BCryptGenerateSymmetricKey(GcmProvider(), &out.handle, nullptr, 0, Input(key),
                                      static_cast<ULONG>(key.size()), 0) >= 0;
}

// Stores pointers, not copies: the nonce, the aad and the tag buffer must outlive the cipher call
// that uses info. Encryption writes the tag through pbTag, decryption reads the expected one from
// it.
void FillAuthInfo(BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO& info, ByteView nonce, ByteView aad, PUCHAR tag) noexcept
{
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = Input(nonce);
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbAuthData = aad.empty() ? nullptr : Input(aad);
    info.cbAuthData = static_cast<ULONG>(aad.size());
    info.pbTag = tag;
    info.cbTag = static_cast<ULONG>(kGcmTagSize);
}

} // namespace

bool HmacSha256(ByteView key, ByteView data, Sha256Digest& out) noexcept
{
    if (HmacProvider() == nullptr) {
        return false;
    }
    ScopedHash hash;
    if (BCryptCreateHash(HmacProvider(), &hash.handle, nullptr, 0, Input(key), static_cast<ULONG>(key.size()), 0) <
        0) {
        return false;
    }
    // Empty data is not fed in at all; finishing the hash straight away gives the HMAC of the
    // empty message.
    if (!data.empty() && BCryptHashData(hash.handle, Input(data), static_cast<ULONG>(data.size()), 0) < 0) {
        return false;
    }
    return BCryptFinishHash(hash.handle, out.data(), static_cast<ULONG>(out.size()), 0) >= 0;
}

// A nonce must not be used twice under one key for different messages, since GCM then loses its
// protection; choosing it is left to the caller. The input views must not point into out, which is
// cleared and resized before they are read.
bool AesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plain, Bytes& out)
{
    out.clear();
    ScopedKey gcmKey;
    if (nonce.size() != kGcmNonceSize || !MakeGcmKey(key, gcmKey)) {
        return false;
    }
    out.resize(plain.size() + kGcmTagSize);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    // The tag pointer goes into out itself, so this has to follow the resize, and out may not grow
    // again before the encryption. For 5 plain bytes out holds 21, with the tag starting at offset
    // 5.
    FillAuthInfo(info, nonce, aad, out.data() + plain.size());
    ULONG written = 0;
    if (BCryptEncrypt(gcmKey.handle, plain.empty() ? nullptr : Input(plain), static_cast<ULONG>(plain.size()),
                      &info, nullptr, 0, plain.empty() ? nullptr : out.data(), static_cast<ULONG>(plain.size()),
                      &written, 0) < 0 ||
        written != plain.size()) {
        out.clear();
        return false;
    }
    return true;
}

bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, Bytes& out)
{
    out.clear();
    ScopedKey gcmKey;
    // The length test must come before the subtraction below, which is unsigned and would wrap for
    // fewer than 16 bytes.
    if (nonce.size() != kGcmNonceSize || sealed.size() < kGcmTagSize || !MakeGcmKey(key, gcmKey)) {
        return false;
    }
    const std::size_t textSize = sealed.size() - kGcmTagSize;
    if (textSize == 0) {
        // Wine's bcrypt does not check the tag when there is no cipher text (it opened every one of
        // NIST's forged empty texts), so an empty text is opened by sealing it again and comparing the
        // tags, in a time that does not depend on where they differ.
        Bytes expected;
        // GCM is deterministic, so the same key, nonce and aad give the same tag again.
        if (!AesGcmSeal(key, nonce, aad, {}, expected) || expected.size() != sealed.size()) {
            return false;
        }
        unsigned char difference = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            difference = static_cast<unsigned char>(difference | (expected[i] ^ sealed[i]));
        }
        // Success leaves out empty here, just as failure does, so only the return value tells them
        // apart.
        return difference == 0;
    }
    // CNG takes the tag through a non-const pointer, while sealed is a read-only view.
    std::array<unsigned char, kGcmTagSize> tagCopy{};
    std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(textSize), sealed.end(), tagCopy.begin());
    // Decrypts into a local buffer, so that out receives nothing until the tag has been accepted.
    Bytes plain(textSize);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    FillAuthInfo(info, nonce, aad, tagCopy.data());
    ULONG written = 0;
    // A tag that does not match shows up as a negative status, like any other failure of the call.
    if (BCryptDecrypt(gcmKey.handle, textSize == 0 ? nullptr : Input(sealed.first(textSize)),
                      static_cast<ULONG>(textSize), &info, nullptr, 0, textSize == 0 ? nullptr : plain.data(),
                      static_cast<ULONG>(textSize), &written, 0) < 0 ||
        written != textSize) {
        std::fill(plain.begin(), plain.end(), 0);
        return false;
    }
    out = std::move(plain);
    return true;
}
