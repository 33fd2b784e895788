#pragma once

#include "access_scope.hpp"
#include "failed_token_limit.hpp"
#include "token_registry.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// The verdict on one request: allowed (status 0), or the status and the
// reason to answer with. Neither ever holds a secret or its digest.
struct AccessDecision {
    int status = 0;  // 0, 401, 403, 429 or 503
    std::string reason;
    std::string tokenName;      // of a known token
    int retryAfterSeconds = 0;  // with 429
    bool invalidToken = false;  // 401 for a token that was sent
    [[nodiscard]] bool allowed() const { return status == 0; }
};

// Who may do what, by the tokens of the token file: every request needs a
// known token with the scope of its route, except reads when `publicRead`.
class AccessControl {
public:
    // Throws std::runtime_error when the file cannot be read or parsed.
    AccessControl(const std::filesystem::path& tokenFile, bool publicRead);

    // `authorization`: every Authorization header of the request; `peer`:
    // the client's address.
    [[nodiscard]] AccessDecision decide(const std::vector<std::string_view>& authorization, std::string_view peer,
                                        Scope needed);

private:
    TokenRegistry tokens_;
    bool publicRead_;
    FailedTokenLimit failures_;
};

}  // namespace stowbench
