// The page's side of sealed requests, played by the tests from the same primitives: opens a session,
// seals requests and opens the answers, byte for byte in the forms server/SealedSessions.h describes.
#pragma once

#include "server/Base64Url.h"
#include "server/Crypto.h"
#include "server/SealedSessions.h"

#include <cstdint>
#include <string>

namespace test_support {

class SealedPage {
  public:
    // keyText: the QR code's fragment value.
    explicit SealedPage(const std::string& keyText);

    // A fresh open request for route (a new page random each time).
    [[nodiscard]] std::string OpenRequest(const std::string& route);
    // Takes the PC's answer to the last open: true when it opens and names that open.
    [[nodiscard]] bool TakeOpenAnswer(const std::string& route, const std::string& answer);
    // The next request of this session (its counter is returned in counter).
    [[nodiscard]] std::string Seal(const std::string& route, const std::string& fields, std::uint64_t& counter);
    // A request with a counter of the caller's choice.
    [[nodiscard]] std::string SealWithCounter(const std::string& route, const std::string& fields,
                                              std::uint64_t counter) const;
    // Opens an answer to the request with requestCounter; false when it does not open.
    [[nodiscard]] bool OpenAnswer(const std::string& route, const std::string& answer,
                                  std::uint64_t requestCounter, int& status, std::string& body) const;
    // The counter an answer carries (its nonce), or ~0 for a malformed one.
    [[nodiscard]] static std::uint64_t AnswerCounter(const std::string& answer);

  private:
    Bytes secret;
    Bytes openKey;
    CSealedSessions::SessionId pageRandom{};
    CSealedSessions::SessionId session{};
    Bytes pageKey;
    Bytes pcKey;
    std::uint64_t nextCounter = 1;
};

} // namespace test_support
