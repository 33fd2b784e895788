#pragma once

#include "repository.hpp"

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace stowbench {

struct HttpConfig {
    std::vector<std::string> allowedOrigins;
    std::uint64_t maxUploadBytes = 0;
};

// The four requests of the client plus CORS, over cpp-httplib. Every answer
// is JSON, failures as {"error": "..."}, and every answer carries
// Access-Control-Allow-Origin when the request's origin is allowed.
class HttpService {
public:
    HttpService(Repository& repository, HttpConfig config);

    // Binds the listening socket; returns the port (useful with port 0).
    // Throws std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); false when serving failed.
    bool run();
    void stop();

private:
    void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void handleList(const httplib::Request& req, httplib::Response& res);
    void handleFilters(const httplib::Request& req, httplib::Response& res);
    void handleUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void handleSync(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void handlePreflight(const httplib::Request& req, httplib::Response& res, const char* methods);
    bool originAllowed(const std::string& origin) const;
    std::string allowOriginFor(const httplib::Request& req) const;

    Repository& repository_;
    HttpConfig config_;
    httplib::Server server_;
    std::atomic<bool> finished_ = false;
};

}  // namespace stowbench
