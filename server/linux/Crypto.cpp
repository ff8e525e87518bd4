// The Linux side of server/Crypto.h: OpenSSL's libcrypto.
#include "server/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace {

// Computes HMAC-SHA256 digests and seals or opens byte strings with AES-256-GCM. Sealing and
// opening both begin in StartGcm, which hands back a keyed context or null, then run the text
// through it and settle the tag. A sealed message is the ciphertext followed by its tag; the nonce
// and authenticated data are not in it, so the opener must supply the same ones. Calls share no
// state, and each context is freed on every return path.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL wants a valid pointer even for an empty buffer in some calls.
const unsigned char* Input(ByteView bytes) noexcept
{
    static const unsigned char empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

// The common start of sealing and opening: the key and nonce set, the authenticated data given.
CipherContext StartGcm(ByteView key, ByteView nonce, ByteView aad, bool encrypt) noexcept
{
    if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize) {
        return nullptr;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    // The order matters: the cipher is chosen first, the nonce length set next, and only then are
    // key and nonce loaded, since the nonce is read at that length. An update with no output
    // buffer feeds authenticated data, which must precede the text.
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1 ||
        (!aad.empty() &&
         EVP_CipherUpdate(context.get(), nullptr, &written, aad.data(), static_cast<int>(aad.size())) != 1)) {
        return nullptr;
    }
    return context;
}

} // namespace

bool HmacSha256(ByteView key, ByteView data, Sha256Digest& out) noexcept
{
    unsigned int length = 0;
    return HMAC(EVP_sha256(), Input(key), static_cast<int>(key.size()), Input(data), data.size(), out.data(),
                &length) != nullptr &&
           length == out.size();
}

// The caller must never repeat a nonce under one key, as GCM then loses its protection. The input
// views must not point into out, which is cleared first.
bool AesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plain, Bytes& out)
{
    out.clear();
    CipherContext context = StartGcm(key, nonce, aad, true);
    if (!context) {
        return false;
    }
    // GCM adds no padding: 5 bytes of text give 5 of ciphertext, with the tag starting at offset
    // 5.
    out.resize(plain.size() + kGcmTagSize);
    int written = 0;
    int finalWritten = 0;
    if ((!plain.empty() && EVP_EncryptUpdate(context.get(), out.data(), &written, plain.data(),
                                             static_cast<int>(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(context.get(), out.data() + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != plain.size() ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                            out.data() + plain.size()) != 1) {
        out.clear();
        return false;
    }
    return true;
}

bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, Bytes& out)
{
    out.clear();
    if (sealed.size() < kGcmTagSize) {
        return false;
    }
    CipherContext context = StartGcm(key, nonce, aad, false);
    if (!context) {
        return false;
    }
    const std::size_t textSize = sealed.size() - kGcmTagSize;
    // The spare byte keeps the buffer pointer valid when the text is empty.
    Bytes plain(textSize + 1);
    Bytes tag(sealed.end() - static_cast<std::ptrdiff_t>(kGcmTagSize), sealed.end());
    int written = 0;
    int finalWritten = 0;
    // The final call checks the tag, so the decrypted bytes stay local until it succeeds.
    if ((textSize > 0 && EVP_DecryptUpdate(context.get(), plain.data(), &written, sealed.data(),
                                           static_cast<int>(textSize)) != 1) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != textSize) {
        std::fill(plain.begin(), plain.end(), 0);
        return false;
    }
    plain.resize(textSize);
    out = std::move(plain);
    return true;
}
