/*
 * Opens the fields the page seals and seals the PC's answers, with the secret, the open key and
 * the session list all guarded by one mutex. Receive passes a decoded message to Open, which makes
 * or finds a session, or to Request, which decrypts it and checks its counter for repeats. For new
 * fields the caller runs the route without the lock, then gives the same Received to SealAnswer,
 * which stores the outcome that a later repeat is answered from. Until Reset has succeeded the
 * secret is empty and every field is refused.
 */
#include "server/SealedSessions.h"

#include "server/Base64Url.h"
#include "server/ServerPlatform.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kVersion = 1;
constexpr unsigned char kOpenRequest = 'O';
constexpr unsigned char kOpenAnswer = 'o';
constexpr unsigned char kRequest = 'R';
constexpr unsigned char kAnswer = 'A';
constexpr unsigned char kPageToPc = 1;
constexpr unsigned char kPcToPage = 2;

// With a 12-byte nonce and a 16-byte tag, the open header is 2 + 16 + 12 = 30 bytes and an open
// request exactly 46, as it carries no text. The header of requests and answers is 2 + 16 + 8 = 26
// bytes.
constexpr std::size_t kOpenHeaderSize = 2 + CSealedSessions::kRandomSize + kGcmNonceSize;
constexpr std::size_t kOpenRequestSize = kOpenHeaderSize + kGcmTagSize;
constexpr std::size_t kHeaderSize = 2 + CSealedSessions::kRandomSize + 8;

const char kOpenInfo[] = "vantoro open";
const char kPageToPcInfo[] = "vantoro page to pc";
const char kPcToPageInfo[] = "vantoro pc to page";

// The terminating zero is not part of the view, so the page must derive its keys from the same
// text without it.
ByteView TextBytes(const char* text) noexcept
{
    return {reinterpret_cast<const unsigned char*>(text), std::strlen(text)};
}

void AppendCounter(Bytes& bytes, std::uint64_t counter)
{
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<unsigned char>(counter >> shift));
    }
}

// Reads eight bytes unchecked; Request tests the message's size before it calls this.
std::uint64_t ReadCounter(ByteView bytes) noexcept
{
    std::uint64_t counter = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        counter = (counter << 8) | bytes[i];
    }
    return counter;
}

void Append(Bytes& bytes, ByteView more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void Append(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// The bytes are zeroed before clear, which only sets the size to 0 and would leave the key or text
// in the buffer.
void Wipe(Bytes& bytes) noexcept
{
    std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(0));
    bytes.clear();
}

// The fields of an opened request: behind their length, and followed by nothing but zeros.
bool Unpad(const Bytes& plain, std::string& fields)
{
    if (plain.size() < 2 || plain.size() % CSealedSessions::kPadding != 0) {
        return false;
    }
    // In a 64-byte text that starts 00 05, five bytes of fields follow and the other 57 must be
    // zero. The length is compared first, so the iterator built from it stays inside the text.
    const std::size_t length = (static_cast<std::size_t>(plain[0]) << 8) | plain[1];
    if (length > plain.size() - 2 || !std::all_of(plain.begin() + 2 + static_cast<std::ptrdiff_t>(length),
                                                  plain.end(), [](unsigned char byte) { return byte == 0; })) {
        return false;
    }
    fields.assign(plain.begin() + 2, plain.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    return true;
}

} // namespace

bool DeriveOpenKey(ByteView secret, Bytes& key)
{
    return HkdfSha256(secret, {}, TextBytes(kOpenInfo), kAesKeySize, key);
}

bool DeriveSessionKeys(ByteView secret, ByteView pcNonce, ByteView pageRandom, Bytes& pageKey, Bytes& pcKey)
{
    // The order, PC's nonce then page random, is part of the derivation: swapped, both keys would
    // differ from the page's. The info texts alone make the two directions' keys different.
    Bytes salt(pcNonce.begin(), pcNonce.end());
    Append(salt, pageRandom);
    return HkdfSha256(secret, salt, TextBytes(kPageToPcInfo), kAesKeySize, pageKey) &&
           HkdfSha256(secret, salt, TextBytes(kPcToPageInfo), kAesKeySize, pcKey);
}

std::array<unsigned char, kGcmNonceSize> CounterNonce(unsigned char direction, std::uint64_t counter)
{
    // Bytes 0 to 2 stay zero, byte 3 is the direction and bytes 4 to 11 the counter, high byte
    // first: direction 2, counter 1 gives 00 00 00 02, seven zeros, 01.
    std::array<unsigned char, kGcmNonceSize> nonce{};
    nonce[3] = direction;
    for (std::size_t i = 0; i < 8; ++i) {
        nonce[4 + i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
    }
    return nonce;
}

CSealedSessions::~CSealedSessions()
{
    Forget();
}

// Takes no lock, because the Reset methods call it with the mutex held and a std::mutex cannot be
// locked twice by one thread.
void CSealedSessions::Forget()
{
    Wipe(secret);
    Wipe(openKey);
    for (Session& session : sessions) {
        Wipe(session.pageKey);
        Wipe(session.pcKey);
    }
    sessions.clear();
    usedRandoms.clear();
}

bool CSealedSessions::Reset()
{
    const std::lock_guard<std::mutex> lock(mutex);
    Forget();
    randomSource = nullptr;
    secret.assign(kSecretSize, 0);
    // On failure Forget empties the secret again, which is the state Receive, KeyText and
    // SealAnswer test for.
    if (!FillRandomBytes(secret.data(), secret.size()) || !DeriveOpenKey(secret, openKey)) {
        Forget();
        return false;
    }
    return true;
}

bool CSealedSessions::ResetForTesting(ByteView fixedSecret, RandomSource random)
{
    const std::lock_guard<std::mutex> lock(mutex);
    Forget();
    randomSource = random;
    secret.assign(fixedSecret.begin(), fixedSecret.end());
    if (!DeriveOpenKey(secret, openKey)) {
        Forget();
        return false;
    }
    return true;
}

std::string CSealedSessions::KeyText() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return secret.empty() ? std::string() : Base64UrlEncode(secret);
}

CSealedSessions::Received CSealedSessions::Receive(const std::string& route, const std::string& field)
{
    Bytes sealed;
    if (!Base64UrlDecode(field, sealed) || sealed.size() < 2 || sealed[0] != kVersion) {
        return {};
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (secret.empty()) {
        return {};
    }
    if (sealed[1] == kOpenRequest) {
        return Open(route, sealed);
    }
    if (sealed[1] == kRequest) {
        return Request(route, sealed);
    }
    return {};
}

// Finding a session also marks it as used, which puts off its eviction. The pointer goes into the
// vector, so it holds only under the lock and until a session is added or erased.
CSealedSessions::Session* CSealedSessions::Find(const SessionId& id)
{
    const auto found =
        std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == id; });
    if (found == sessions.end()) {
        return nullptr;
    }
    found->lastUse = ++useClock;
    return &*found;
}

