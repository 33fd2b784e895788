#pragma once

#include "http_message.hpp"

#include <chrono>
#include <string>

namespace stowbench {

// What the HTTP layer hands its requests to. The transport knows nothing of
// routes or the repository; it reads heads and bodies and sends what comes
// back.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;

    // Starts the exchange of a request whose head has arrived whole.
    [[nodiscard]] virtual Exchange begin(const HttpRequest& request) = 0;
    // An error answer for faults the HTTP layer finds itself (a malformed
    // head, an address too long, no room for another connection).
    [[nodiscard]] virtual HttpResponse failure(const HttpRequest& request, int status,
                                               const std::string& message) const = 0;
    // Waits up to `grace` for long work that runs apart from the HTTP
    // layer's workers; false when some still runs.
    [[nodiscard]] virtual bool stopLongJobsWithin(std::chrono::milliseconds grace) = 0;
};

}  // namespace stowbench
