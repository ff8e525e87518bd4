/*
 * Builds and reads encrypted messages: a clear header followed by AES-GCM output, carried as
 * Base64Url text. OpenRequest draws the page random, TakeOpenAnswer derives the two session keys
 * from it, and Seal, SealWithCounter and OpenAnswer then work with those keys, so a session has to
 * be opened first. Header and route are authenticated along with the content, so a message altered
 * there or meant for another route does not open.
 */
#include "tests/SealedPage.h"

#include "server/ServerPlatform.h"

#include <algorithm>

namespace test_support {

namespace {

// Writes the highest byte first: 258 becomes six zero bytes, then 1 and 2. The reading loops below
// shift the bytes back in the same order.
void AppendCounter(Bytes& bytes, std::uint64_t counter)
{
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<unsigned char>(counter >> shift));
    }
}

} // namespace

SealedPage::SealedPage(const std::string& keyText)
{
    (void)Base64UrlDecode(keyText, secret);
    (void)DeriveOpenKey(secret, openKey);
}

std::string SealedPage::OpenRequest(const std::string& route)
{
    Bytes header{1, 'O'};
    (void)FillRandomBytes(pageRandom.data(), pageRandom.size());
    // The random stays in the object because TakeOpenAnswer needs it for the keys. A second call
    // replaces it, and the answer to the earlier request then no longer opens.
    header.insert(header.end(), pageRandom.begin(), pageRandom.end());
    unsigned char nonce[kGcmNonceSize];
    (void)FillRandomBytes(nonce, sizeof(nonce));
    header.insert(header.end(), nonce, nonce + sizeof(nonce));
    Bytes aad = header;
    aad.insert(aad.end(), route.begin(), route.end());
    Bytes sealed;
    (void)AesGcmSeal(openKey, ByteView(nonce, sizeof(nonce)), aad, {}, sealed);
    header.insert(header.end(), sealed.begin(), sealed.end());
    return Base64UrlEncode(header);
}

bool SealedPage::TakeOpenAnswer(const std::string& route, const std::string& answer)
{
    Bytes bytes;
    // Bytes 2 to 17 hold the session ID and 18 to 25 the counter; the size check covers the fixed
    // offsets used below.
    if (!Base64UrlDecode(answer, bytes) || bytes.size() < 26 + kGcmTagSize || bytes[0] != 1 || bytes[1] != 'o') {
        return false;
    }
    CSealedSessions::SessionId id{};
    std::copy_n(bytes.begin() + 2, id.size(), id.begin());
    Bytes newPageKey;
    Bytes newPcKey;
    if (!DeriveSessionKeys(secret, id, pageRandom, newPageKey, newPcKey)) {
        return false;
    }
    Bytes aad(bytes.begin(), bytes.begin() + 26);
    aad.insert(aad.end(), route.begin(), route.end());
    aad.insert(aad.end(), pageRandom.begin(), pageRandom.end());
    Bytes plain;
    std::uint64_t counter = 0;
    for (std::size_t i = 18; i < 26; ++i) {
        counter = (counter << 8) | bytes[i];
    }
    if (counter != 0 || !AesGcmOpen(newPcKey, CounterNonce(2, 0), aad, ByteView(bytes).subspan(26), plain) ||
        plain != Bytes{0, 200, 'o', 'p', 'e', 'n'}) {
        return false;
    }
    // The members change only after the answer has opened, so a refused answer leaves the earlier
    // session's keys and counter in place.
    session = id;
    pageKey = newPageKey;
    pcKey = newPcKey;
    nextCounter = 1;
    return true;
}

std::string SealedPage::Seal(const std::string& route, const std::string& fields, std::uint64_t& counter)
{
    counter = nextCounter++;
    return SealWithCounter(route, fields, counter);
}

std::string SealedPage::SealWithCounter(const std::string& route, const std::string& fields,
                                        std::uint64_t counter) const
{
    Bytes header{1, 'R'};
    header.insert(header.end(), session.begin(), session.end());
    AppendCounter(header, counter);
    Bytes aad = header;
    aad.insert(aad.end(), route.begin(), route.end());
    // Two length bytes, high byte first, separate the fields from the zero padding: 300 characters
    // give 1 and 44. They can express lengths up to 65535.
    Bytes plain{static_cast<unsigned char>(fields.size() >> 8), static_cast<unsigned char>(fields.size())};
    plain.insert(plain.end(), fields.begin(), fields.end());
    plain.resize((plain.size() + CSealedSessions::kPadding - 1) / CSealedSessions::kPadding *
                 CSealedSessions::kPadding);
    Bytes sealed;
    (void)AesGcmSeal(pageKey, CounterNonce(1, counter), aad, plain, sealed);
    header.insert(header.end(), sealed.begin(), sealed.end());
    return Base64UrlEncode(header);
}

bool SealedPage::OpenAnswer(const std::string& route, const std::string& answer, std::uint64_t requestCounter,
                            int& status, std::string& body) const
{
    Bytes bytes;
    if (!Base64UrlDecode(answer, bytes) || bytes.size() < 26 + kGcmTagSize || bytes[0] != 1 || bytes[1] != 'A' ||
        !std::equal(session.begin(), session.end(), bytes.begin() + 2)) {
        return false;
    }
    Bytes aad(bytes.begin(), bytes.begin() + 26);
    aad.insert(aad.end(), route.begin(), route.end());
    // The request's counter is authenticated but is not part of the answer, so an answer to a
    // different request fails to open.
    AppendCounter(aad, requestCounter);
    Bytes plain;
    if (!AesGcmOpen(pcKey, CounterNonce(2, AnswerCounter(answer)), aad, ByteView(bytes).subspan(26), plain) ||
        plain.size() < 2) {
        return false;
    }
    // Bytes 1 and 144 give 256 + 144 = 400.
    status = (plain[0] << 8) | plain[1];
    body.assign(plain.begin() + 2, plain.end());
    return true;
}

std::uint64_t SealedPage::AnswerCounter(const std::string& answer)
{
    Bytes bytes;
    if (!Base64UrlDecode(answer, bytes) || bytes.size() < 26) {
        return ~std::uint64_t{0};
    }
    std::uint64_t counter = 0;
    for (std::size_t i = 18; i < 26; ++i) {
        counter = (counter << 8) | bytes[i];
    }
    return counter;
}

} // namespace test_support