// Runs after the new session is added with the newest lastUse, so a 33rd session pushes out the
// one idle longest, never itself.
void CSealedSessions::Evict()
{
    while (sessions.size() > kMaxSessions) {
        const auto oldest =
            std::min_element(sessions.begin(), sessions.end(),
                             [](const Session& a, const Session& b) { return a.lastUse < b.lastUse; });
        Wipe(oldest->pageKey);
        Wipe(oldest->pcKey);
        sessions.erase(oldest);
    }
}

CSealedSessions::Received CSealedSessions::Open(const std::string& route, ByteView sealed)
{
    Received result;
    if (sealed.size() != kOpenRequestSize) {
        return result;
    }
    // The route is authenticated too, so an open sealed for one route fails on another.
    Bytes aad(sealed.begin(), sealed.begin() + kOpenHeaderSize);
    Append(aad, route);
    Bytes empty;
    if (!AesGcmOpen(openKey, sealed.subspan(2 + kRandomSize, kGcmNonceSize), aad, sealed.subspan(kOpenHeaderSize),
                    empty)) {
        return result;
    }
    SessionId pageRandom{};
    std::copy_n(sealed.begin() + 2, kRandomSize, pageRandom.begin());
    // The same open again (a retry, or a replay): the answer it had, and no new session.
    const auto same = std::find_if(sessions.begin(), sessions.end(),
                                   [&](const Session& s) { return s.pageRandom == pageRandom; });
    if (same != sessions.end()) {
        same->lastUse = ++useClock;
        result.kind = Received::Kind::Answer;
        result.answer = same->openAnswer;
        return result;
    }
    // Reached only when no live session has this random: its session was evicted, and opening it
    // again would give an old message a new session.
    if (std::find(usedRandoms.begin(), usedRandoms.end(), pageRandom) != usedRandoms.end()) {
        return result;
    }
    Session session;
    session.pageRandom = pageRandom;
    const RandomSource random = randomSource != nullptr ? randomSource : &FillRandomBytes;
    if (!random(session.id.data(), session.id.size()) ||
        !DeriveSessionKeys(secret, session.id, pageRandom, session.pageKey, session.pcKey)) {
        return result;
    }
    // Sealed while the answer count is still 0, which makes it an open answer; the request counter
    // passed here is not used for one.
    session.openAnswer = SealLocked(session, route, 0, 200, "open");
    if (session.openAnswer.empty()) {
        return result;
    }
    session.lastUse = ++useClock;
    result.kind = Received::Kind::Answer;
    result.answer = session.openAnswer;
    sessions.push_back(std::move(session));
    Evict();
    usedRandoms.push_back(pageRandom);
    if (usedRandoms.size() > kRememberedOpens) {
        usedRandoms.pop_front();
    }
    return result;
}

