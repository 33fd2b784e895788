#pragma once

#include "result.hpp"
#include "s3_client.hpp"
#include "s3_location.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stowbench {

inline constexpr std::string_view kDefaultOrigin = "stowbench://localhost";
// A package of 8 GiB, with room for the form's other parts around it.
inline constexpr std::uint64_t kDefaultMaxUploadBytes = (8ULL << 30) + (1ULL << 20);
// Long enough for a database or object store started alongside the server
// (by systemd, say) to come up.
inline constexpr std::uint64_t kDefaultEngineWaitSeconds = 120;

struct ServerOptions {
    std::filesystem::path root;
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::vector<std::string> allowedOrigins{std::string(kDefaultOrigin)};
    std::vector<std::string> allowedHosts;  // lower case, IPv6 without brackets
    std::uint64_t maxUploadBytes = kDefaultMaxUploadBytes;
    // Package files in an object store instead of folders below the root.
    std::optional<S3Location> store;
    S3Config s3;  // bucket, endpoint, credentials and region, with `store`
    // A PostgreSQL connection URI instead of the SQLite index below the root.
    std::optional<std::string> indexUri;
    // How long start-up keeps trying an engine that is out of reach.
    std::uint64_t engineWaitSeconds = kDefaultEngineWaitSeconds;
    bool rebuildIndex = false;  // set the index aside and rebuild it from the folders
    // Requests need a token of this file; none: every request is served.
    std::optional<std::filesystem::path> tokens;
    bool publicRead = false;  // lists, filters and downloads without a token
    bool open = false;        // no tokens, even on a network address
    // HTTPS with this certificate chain and key (PEM), both or neither.
    std::optional<std::filesystem::path> tlsCertificate;
    std::optional<std::filesystem::path> tlsKey;
    bool help = false;
    bool version = false;
};

[[nodiscard]] std::string usageText();

// Reads the arguments after the program name. `getenv` supplies
// XDG_DATA_HOME and HOME for the default root, and AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY and AWS_REGION for an object store. Gives the
// options or fails saying what is wrong.
[[nodiscard]] Result<ServerOptions> parseCommandLine(
    const std::vector<std::string>& args, const std::function<std::optional<std::string>(const char*)>& getenv);

// A server that anyone on a network could reach, and change the repository
// through, starts only when asked to: on an address other than loopback it
// needs --tokens or --open.
[[nodiscard]] Result<void> checkListeningAddress(const ServerOptions& options);

}  // namespace stowbench
