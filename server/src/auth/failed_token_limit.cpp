/*
 * Counts failed tokens per address key and shuts an address out when too many fall within the
 * window. countFailure adds to an entry and sets its end time; shutOut reads that time and drops
 * the entry once it has passed. Both hold mutex_ while they work, and makeRoom relies on
 * countFailure holding it.
 */
#include "failed_token_limit.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace stowbench {

std::string addressKey(std::string_view address) {
    std::array<unsigned char, 16> bytes{};
    const std::string text(address);
    if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return text;
    const bool v4Mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                          bytes[10] == 0xff && bytes[11] == 0xff;
    // Mapped IPv4 addresses all lie in one /64, so cutting them down would count every such client
    // as one.
    if (v4Mapped) return text;
    // Clears the host half: 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::/64.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    std::array<char, INET6_ADDRSTRLEN> network{};
    inet_ntop(AF_INET6, bytes.data(), network.data(), network.size());
    return std::string(network.data()) + "/64";
}

std::optional<std::chrono::seconds> FailedTokenLimit::shutOut(std::string_view address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(addressKey(address));
    if (found == entries_.end() || !found->second.until) return std::nullopt;
    if (now >= *found->second.until) {
        entries_.erase(found);
        return std::nullopt;
    }
    // Whole seconds, rounded up: waiting that long is always enough.
    const auto left = *found->second.until - now;
    return std::chrono::ceil<std::chrono::seconds>(left);
}

bool FailedTokenLimit::countFailure(std::string_view address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    std::string key = addressKey(address);
    // Room is made before operator[] adds the entry; a known key takes no new place.
    if (!entries_.contains(key)) makeRoom(now);
    Entry& entry = entries_[std::move(key)];
    entry.last = now;
    // A request that passed shutOut before another one's tenth failure can land here; it does not
    // lengthen the wait.
    if (entry.until && now < *entry.until) return false;
    entry.until.reset();
    while (!entry.failures.empty() && now - entry.failures.front() >= kWindow) entry.failures.pop_front();
    entry.failures.push_back(now);
    // Failures at seconds 0 to 9 make ten, so the last one shuts the address out until second 69.
    if (entry.failures.size() < kMaxFailures) return false;
    entry.failures.clear();
    entry.until = now + kShutOut;
    return true;
}

void FailedTokenLimit::makeRoom(Clock::time_point now) {
    if (entries_.size() < kMaxAddresses) return;
    std::erase_if(entries_, [now](const auto& item) {
        const Entry& entry = item.second;
        return (!entry.until || now >= *entry.until) && now - entry.last >= kWindow;
    });
    if (entries_.size() < kMaxAddresses) return;
    // Still full: an address shut out stays, the one heard from longest ago goes.
    auto stalest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.until && now < *it->second.until) continue;
        if (stalest == entries_.end() || it->second.last < stalest->second.last) stalest = it;
    }
    if (stalest != entries_.end()) entries_.erase(stalest);
}

}  // namespace stowbench