CSealedSessions::Received CSealedSessions::Request(const std::string& route, ByteView sealed)
{
    Received result;
    if (sealed.size() < kHeaderSize + kGcmTagSize) {
        return result;
    }
    SessionId id{};
    std::copy_n(sealed.begin() + 2, kRandomSize, id.begin());
    Session* session = Find(id);
    if (session == nullptr) {
        result.kind = Received::Kind::UnknownSession;
        return result;
    }
    const std::uint64_t counter = ReadCounter(sealed.subspan(2 + kRandomSize, 8));
    // With highest at 100, counters 37 and up go on and 36 or lower are refused. The test against
    // the window's size comes first, as the unsigned subtraction would wrap while highest is
    // small.
    if (counter == 0 || (session->highest >= kReplayWindow && counter <= session->highest - kReplayWindow)) {
        return result;
    }
    Bytes aad(sealed.begin(), sealed.begin() + kHeaderSize);
    Append(aad, route);
    Bytes plain;
    std::string fields;
    const auto nonce = CounterNonce(kPageToPc, counter);
    // Decryption comes before any change to the window, so a message that fails it cannot move
    // highest or use up a counter.
    if (!AesGcmOpen(session->pageKey, nonce, aad, sealed.subspan(kHeaderSize), plain) || !Unpad(plain, fields)) {
        Wipe(plain);
        return result;
    }
    Wipe(plain);
    // The 64 counters of a window fall in 64 different slots, but a slot can still hold an older
    // counter, hence the comparison below.
    Outcome& outcome = session->outcomes[counter % kReplayWindow];
    // With highest at 10, counter 8 is bit 2. The range check above keeps this shift below 64.
    if (counter <= session->highest && ((session->seen >> (session->highest - counter)) & 1) != 0) {
        // Only the page can seal under this session's key, and it seals one request per counter: this is
        // that request again. A request that was accepted (or is being handled) is not run twice.
        const bool refused = outcome.counter == counter && outcome.status != 0 && outcome.status != 200;
        // A stored failure is sealed again with its own status and body; a request that succeeded,
        // is still running or has lost its slot is answered "repeat" with 200.
        result.kind = Received::Kind::Answer;
        result.answer = refused ? SealLocked(*session, route, counter, outcome.status, outcome.body)
                                : SealLocked(*session, route, counter, 200, "repeat");
        if (result.answer.empty()) {
            result.kind = Received::Kind::Refused;
        }
        return result;
    }
    if (counter > session->highest) {
        const std::uint64_t shift = counter - session->highest;
        // Going from highest 5 to 8 moves the old bits up by 3, and bit 0 then stands for 8. A
        // jump of 64 or more clears them all, since shifting a 64-bit value that far is undefined.
        session->seen = shift >= kReplayWindow ? 0 : session->seen << shift;
        session->seen |= 1;
        session->highest = counter;
    } else {
        session->seen |= std::uint64_t{1} << (session->highest - counter);
    }
    // The slot is claimed before the lock is released, so a repeat that arrives while the route
    // runs finds its bit set and is not run.
    outcome = Outcome{counter, 0, {}};
    result.kind = Received::Kind::Fields;
    result.fields = std::move(fields);
    // The id is handed out rather than a pointer, because the session may be moved or evicted
    // while the route runs.
    result.session = id;
    result.requestCounter = counter;
    return result;
}

std::string CSealedSessions::SealAnswer(const std::string& route, const Received& request, int status,
                                        const std::string& body)
{
    const std::lock_guard<std::mutex> lock(mutex);
    Session* session = Find(request.session);
    if (session == nullptr || secret.empty()) {
        return {};
    }
    Outcome& outcome = session->outcomes[request.requestCounter % kReplayWindow];
    // If counter 67 has taken the slot of counter 3 meanwhile, the outcome of 3 is not stored, but
    // its answer is still sealed.
    if (outcome.counter == request.requestCounter) {
        outcome.status = status;
        outcome.body = body;
    }
    return SealLocked(*session, route, request.requestCounter, status, body);
}

std::string CSealedSessions::SealLocked(Session& session, const std::string& route, std::uint64_t requestCounter,
                                        int status, const std::string& body)
{
    const bool open = session.answers == 0;
    // The count rises before sealing, so a failed seal uses up its number and no nonce serves
    // twice under this key.
    const std::uint64_t counter = session.answers++;
    Bytes header{kVersion, open ? kOpenAnswer : kAnswer};
    Append(header, session.id);
    AppendCounter(header, counter);
    Bytes aad = header;
    Append(aad, route);
    // These bytes and the route are authenticated but not sent: the page must supply its own,
    // which ties the answer to the open or request it made.
    if (open) {
        Append(aad, session.pageRandom);
    } else {
        AppendCounter(aad, requestCounter);
    }
    // The status goes high byte first: 403 becomes 01 93 in hex.
    Bytes plain{static_cast<unsigned char>(status >> 8), static_cast<unsigned char>(status)};
    Append(plain, body);
    Bytes sealed;
    if (!AesGcmSeal(session.pcKey, CounterNonce(kPcToPage, counter), aad, plain, sealed)) {
        return {};
    }
    Append(header, sealed);
    return Base64UrlEncode(header);
}
