#pragma once

#include "access_control.hpp"
#include "host_rule.hpp"
#include "http_message.hpp"
#include "repository.hpp"
#include "request_handler.hpp"
#include "sync_scheduler.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stowbench {

struct HttpConfig {
    std::vector<std::string> allowedOrigins;
    std::uint64_t maxUploadBytes = 0;
    // Tokens and their scopes; none: every request is served as it comes.
    std::shared_ptr<AccessControl> access = nullptr;
};

// The requests of the client plus CORS, apart from any HTTP library: the
// HTTP layer hands over request heads and bodies and sends what comes back.
// Every answer but a download's file is JSON, failures as {"error": "..."},
// and every answer carries Access-Control-Allow-Origin when the request's
// origin is allowed.
// Nothing here throws: faults become answers.
class HttpService final : public RequestHandler {
public:
    HttpService(Repository& repository, HttpConfig config);

    // Once the listening port is known, before serving: which Host names
    // requests may give (403 for others).
    void answerOnlyTo(HostRule rule) { hosts_ = std::move(rule); }

    [[nodiscard]] Exchange begin(const HttpRequest& request) override;
    [[nodiscard]] HttpResponse failure(const HttpRequest& request, int status,
                                       const std::string& message) const override;
    [[nodiscard]] std::uint64_t maxUploadBytes() const { return config_.maxUploadBytes; }

    // The long work is a sync.
    [[nodiscard]] bool stopLongJobsWithin(std::chrono::milliseconds grace) override { return syncs_.stopWithin(grace); }

private:
    struct Route;
    static const Route kRoutes[];

    // What an upload, sync or delete writes to the audit log.
    struct Audit {
        std::string_view action;  // empty: nothing
        std::string token;
    };

    [[nodiscard]] Exchange route(const HttpRequest& request, Audit& audit);
    // The refusal when the request may not do what its route does.
    [[nodiscard]] std::optional<HttpResponse> refusal(const HttpRequest& request, Scope needed, Audit& audit);
    [[nodiscard]] Exchange list(const HttpRequest& request);
    [[nodiscard]] Exchange filters(const HttpRequest& request);
    [[nodiscard]] Exchange download(const HttpRequest& request);
    [[nodiscard]] Exchange remove(const HttpRequest& request);
    [[nodiscard]] Exchange upload(const HttpRequest& request);
    [[nodiscard]] Exchange sync(const HttpRequest& request);
    // `methods`: those of the path, as Allow names them.
    [[nodiscard]] HttpResponse preflight(const HttpRequest& request, const std::string& methods) const;

    [[nodiscard]] bool originAllowed(std::string_view origin) const;
    // Adds the CORS headers that `origin` (the request's Origin) earns.
    void decorate(std::string_view origin, HttpResponse& response) const;

    Repository& repository_;
    HttpConfig config_;
    HostRule hosts_;
    SyncScheduler syncs_;
};

}  // namespace stowbench
