/*
 * Checks how argument lists become server options or token commands, and which refusals the user
 * reads. The server tests go through parse, which supplies a made-up environment, and ok, which
 * also unwraps the result. Whether an address may be listened on is a second step,
 * checkListeningAddress, run on options that have already parsed. Refusals are matched by a
 * fragment of their message, so the rest of the wording may change freely.
 */
#include "command_line.hpp"

#include "token_command.hpp"

#include <gtest/gtest.h>

#include <map>

namespace stowbench::test {
namespace {

// Passes the environment as a lookup function, so the results do not depend on the variables of
// the machine that runs the tests. By default only HOME is set.
Result<ServerOptions> parse(const std::vector<std::string>& args,
                            std::map<std::string, std::string> env = {{"HOME", "/home/u"}}) {
    return parseCommandLine(args, [env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        // A missing variable gives nullopt, which stays distinct from one that is set to an empty
        // string.
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

// For arguments expected to parse. ASSERT macros need a function returning void, so a failure is
// recorded with ADD_FAILURE and default options are returned; the calling test goes on and may
// report further mismatches that follow from the first.
ServerOptions ok(const std::vector<std::string>& args, std::map<std::string, std::string> env = {{"HOME", "/home/u"}}) {
    auto result = parse(args, std::move(env));
    if (!result) {
        ADD_FAILURE() << "unexpected error: " << result.reason();
        return {};
    }
    return *result;
}

TEST(CommandLine, DefaultsServeTheClientLocally) {
    const ServerOptions options = ok({});
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_EQ(options.port, 8080);
    EXPECT_EQ(options.allowedOrigins, std::vector<std::string>{"stowbench://localhost"});
    // 8 GiB plus 1 MiB: 8589934592 + 1048576 = 8590983168 bytes. The ULL suffix matters, since 8
    // << 30 does not fit a 32-bit int.
    EXPECT_EQ(options.maxUploadBytes, (8ULL << 30) + (1ULL << 20));
    EXPECT_EQ(options.engineWaitSeconds, 120u);
    EXPECT_EQ(options.root, "/home/u/.local/share/stowbench-server");
    // With both variables set XDG_DATA_HOME wins, and the .local/share part belongs only to the
    // path derived from HOME.
    EXPECT_EQ(ok({}, {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}).root, "/data/stowbench-server");
}

TEST(CommandLine, ReadsEveryOptionInBothForms) {
    const ServerOptions options =
        ok({"--root", "/srv/repo", "--listen=0.0.0.0:9000", "--allow-origin", "http://a:1", "--allow-origin=*",
            "--max-upload-bytes", "1024", "--allow-host", "Repo.Example", "--allow-host=[::2]", "--engine-wait=0"});
    EXPECT_EQ(options.engineWaitSeconds, 0u);
    // Hosts are stored in lower case and without the brackets of an IPv6 address; code that
    // compares them with a request's host has to use the same form.
    EXPECT_EQ(options.allowedHosts, (std::vector<std::string>{"repo.example", "::2"}));
    EXPECT_EQ(options.root, "/srv/repo");
    EXPECT_EQ(options.host, "0.0.0.0");
    EXPECT_EQ(options.port, 9000);
    // A repeated option adds to the list in the order given, and the first use replaces the
    // built-in default origin instead of joining it.
    EXPECT_EQ(options.allowedOrigins, (std::vector<std::string>{"http://a:1", "*"}));
    EXPECT_EQ(options.maxUploadBytes, 1024u);

    // The brackets separate the address from the port and are not kept in host. Port 0 is accepted
    // here, while 65536 is refused below.
    const ServerOptions v6 = ok({"--listen", "[::1]:0"});
    EXPECT_EQ(v6.host, "::1");
    EXPECT_EQ(v6.port, 0);
    EXPECT_TRUE(ok({"--help"}).help);
    EXPECT_TRUE(ok({"--version"}, {}).version) << "needs no HOME";
}

TEST(CommandLine, RefusesBadArgumentsWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* messagePart;
    };
    // Besides malformed values, the last rows cover options that are valid alone but not in that
    // combination, such as --public-read without --tokens.
    const Case cases[] = {
        {{"--bogus"}, "unknown option"},
        {{"positional"}, "unknown option"},
        {{"--root"}, "needs a value"},
        {{"--root="}, "must not be empty"},
        {{"--listen", "8080"}, "HOST:PORT"},
        {{"--listen", "127.0.0.1:"}, "port"},
        {{"--listen", "127.0.0.1:65536"}, "port"},
        {{"--listen", "127.0.0.1:80x"}, "port"},
        {{"--listen", "::1:80"}, "brackets"},
        {{"--allow-origin", "http://a/"}, "origin"},
        {{"--allow-origin", "localhost"}, "origin"},
        {{"--allow-host", "repo.example:80"}, "without a port"},
        {{"--max-upload-bytes", "0"}, "positive"},
        {{"--max-upload-bytes", "-5"}, "positive"},
        {{"--max-upload-bytes", "1e9"}, "positive"},
        {{"--engine-wait", "soon"}, "whole number of seconds"},
        {{"--help=yes"}, "no value"},
        {{"--version=1"}, "no value"},
        {{"--rebuild-index", "--index", "postgresql://db"}, "SQLite index only"},
        {{"--tokens="}, "must not be empty"},
        {{"--public-read"}, "--public-read goes with --tokens FILE"},
        {{"--open", "--tokens", "t"}, "does not go with --tokens"},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.args);
        // Stops at the first row that parses, because reason() is read next and is meant for a
        // refusal.
        ASSERT_FALSE(result) << c.args.front();
        EXPECT_NE(result.reason().find(c.messagePart), std::string::npos) << c.args.front() << ": " << result.reason();
    }
    // The empty map replaces the default HOME, so there is nothing left to build the root path
    // from.
    EXPECT_FALSE(parse({}, {})) << "no root and no HOME to derive it from";
}

TEST(CommandLine, ANetworkAddressNeedsTokensOrOpen) {
    const struct {
        std::vector<std::string> args;
        bool starts;
    } cases[] = {
        {{}, true},
        {{"--listen", "localhost:80"}, true},
        {{"--listen", "[::1]:80"}, true},
        {{"--listen", "127.0.0.2:80"}, true},
        {{"--listen", "0.0.0.0:80"}, false},
        {{"--listen", "[::]:80"}, false},
        {{"--listen", "repo.example:80"}, false},
        {{"--listen", "0.0.0.0:80", "--open"}, true},
        {{"--listen", "0.0.0.0:80", "--tokens", "t"}, true},
        {{"--listen", "0.0.0.0:80", "--tokens", "t", "--public-read"}, true},
    };
    for (const auto& c : cases) {
        // Every row has to parse first; a refusal comes from this check, not from the parser.
        const auto checked = checkListeningAddress(ok(c.args));
        // In the rows with arguments --listen comes first, so args[1] is the address; the defaults
        // row has no args[1] to read.
        EXPECT_EQ(checked.ok(), c.starts) << (c.args.empty() ? "defaults" : c.args[1]);
        if (!checked) {
            // The message has to name both ways out, whichever address was refused.
            EXPECT_NE(checked.reason().find("--tokens FILE"), std::string::npos) << checked.reason();
            EXPECT_NE(checked.reason().find("--open"), std::string::npos) << checked.reason();
        }
    }
}

TEST(TokenCommandLine, ReadsAddListAndRevoke) {
    // The list starts with the word token itself. Options may follow the name, as here, or precede
    // it, as in the revoke below.
    const auto add = parseTokenCommand({"token", "add", "ci", "--scopes", "upload,read", "--tokens=/etc/t"});
    ASSERT_TRUE(add) << add.reason();
    EXPECT_EQ(add->action, TokenCommand::Action::Add);
    EXPECT_EQ(add->name, "ci");
    // Checks the absent scope too, so a parser that granted everything would fail.
    EXPECT_TRUE(add->scopes.has(Scope::Upload) && add->scopes.has(Scope::Read) && !add->scopes.has(Scope::Sync));
    EXPECT_EQ(add->file, "/etc/t");
    const auto revoke = parseTokenCommand({"token", "revoke", "--tokens", "t", "ci"});
    ASSERT_TRUE(revoke) << revoke.reason();
    EXPECT_EQ(revoke->action, TokenCommand::Action::Revoke);
    EXPECT_EQ(revoke->name, "ci");
    EXPECT_TRUE(parseTokenCommand({"token", "list", "--tokens", "t"}));
    // The word counts only as the first argument; here it is the value of --root, and the line
    // belongs to the server.
    EXPECT_FALSE(isTokenCommand({"--root", "token"}));

    // Several rows differ from a valid command in one respect, so that the message can be tied to
    // that fault: a name is missing, doubled or contains a blank, or an option is missing, empty,
    // unknown or not for that action.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"token"}, "token needs add, list or revoke"},
        {{"token", "show", "--tokens", "t"}, "not \"show\""},
        {{"token", "list"}, "token list needs --tokens FILE"},
        {{"token", "list", "ci", "--tokens", "t"}, "token list takes only --tokens FILE"},
        {{"token", "add", "ci", "--tokens", "t"}, "token add needs --scopes"},
        {{"token", "add", "--scopes", "read", "--tokens", "t"}, "token add needs one NAME"},
        {{"token", "add", "a", "b", "--scopes", "read", "--tokens", "t"}, "token add needs one NAME"},
        {{"token", "add", "c i", "--scopes", "read", "--tokens", "t"}, "a token name is"},
        {{"token", "add", "ci", "--scopes", "", "--tokens", "t"}, "--scopes: scopes are"},
        {{"token", "add", "ci", "--scopes", "read", "--tokens"}, "--tokens needs a value"},
        {{"token", "revoke", "ci", "--scopes", "read", "--tokens", "t"}, "token revoke takes no --scopes"},
        {{"token", "revoke", "ci", "--force", "--tokens", "t"}, "unknown option \"--force\""},
    };
    for (const auto& c : refused) {
        const auto parsed = parseTokenCommand(c.args);
        ASSERT_FALSE(parsed) << c.says;
        EXPECT_NE(parsed.reason().find(c.says), std::string::npos) << parsed.reason();
    }
}

}  // namespace
}  // namespace stowbench::test
