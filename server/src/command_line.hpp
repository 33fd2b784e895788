#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace stowbench {

inline constexpr std::string_view kDefaultOrigin = "stowbench://localhost";
inline constexpr std::uint64_t kDefaultMaxUploadBytes = 8ULL << 30;

struct ServerOptions {
  std::filesystem::path root;
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::vector<std::string> allowed_origins{std::string(kDefaultOrigin)};
  std::uint64_t max_upload_bytes = kDefaultMaxUploadBytes;
  bool help = false;
};

std::string usage_text();

// Reads the arguments after the program name. `getenv` supplies
// XDG_DATA_HOME and HOME for the default root. Returns the options or a
// message that says what is wrong.
std::variant<ServerOptions, std::string> parse_command_line(
    const std::vector<std::string>& args, const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace stowbench
