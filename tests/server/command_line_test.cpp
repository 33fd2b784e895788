#include "command_line.hpp"

#include <gtest/gtest.h>

#include <map>

namespace stowbench::test {
namespace {

Result<ServerOptions> parse(const std::vector<std::string>& args,
                            std::map<std::string, std::string> env = {{"HOME", "/home/u"}}) {
    return parseCommandLine(args, [env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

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
    EXPECT_EQ(options.maxUploadBytes, (8ULL << 30) + (1ULL << 20));
    EXPECT_EQ(options.engineWaitSeconds, 120u);
    EXPECT_EQ(options.root, "/home/u/.local/share/stowbench-server");
    EXPECT_EQ(ok({}, {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}).root, "/data/stowbench-server");
}

TEST(CommandLine, ReadsEveryOptionInBothForms) {
    const ServerOptions options =
        ok({"--root", "/srv/repo", "--listen=0.0.0.0:9000", "--allow-origin", "http://a:1", "--allow-origin=*",
            "--max-upload-bytes", "1024", "--allow-host", "Repo.Example", "--allow-host=[::2]", "--engine-wait=0"});
    EXPECT_EQ(options.engineWaitSeconds, 0u);
    EXPECT_EQ(options.allowedHosts, (std::vector<std::string>{"repo.example", "::2"}));
    EXPECT_EQ(options.root, "/srv/repo");
    EXPECT_EQ(options.host, "0.0.0.0");
    EXPECT_EQ(options.port, 9000);
    EXPECT_EQ(options.allowedOrigins, (std::vector<std::string>{"http://a:1", "*"}));
    EXPECT_EQ(options.maxUploadBytes, 1024u);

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
    };
    for (const Case& c : cases) {
        const auto result = parse(c.args);
        ASSERT_FALSE(result) << c.args.front();
        EXPECT_NE(result.reason().find(c.messagePart), std::string::npos) << c.args.front() << ": " << result.reason();
    }
    EXPECT_FALSE(parse({}, {})) << "no root and no HOME to derive it from";
}

}  // namespace
}  // namespace stowbench::test
