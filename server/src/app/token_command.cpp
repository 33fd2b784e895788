/*
 * Handles the "token" subcommand, which edits or lists the token file without starting a server.
 * parseTokenCommand checks the whole command line and yields a TokenCommand without opening the
 * file; runTokenCommand then acts on it and returns the exit status. Adding and revoking both pass
 * changeTokenFile a function from the old text to the new one, and refuse by throwing from inside
 * it. The catch at the end of runTokenCommand turns such a refusal into a message and status 1.
 */
#include "token_command.hpp"

#include "token_file.hpp"
#include "token_file_writer.hpp"
#include "token_registry.hpp"
#include "token_secret.hpp"

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace stowbench {

bool isTokenCommand(const std::vector<std::string>& args) { return !args.empty() && args.front() == "token"; }

std::string tokenUsageText() {
    return "Usage: stowbench-server token add NAME --scopes SCOPES --tokens FILE\n"
           "       stowbench-server token list --tokens FILE\n"
           "       stowbench-server token revoke NAME --tokens FILE\n"
           "\n"
           "SCOPES is a comma-separated list of read, upload, sync and delete.\n"
           "'add' prints the new secret once; FILE keeps only its SHA-256.\n";
}

// Expects isTokenCommand to have held, so args[0] is "token" and args[1] the action. Options and
// the name may come in any order after that, which is why the checks that depend on the action
// wait until the loop is done.
Result<TokenCommand> parseTokenCommand(const std::vector<std::string>& args) {
    if (args.size() < 2) return Failure{"token needs add, list or revoke"};
    TokenCommand command;
    const std::string& action = args[1];
    if (action == "add") {
        command.action = TokenCommand::Action::Add;
    } else if (action == "list") {
        command.action = TokenCommand::Action::List;
    } else if (action == "revoke") {
        command.action = TokenCommand::Action::Revoke;
    } else {
        return Failure{"token needs add, list or revoke, not \"" + action + "\""};
    }
    std::optional<std::string> scopes;
    std::optional<std::string> file;
    std::vector<std::string> names;
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string option = args[i];
        std::optional<std::string> value;
        // Splits "--scopes=read,upload" into the option "--scopes" and the value "read,upload". A
        // plain word with an equals sign stays whole and counts as a name.
        if (const std::size_t eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
        }
        if (option == "--scopes" || option == "--tokens") {
            if (!value) {
                if (i + 1 >= args.size()) return Failure{option + " needs a value"};
                // Taking the next argument also moves i past it, so it is not read again as a
                // name. It is taken even if it starts with a dash, and a repeated option keeps its
                // last value.
                value = args[++i];
            }
            (option == "--scopes" ? scopes : file) = *value;
        } else if (option.starts_with("-")) {
            // Quotes args[i] rather than option, which has lost any "=value" part by now.
            return Failure{"unknown option \"" + args[i] + "\" for token " + action};
        } else {
            names.push_back(option);
        }
    }
    // An empty value, as in "--tokens=", is refused like a missing one.
    if (!file || file->empty()) return Failure{"token " + action + " needs --tokens FILE"};
    command.file = *file;
    if (command.action == TokenCommand::Action::List) {
        if (!names.empty() || scopes) return Failure{"token list takes only --tokens FILE"};
        return command;
    }
    if (names.size() != 1) return Failure{"token " + action + " needs one NAME"};
    if (const auto checked = checkTokenName(names.front()); !checked) return Failure{checked.reason()};
    command.name = names.front();
    if (command.action == TokenCommand::Action::Add) {
        if (!scopes) return Failure{"token add needs --scopes, e.g. --scopes upload,read"};
        const auto parsed = parseScopeList(*scopes);
        if (!parsed) return Failure{"--scopes: " + parsed.reason()};
        command.scopes = *parsed;
    } else if (scopes) {
        return Failure{"token revoke takes no --scopes"};
    }
    return command;
}

int runTokenCommand(const TokenCommand& command, std::ostream& out, std::ostream& err) {
    const std::string fileName = command.file.string();
    try {
        switch (command.action) {
            case TokenCommand::Action::List: {
                const auto entries = readTokenFile(command.file);
                if (!entries) {
                    err << "stowbench-server: " << entries.reason() << '\n';
                    return 1;
                }
                for (const TokenEntry& entry : *entries)
                    out << entry.name << ' ' << scopeListText(entry.scopes) << '\n';
                return 0;
            }
            case TokenCommand::Action::Add: {
                // Declared outside the function below because it is needed twice: its digest goes
                // into the file, and the secret itself is printed afterwards.
                std::string secret = newTokenSecret();
                changeTokenFile(command.file, [&](const std::optional<std::string>& text) {
                    // A new file says what its lines are.
                    const std::string current =
                        text.value_or("# stowbench-server tokens, one a line: NAME SCOPES SHA-256-OF-THE-SECRET\n");
                    const auto entries = parseTokenFile(current);
                    // The existing text must parse before a line is added, since the check for a
                    // duplicate name relies on its entries.
                    if (!entries) throw std::runtime_error(fileName + ", " + entries.reason() + "; nothing changed");
                    if (std::any_of(entries->begin(), entries->end(),
                                    [&](const TokenEntry& entry) { return entry.name == command.name; })) {
                        throw std::runtime_error("a token named " + command.name + " is already in " + fileName +
                                                 "; revoke it first");
                    }
                    return withTokenLine(current, tokenLine({command.name, command.scopes, secretDigest(secret)}));
                });
                // Printed only once changeTokenFile has returned, so a failed change shows no
                // secret. The secret goes alone to out and the explanation to err, which lets a
                // script capture just the secret.
                out << secret << '\n';
                err << "stowbench-server: added token '" << command.name << "' (" << scopeListText(command.scopes)
                    << ") to " << fileName << "; its secret above is shown this once and kept nowhere\n";
                return 0;
            }
            case TokenCommand::Action::Revoke: {
                changeTokenFile(command.file, [&](const std::optional<std::string>& text) {
                    // Unlike add, which starts a new file, revoke treats a missing one as an
                    // error.
                    if (!text) throw std::runtime_error(fileName + " does not exist");
                    auto rest = withoutToken(*text, command.name);
                    if (!rest) throw std::runtime_error(rest.reason() + " in " + fileName);
                    return *rest;
                });
                err << "stowbench-server: revoked token '" << command.name << "' in " << fileName
                    << "; a running server refuses it from its next request\n";
                return 0;
            }
        }
    } catch (const std::exception& e) {
        err << "stowbench-server: " << e.what() << '\n';
        return 1;
    }
    // Each case above returns, so this is reached only if action holds some other value.
    return 1;
}

}  // namespace stowbench
