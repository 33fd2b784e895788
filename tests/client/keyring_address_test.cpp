/*
 * Checks the rules for the two texts a user types: a server address and a token. Addresses go
 * through parseServerAddress and then canonicalServerAddress, which must bring different spellings
 * of one server to the same string. Tokens go through checkTokenText, whose refusal must not
 * repeat the token.
 */
#include "server_address.hpp"
#include "token_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

// The refusal test reuses this pair with another meaning: there the second text is a fragment of
// the expected reason.
struct Spelling {
    std::string typed;
    std::string normalized;
};

TEST(ServerAddressTest, SpellingsOfOneServerShareOneKey) {
    // Scheme and host become lower case, a port that is the scheme's default (80 or 443) is
    // dropped, and so are trailing slashes. Port 8443 stays, and "/Path" keeps its capital because
    // paths are case-sensitive.
    const Spelling cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTP://LocalHost:8080/", "http://localhost:8080"},
        {"https://Repo.Example.com:443", "https://repo.example.com"},
        {"https://repo.example.com:8443//", "https://repo.example.com:8443"},
        {"http://repo.example.com:80/stow/", "http://repo.example.com/stow"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"https://[FE80::1]", "https://[fe80::1]"},
        {"https://repo.example.com:443/Path", "https://repo.example.com/Path"},
    };
    for (const auto& [typed, normalized] : cases) {
        const auto parsed = parseServerAddress(typed);
        ASSERT_TRUE(parsed.ok()) << typed << ": " << parsed.reason();
        EXPECT_EQ(canonicalServerAddress(*parsed), normalized) << typed;
    }
}

TEST(ServerAddressTest, RefusesWhatIsNoServerAddress) {
    // Ports 0 and 65536 lie just outside the valid range of 1 to 65535, and a colon with no digits
    // after it is refused rather than read as the default port.
    const Spelling cases[] = {
        {"", "http:// or https://"},
        {"ftp://repo", "http:// or https://"},
        {"repo.example.com", "http:// or https://"},
        {"http://", "no host"},
        {"http://:8080", "no host"},
        {"http://user:pw@repo", "no user name or password"},
        {"http://repo?token=x", "no query or fragment"},
        {"http://repo/#x", "no query or fragment"},
        {"http://repo:0", "port"},
        {"http://repo:65536", "port"},
        {"http://repo:80a", "port"},
        {"http://repo:", "port"},
        {"http://re po", "host name"},
        {"http://[::1", "IPv6"},
        {"http://[zz::1]", "IPv6"},
        {"http://repo/a b", "path"},
        {std::string("http://repo/a\r\nX: y"), "path"},
    };
    for (const auto& [typed, reason] : cases) {
        const auto parsed = parseServerAddress(typed);
        ASSERT_FALSE(parsed.ok()) << typed;
        EXPECT_NE(parsed.reason().find(reason), std::string::npos) << typed << ": " << parsed.reason();
    }
}

TEST(TokenTextTest, TokenTextIsOneLineOfVisibleCharacters) {
    EXPECT_TRUE(checkTokenText("stw_0123456789abcdefABCDEF-_.~+/=").ok());
    // The explicit length 3 keeps the zero byte, where a plain literal would end at "a". The last
    // entry holds only acceptable characters, so its length of 4097 is what gets it refused.
    const std::string cases[] = {"",
                                 " ",
                                 "stw_abc def",
                                 "stw_abc\r\nX-Evil: 1",
                                 "stw_\tx",
                                 std::string("a\0b", 3),
                                 "stw_\xc3\xa9",
                                 std::string(4097, 'a')};
    for (const std::string& bad : cases) {
        const auto checked = checkTokenText(bad);
        ASSERT_FALSE(checked.ok()) << bad.size();
        // Leaves out the empty string, which is found in any text, and the single space, which an
        // ordinary sentence contains anyway.
        if (bad.size() > 2) {
            EXPECT_EQ(checked.reason().find(bad), std::string::npos) << "the reason quotes the token";
        }
    }
}

}  // namespace
}  // namespace stowbench::test
