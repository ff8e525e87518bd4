// The ids of the input requests accepted since the server's current start. A page that got no answer in
// time sends the same request again with the same id; a remembered id tells that the first one arrived,
// so the input is not typed a second time.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

class CRecentRequestIds {
  public:
    // A page sends one request at a time and tries again only the one at the head of its queue, so of
    // each page only its latest id can come again; this leaves room for many pages at once.
    static constexpr std::size_t kCapacity = 1024;

    // 1 to 64 characters, each a letter, a digit, ".", "_" or "-".
    [[nodiscard]] static bool IsWellFormed(const std::string& id) noexcept;

    // True when id was not remembered; it is from now on, and the oldest id is forgotten once more
    // than kCapacity are remembered. False for a repeat. Check and insertion are one step, so of two
    // requests with the same id that arrive at once, exactly one is new.
    [[nodiscard]] bool Remember(const std::string& id);

    // Forgets every id: a new start of the server begins a new run with a new token.
    void Clear();

  private:
    std::mutex mutex;              // guards only the two containers below
    std::deque<std::string> order; // oldest first
    std::unordered_set<std::string> known;
};
