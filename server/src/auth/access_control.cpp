/*
 * Decides whether a request may go on, from its Authorization headers, the client's address and
 * the scope its route needs. decide lets public reads through, then asks failures_ whether the
 * address is shut out, and only then parses the token and looks it up in tokens_. A bad token is
 * counted against the address, which can shut it out for later requests.
 */
#include "access_control.hpp"

#include "bearer_header.hpp"

#include <iostream>

namespace stowbench {
namespace {

AccessDecision refusedWith(int status, std::string reason) {
    AccessDecision decision;
    decision.status = status;
    decision.reason = std::move(reason);
    return decision;
}

}  // namespace

AccessControl::AccessControl(const std::filesystem::path& tokenFile, bool publicRead)
    : tokens_(tokenFile), publicRead_(publicRead) {}

AccessDecision AccessControl::decide(const std::vector<std::string_view>& authorization, std::string_view peer,
                                     Scope needed) {
    // Comes before the limit, so public reads work even for a shut-out address or with a bad
    // token.
    if (needed == Scope::Read && publicRead_) return {};
    const auto now = FailedTokenLimit::Clock::now();
    // A shut-out address learns nothing, not even whether a token is right.
    if (const auto wait = failures_.shutOut(peer, now)) {
        AccessDecision decision = refusedWith(429, "too many failed tokens from this address; try again in " +
                                                       std::to_string(wait->count()) + " seconds");
        decision.retryAfterSeconds = static_cast<int>(wait->count());
        return decision;
    }
    // A request without the header is no guess at a token and is not counted.
    if (authorization.empty()) {
        return refusedWith(401, "this server needs a token: send Authorization: Bearer <token>");
    }
    const auto refuse = [&](std::string reason) {
        // True only for the failure that starts a shut-out, so the log gets one line for it and
        // not one per try.
        if (failures_.countFailure(peer, now)) {
            std::cerr << "stowbench-server: " << peer << " gave " << FailedTokenLimit::kMaxFailures
                      << " failed tokens within a minute; refused for " << FailedTokenLimit::kShutOut.count()
                      << " seconds\n";
        }
        AccessDecision decision = refusedWith(401, std::move(reason));
        decision.invalidToken = true;
        return decision;
    };
    if (authorization.size() > 1)
        return refuse("send one Authorization header, not " + std::to_string(authorization.size()));
    const auto secret = parseBearerHeader(authorization.front());
    if (!secret) return refuse(secret.reason());
    const TokenRegistry::Lookup found = tokens_.find(*secret);
    switch (found.kind) {
        case TokenRegistry::Lookup::Kind::Unavailable:
            // Not counted: the fault is the server's, and counting it would shut out clients with
            // good tokens.
            return refusedWith(503, "the server cannot read its token file; its log says why");
        case TokenRegistry::Lookup::Kind::Unknown:
            return refuse("the token is not known to this server");
        case TokenRegistry::Lookup::Kind::Known:
            break;
    }
    if (!found.scopes.has(needed)) {
        AccessDecision decision =
            refusedWith(403, "token '" + found.name + "' may not " + std::string(scopeName(needed)));
        decision.tokenName = found.name;
        return decision;
    }
    AccessDecision decision;
    decision.tokenName = found.name;
    return decision;
}

}  // namespace stowbench
