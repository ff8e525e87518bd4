// Sealed requests: the secret made at every start beside the token, and the sessions the page opens with
// it. Portable; the cryptography below it is the platform's (server/Crypto.h).
//
// The secret reaches the page only in the QR code's fragment, which browsers never send. Every page load
// opens its own session with a request sealed under a key derived from the secret; the PC answers with a
// fresh nonce of its own, and both sides derive one AES-256-GCM key per direction from the secret, the
// PC's nonce and the page's random. Each direction's counter is its nonce, so no (key, nonce) pair is
// used twice: not after a reload, in a duplicated tab or on two phones that scanned the same code.
//
// Forms (all base64url in the field "s", every integer big-endian):
//   open request   01 'O' | page random (16) | nonce (12) | tag (16), sealed under the open key,
//                  authenticated data: the header and the route
//   open answer    01 'o' | session (16, the PC's nonce) | counter (8, always 0) | sealed answer
//   request        01 'R' | session (16) | counter (8, from 1) | sealed text, data: the header and the route
//   answer         01 'A' | session (16) | counter (8) | sealed (status (2) | body), data: the header,
//                  the route and the counter of the request it answers
// A request's text is its url-encoded fields behind their length (2), padded with zeros to a multiple of
// kPadding bytes, so that the length of a short text does not show.
#pragma once

#include "server/Crypto.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class CSealedSessions {
  public:
    static constexpr std::size_t kSecretSize = 16;
    static constexpr std::size_t kRandomSize = 16;
    static constexpr std::size_t kMaxSessions = 32;
    static constexpr std::uint64_t kReplayWindow = 64;
    static constexpr std::size_t kPadding = 64;
    // Page randoms of earlier opens remembered, so that a replayed open makes no new session.
    static constexpr std::size_t kRememberedOpens = 1024;

    using SessionId = std::array<unsigned char, kRandomSize>;

    // What became of a sealed field.
    struct Received {
        enum class Kind {
            Refused,        // not ours: wrong key, a changed byte, a wrong length, a stale counter
            UnknownSession, // a session this start never had, or one evicted since
            Answer,         // answered here already (an open, or a repeat of a request seen before)
            Fields,         // a new request: run the route with these fields, then SealAnswer
        };
        Kind kind = Kind::Refused;
        std::string answer; // Answer: the sealed answer, base64url
        std::string fields; // Fields: the url-encoded fields
        // Fields: what SealAnswer needs
        SessionId session{};
        std::uint64_t requestCounter = 0;
    };

    CSealedSessions() = default;
    CSealedSessions(const CSealedSessions&) = delete;
    CSealedSessions& operator=(const CSealedSessions&) = delete;
    ~CSealedSessions();

    // A fresh secret for a new start, every session of the last one forgotten. False when the random
    // source fails; then no secret is kept and every sealed request is refused.
    [[nodiscard]] bool Reset();
    // Reset with a given secret, and the PC's nonces from random (the system's source when empty): for
    // the tests' fixed vectors that the page's module must match byte for byte.
    using RandomSource = bool (*)(unsigned char* bytes, std::size_t count) noexcept;
    [[nodiscard]] bool ResetForTesting(ByteView fixedSecret, RandomSource random);
    // The secret as the fragment carries it (22 base64url characters), or "" before a successful Reset.
    [[nodiscard]] std::string KeyText() const;

    // Opens a sealed field that came to route. Worker threads, several at once.
    [[nodiscard]] Received Receive(const std::string& route, const std::string& field);
    // The sealed answer to a request that Receive gave as Fields, remembered for its repeats. "" when the
    // platform's cryptography fails.
    [[nodiscard]] std::string SealAnswer(const std::string& route, const Received& request, int status,
                                         const std::string& body);

  private:
    struct Outcome {
        std::uint64_t counter = 0;
        int status = 0; // 0 while the request is still being handled
        std::string body;
    };
    struct Session {
        SessionId id{};
        SessionId pageRandom{};
        Bytes pageKey; // page to PC
        Bytes pcKey;   // PC to page
        std::uint64_t highest = 0;
        std::uint64_t seen = 0; // bit i: highest - i was accepted
        std::uint64_t answers = 0;
        std::array<Outcome, kReplayWindow> outcomes{};
        std::string openAnswer;
        std::uint64_t lastUse = 0;
    };

    Received Open(const std::string& route, ByteView sealed);
    Received Request(const std::string& route, ByteView sealed);
    Session* Find(const SessionId& id);
    void Evict();
    std::string SealLocked(Session& session, const std::string& route, std::uint64_t requestCounter, int status,
                           const std::string& body);
    void Forget();

    mutable std::mutex mutex;
    Bytes secret;
    Bytes openKey;
    std::vector<Session> sessions;
    std::deque<SessionId> usedRandoms;
    std::uint64_t useClock = 0;
    RandomSource randomSource = nullptr;
};

// The keys both sides derive (exposed for the tests that play the page's part).
[[nodiscard]] bool DeriveOpenKey(ByteView secret, Bytes& key);
[[nodiscard]] bool DeriveSessionKeys(ByteView secret, ByteView pcNonce, ByteView pageRandom, Bytes& pageKey,
                                     Bytes& pcKey);
// The GCM nonce of a direction's counter: 1 for the page's requests, 2 for the PC's answers.
[[nodiscard]] std::array<unsigned char, kGcmNonceSize> CounterNonce(unsigned char direction,
                                                                    std::uint64_t counter);
