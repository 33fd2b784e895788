#pragma once
// What the command line asks of the program. Only -h, --help and --version
// mean anything; every other argument is ignored, since a launcher may pass files.

#include "app_identity.hpp"

#include <span>
#include <string>
#include <string_view>

namespace stowbench {

enum class CommandLineRequest { OpenWindow, ShowHelp, ShowVersion };

// The arguments after the program name. The first of -h, --help and
// --version wins; nothing after "--" is an option.
[[nodiscard]] CommandLineRequest commandLineRequest(std::span<const std::string_view> arguments);

[[nodiscard]] std::string helpText(const AppIdentity& identity);
[[nodiscard]] std::string versionText(const AppIdentity& identity);

}  // namespace stowbench
