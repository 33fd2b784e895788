// The rules a request's address obeys before anything is sent: how it is
// taken apart, which hosts never leave the machine, when a token may go,
// and how a query is written.

#include "form_query.hpp"
#include "server_url.hpp"
#include "token_transport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

// Scheme and host come back in lower case, the brackets of an IPv6 host are dropped, and a port
// that is not written stays empty instead of becoming the scheme's default.
TEST(ServerUrl, TakesSchemeHostAndPortApart) {
    struct Case {
        std::string url, scheme, host, port;
    };
    for (const Case& c : {Case{"http://127.0.0.1:8080", "http", "127.0.0.1", "8080"},
                          Case{"HTTPS://Repo.Example/base/path?x=1", "https", "repo.example", ""},
                          Case{"http://[::1]:9/", "http", "::1", "9"}, Case{"https://h#frag", "https", "h", ""}}) {
        const Result<ServerUrl> parsed = parseServerUrl(c.url);
        ASSERT_TRUE(parsed) << c.url << ": " << parsed.reason();
        EXPECT_EQ(parsed->scheme, c.scheme) << c.url;
        EXPECT_EQ(parsed->host, c.host) << c.url;
        EXPECT_EQ(parsed->port, c.port) << c.url;
    }
    // In turn: no scheme, a scheme other than http or https, no host (twice), a port above 65535,
    // a port with a letter, an open bracket, a user name, and text after the bracket.
    for (const char* bad : {"127.0.0.1:8080", "ftp://h", "http://", "http://:80", "http://h:99999", "http://h:8a",
                            "http://[::1", "http://user:pw@h", "http://[::1]x"}) {
        EXPECT_FALSE(parseServerUrl(bad)) << bad;
    }
}

// The whole 127.x.x.x range counts, and so do names ending in .localhost. A name that merely
// begins with a loopback address, or ends in "localhost" without the dot, does not.
TEST(ServerUrl, LoopbackHostsAreTheOnesThatNeverLeaveTheMachine) {
    for (const char* host : {"localhost", "LOCALHOST", "a.localhost", "127.0.0.1", "127.255.3.4", "::1"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host : {"127.0.0.1.example", "localhost.example", "128.0.0.1", "127.0.0", "127.0.0.256",
                             "10.0.0.1", "::2", "example.org", "notlocalhost"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

TEST(TokenTransport, ATokenGoesOnlyEncryptedOrToThisMachine) {
    for (const char* url : {"https://repo.example", "https://10.0.0.5:8443/x", "http://127.0.0.1:8080",
                            "http://localhost/", "http://[::1]:80"}) {
        EXPECT_TRUE(checkTokenTransport(url)) << url;
    }
    // The last one is a DNS name that only starts like a loopback address, so it may lead to
    // another machine.
    for (const char* url : {"http://repo.example", "http://10.0.0.5:8080", "http://127.0.0.1.nip.io"}) {
        const Result<void> refused = checkTokenTransport(url);
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.reason(), "The token would travel unencrypted; use https:// for this server.");
    }
    // Without a scheme there is no telling whether the token would be encrypted, so the address is
    // refused.
    EXPECT_FALSE(checkTokenTransport("repo.example"));
}

// The blanks have to go before the slashes: in the first case a space and a newline stand behind
// the "//".
TEST(ServerAddress, IsTrimmedOfBlanksAndTrailingSlashes) {
    EXPECT_EQ(normalizedServerAddress("  http://h:1/base// \n"), "http://h:1/base");
    EXPECT_EQ(normalizedServerAddress(" \t"), "");
}

// A space becomes "+", the two UTF-8 bytes of one letter become %C3%A4, and "~" is escaped while
// "*-._" stay. An empty value keeps its "os=".
TEST(FormQuery, IsWrittenAsAFormWritesIt) {
    EXPECT_EQ(encodeFormQuery({{"os", ""}, {"package", "a b&c"}, {"v", "1.0~rc+1/\xC3\xA4*-._"}}),
              "os=&package=a+b%26c&v=1.0%7Erc%2B1%2F%C3%A4*-._");
    EXPECT_EQ(encodeFormQuery({}), "");
}

}  // namespace
}  // namespace stowbench::test
