// The ids of the input requests accepted since the server's current start. A page that got no answer in
// time sends the same request again with the same id; a remembered id tells that the first one arrived,
// so the input is not typed a second time.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

class CRecentRequestIds {
  public:
    using Clock = std::chrono::steady_clock;

    // A page tries an item again within seconds, or when the user sends it again after a pause; pages
    // on other phones meanwhile send dozens of requests a second. So every id is remembered for
    // kKeepFor whatever others send, the last kCapacity ids whatever their age, and never more than
    // kMaximum (the oldest go first), which bounds the memory.
    static constexpr std::chrono::minutes kKeepFor{2};
    static constexpr std::size_t kCapacity = 1024;
    static constexpr std::size_t kMaximum = 16384;

    // 1 to 64 characters, each a letter, a digit, ".", "_" or "-".
    [[nodiscard]] static bool IsWellFormed(const std::string& id) noexcept;

    // True when id was not remembered; it is from now on. False for a repeat. Check and insertion are
    // one step, so of two requests with the same id that arrive at once, exactly one is new.
    [[nodiscard]] bool Remember(const std::string& id, Clock::time_point now = Clock::now());

    // Forgets every id: a new start of the server begins a new run with a new token.
    void Clear();

  private:
    std::mutex mutex; // guards only the two containers below
    // Oldest first. A deque never moves its elements, so the set can view their texts.
    std::deque<std::pair<std::string, Clock::time_point>> order;
    std::unordered_set<std::string_view> known;
};
