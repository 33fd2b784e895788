/*
 * Turns an attempt number and an optional Retry-After value into a bounded wait, and sorts
 * outcomes into those worth repeating and those that are final.
 */
#include "retry_delay.hpp"

#include <algorithm>

namespace stowbench::cli {

std::chrono::milliseconds retryDelay(int attempt, const std::optional<std::string>& retryAfter,
                                     std::chrono::milliseconds first, std::chrono::milliseconds longest) {
    std::chrono::milliseconds delay = first;
    // The loop stops once `longest` is reached, so a high attempt number cannot overflow. With the
    // defaults, attempt 3 gives 2000 ms and attempt 7 reaches 32000, cut to 30000 below.
    for (int i = 1; i < attempt && delay < longest; ++i) delay *= 2;
    // Five digits at most keep stoi in range; an HTTP date fails the digit test and is ignored.
    if (retryAfter && !retryAfter->empty() && retryAfter->size() <= 5 &&
        std::all_of(retryAfter->begin(), retryAfter->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        delay = std::max<std::chrono::milliseconds>(delay, std::chrono::seconds(std::stoi(*retryAfter)));
    }
    return std::min(delay, longest);
}

bool worthRetrying(const HttpOutcome& outcome) {
    if (!outcome.ok()) {
        return outcome.failure == HttpFailure::Unreachable || outcome.failure == HttpFailure::Interrupted;
    }
    return outcome.status() >= 500 && outcome.status() <= 599;
}

}  // namespace stowbench::cli
