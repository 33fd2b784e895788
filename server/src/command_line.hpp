#pragma once

#include "result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stowbench {

inline constexpr std::string_view kDefaultOrigin = "stowbench://localhost";
inline constexpr std::uint64_t kDefaultMaxUploadBytes = 8ULL << 30;

struct ServerOptions {
    std::filesystem::path root;
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::vector<std::string> allowedOrigins{std::string(kDefaultOrigin)};
    std::uint64_t maxUploadBytes = kDefaultMaxUploadBytes;
    bool help = false;
    bool version = false;
};

[[nodiscard]] std::string usageText();

// Reads the arguments after the program name. `getenv` supplies
// XDG_DATA_HOME and HOME for the default root. Gives the options or fails
// saying what is wrong.
[[nodiscard]] Result<ServerOptions> parseCommandLine(
    const std::vector<std::string>& args, const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace stowbench
