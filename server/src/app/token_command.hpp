#pragma once

#include "access_scope.hpp"
#include "result.hpp"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace stowbench {

// `stowbench-server token add NAME --scopes LIST --tokens FILE`,
// `token list --tokens FILE` and `token revoke NAME --tokens FILE`.
struct TokenCommand {
    enum class Action { Add, List, Revoke } action = Action::List;
    std::string name;  // add, revoke
    ScopeSet scopes;   // add
    std::filesystem::path file;
};

// Whether the arguments after the program name ask for a token command.
[[nodiscard]] bool isTokenCommand(const std::vector<std::string>& args);

// Reads the arguments after "token".
[[nodiscard]] Result<TokenCommand> parseTokenCommand(const std::vector<std::string>& args);

[[nodiscard]] std::string tokenUsageText();

// Carries out the command. `out` gets what a script may read: the new
// secret, or the list; `err` what a person is told. Gives the exit status.
[[nodiscard]] int runTokenCommand(const TokenCommand& command, std::ostream& out, std::ostream& err);

}  // namespace stowbench
