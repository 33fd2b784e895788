#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace stowbench {

// Guessing tokens is slowed down per address: after kMaxFailures failed
// tokens within kWindow, the address is shut out for kShutOut. Safe from
// any thread; time comes from the caller.
class FailedTokenLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxFailures = 10;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::seconds kShutOut{60};
    // The addresses remembered at most; past that the stalest go.
    static constexpr std::size_t kMaxAddresses = 10000;

    // How long `address` must still wait, when it is shut out.
    [[nodiscard]] std::optional<std::chrono::seconds> shutOut(std::string_view address, Clock::time_point now);
    // Counts a failed token from `address`; true when it shuts the address out.
    bool countFailure(std::string_view address, Clock::time_point now);

private:
    struct Entry {
        std::deque<Clock::time_point> failures;  // within the window, oldest first
        std::optional<Clock::time_point> until;
        Clock::time_point last;
    };
    void makeRoom(Clock::time_point now);

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// The key an address is counted under: an IPv6 address by its /64 network,
// which one host usually has whole; any other text as it is.
[[nodiscard]] std::string addressKey(std::string_view address);

}  // namespace stowbench
