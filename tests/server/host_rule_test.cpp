/*
 * Checks which Host headers a server answers to, given its listen address, its port and any extra
 * allowed names. hostRuleFor turns these three into a rule, and checkHostHeader weighs one header
 * against it, giving a result that is either ok or carries a reason. A table of cases runs through
 * four rules: a loopback listener and a non-loopback one, each with and without names. The helpers
 * that recognise a loopback address and normalise an allowed name are then tested on their own.
 */
#include "host_rule.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

TEST(HostRule, LoopbackListenersAnswerOnlyToLoopbackNamesWithTheirPort) {
    const HostRule loopback = hostRuleFor("127.0.0.1", 8080, {});
    const HostRule named = hostRuleFor("127.0.0.1", 8080, {"repo.example", "fd00::1"});
    const HostRule open = hostRuleFor("0.0.0.0", 8080, {});
    const HostRule openNamed = hostRuleFor("192.0.2.7", 80, {"repo.example"});
    struct Case {
        // Held by reference, so the rules above have to outlive the table.
        const HostRule& rule;
        std::optional<std::string_view> host;
        bool answered;
        const char* why;
    };
    const Case cases[] = {
        {loopback, "127.0.0.1:8080", true, "the address the client uses by default"},
        {loopback, "localhost:8080", true, "the loopback name"},
        {loopback, "LOCALHOST:8080", true, "names ignore letter case"},
        {loopback, "127.9.9.9:8080", true, "all of 127.0.0.0/8 is loopback"},
        {loopback, "[::1]:8080", true, "IPv6 loopback"},
        {loopback, std::nullopt, true, "no Host at all: no browser sends that"},
        {loopback, "evil.example:8080", false, "a rebound name"},
        {loopback, "127.0.0.1.evil.example:8080", false, "a name that starts like an address"},
        {loopback, "localhost.:8080", false, "a trailing dot is another name"},
        {loopback, "127.0.0.1:8081", false, "another port"},
        {loopback, "127.0.0.1", false, "no port means 80"},
        {loopback, "127.0.0.1:", false, "an empty port"},
        {loopback, "127.0.0.256:8080", false, "no IPv4 address"},
        {loopback, "[::1:8080", false, "an unclosed bracket"},
        {named, "repo.example:8080", true, "a name given with --allow-host"},
        {named, "[fd00::1]:8080", true, "an address given with --allow-host"},
        {named, "other.example:8080", false, "a name not given"},
        {open, "anything.example:1", true, "a server elsewhere without names checks nothing"},
        {openNamed, "repo.example", true, "port 80 may be left out"},
        {openNamed, "192.0.2.7", false, "with names given, only they count"},
    };
    for (const Case& c : cases) {
        const auto checked = checkHostHeader(c.host, c.rule);
        EXPECT_EQ(checked.ok(), c.answered) << c.why;
        if (!checked) {
            EXPECT_NE(checked.reason().find("Host"), std::string::npos) << checked.reason();
        }
    }
}

TEST(HostRule, LoopbackListenAddressesAndAllowedNames) {
    for (const char* host : {"127.0.0.1", "127.0.0.2", "localhost", "::1", "[::1]"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"0.0.0.0", "::", "192.168.1.2", "example.org"}) EXPECT_FALSE(isLoopbackHost(host)) << host;
    // The result is in lower case and without brackets, the same form as the names handed to
    // hostRuleFor above.
    EXPECT_EQ(*parseAllowedHost("Repo.Example"), "repo.example");
    EXPECT_EQ(*parseAllowedHost("[FD00::1]"), "fd00::1");
    for (const char* bad : {"", "repo.example:8080", "http://repo.example", "a b", "-x", "[zz]"}) {
        EXPECT_FALSE(parseAllowedHost(bad)) << bad;
    }
}

}  // namespace
}  // namespace stowbench::test
