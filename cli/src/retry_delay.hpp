#pragma once
// How long to wait before trying a request again, and which outcomes are
// worth another try.

#include "http_client.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace stowbench::cli {

// Doubles from `first` with each attempt (1, 2, ...), never past `longest`;
// a server's Retry-After in seconds counts when it asks for longer, up to
// `longest` too.
[[nodiscard]] std::chrono::milliseconds retryDelay(int attempt, const std::optional<std::string>& retryAfter,
                                                   std::chrono::milliseconds first = std::chrono::milliseconds(500),
                                                   std::chrono::milliseconds longest = std::chrono::seconds(30));

// No connection, a broken one, or a 5xx answer: the same request may work
// later. A 4xx never will.
[[nodiscard]] bool worthRetrying(const HttpOutcome& outcome);

}  // namespace stowbench::cli
