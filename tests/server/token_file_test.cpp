// The token file and the Authorization header: what each accepts, and that
// a refusal names the line but never repeats what may be a secret.
#include "token_file.hpp"

#include "bearer_header.hpp"
#include "token_secret.hpp"

#include <gtest/gtest.h>

#include <set>

namespace stowbench::test {
namespace {

// Has the form of a digest, 64 hex digits, in the lower case that parseTokenFile() gives back.
const std::string kDigest = std::string(64, 'a');

TEST(TokenFile, ReadsNamesScopesAndDigestsSkippingCommentsAndBlankLines) {
    // Puts the tolerated forms into one text: a comment, an empty line, leading blanks, a tab and
    // runs of spaces between fields, upper-case digits and a CRLF ending. Two entries must come
    // out.
    const std::string text = "# tokens\n\n  ci\tupload,read   " + std::string(64, 'A') + "\r\nops sync,delete " +
                             std::string(64, 'b');  // no final line feed
    const auto entries = parseTokenFile(text);
    ASSERT_TRUE(entries) << entries.reason();
    ASSERT_EQ(entries->size(), 2U);
    EXPECT_EQ((*entries)[0].name, "ci");
    EXPECT_TRUE((*entries)[0].scopes.has(Scope::Upload));
    EXPECT_TRUE((*entries)[0].scopes.has(Scope::Read));
    EXPECT_FALSE((*entries)[0].scopes.has(Scope::Sync));
    EXPECT_EQ((*entries)[0].digest, kDigest) << "upper-case digits are read as lower case";
    EXPECT_EQ(scopeListText((*entries)[1].scopes), "sync,delete");
    // The file says "upload,read" but the line is written as "read,upload": scopes are printed in
    // a fixed order, not in the order they were read.
    EXPECT_EQ(tokenLine((*entries)[0]), "ci read,upload " + kDigest + "\n");
}

TEST(TokenFile, RefusesWhatIsWrongNamingTheLine) {
    // Shaped like a real secret, with 43 characters after the prefix, so that it is recognised
    // when pasted where the digest belongs.
    const std::string secret = "stwb_" + std::string(43, 'Q');
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"ci read\n", "line 1: expected NAME SCOPES SHA256, found 2 fields"},
        {"# c\nci read " + kDigest + " extra\n", "line 2: expected NAME SCOPES SHA256, found 4 fields"},
        {"c/i read " + kDigest, "line 1: a token name is"},
        {std::string(65, 'n') + " read " + kDigest, "line 1: a token name is"},
        {"ci read,write " + kDigest, "line 1: scopes are a comma-separated list"},
        {"ci read, " + kDigest, "line 1: scopes are a comma-separated list"},
        {"ci read,read " + kDigest, "line 1: the scope read is given twice"},
        {"ci read " + kDigest.substr(1), "line 1: the third field must be the SHA-256"},
        {"ci read " + std::string(63, 'a') + "g", "line 1: the third field must be the SHA-256"},
        {"ci read " + secret, "line 1: the third field looks like a secret"},
        {"ci read " + kDigest + "\nci sync " + std::string(64, 'b'), "line 2: the name ci is used twice"},
        {"ci read " + kDigest + "\nops sync " + kDigest, "line 2: the same secret as an earlier line"},
        {"ci read " + kDigest + "\x01", "line 1: a control character"},
    };
    for (const auto& c : cases) {
        const auto entries = parseTokenFile(c.text);
        ASSERT_FALSE(entries) << c.text;
        // rfind() with position 0 can match only at the start, so the reason must begin with the
        // line number and not merely contain it.
        EXPECT_EQ(entries.reason().rfind(c.says, 0), 0U) << entries.reason();
        // Looks for the first 16 digits only, so a shortened digest in the message fails as well.
        EXPECT_EQ(entries.reason().find(kDigest.substr(0, 16)), std::string::npos) << entries.reason();
        EXPECT_EQ(entries.reason().find(secret), std::string::npos) << entries.reason();
    }
}

// Removal takes the line together with its ending, here a CRLF, and leaves the comment, the other
// entry and the blank line byte for byte.
TEST(TokenFile, RevokingDropsOnlyThatLineAndKeepsTheRest) {
    const std::string text = "# keep me\nci read " + kDigest + "\r\nops sync " + std::string(64, 'b') + "\n\n";
    const auto rest = withoutToken(text, "ci");
    ASSERT_TRUE(rest) << rest.reason();
    EXPECT_EQ(*rest, "# keep me\nops sync " + std::string(64, 'b') + "\n\n");
    EXPECT_EQ(withoutToken(text, "c").reason(), "no token is named c") << "a prefix of a name is no name";
    // The old text lacks its final line feed, so one is put in first; otherwise both entries would
    // run together on one line. An empty text gets none, or the file would start with a blank
    // line.
    EXPECT_EQ(withTokenLine("a b c", "d e f\n"), "a b c\nd e f\n");
    EXPECT_EQ(withTokenLine("", "d e f\n"), "d e f\n");
}

TEST(TokenSecret, IsLongRandomAndRecognisable) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string secret = newTokenSecret();
        EXPECT_EQ(secret.rfind(kSecretPrefix, 0), 0U) << secret;
        // 256 bits at 6 bits a character are 42.67, so 43 characters without padding.
        EXPECT_EQ(secret.size(), kSecretPrefix.size() + 43) << "256 bits in base64url";
        EXPECT_TRUE(parseBearerHeader("Bearer " + secret)) << "a secret is a valid bearer token";
        seen.insert(secret);
    }
    // A set drops duplicates, so 100 entries mean that no secret came twice.
    EXPECT_EQ(seen.size(), 100U);
    // The well-known SHA-256 test value for "abc" pins both the algorithm and the lower-case hex
    // form.
    EXPECT_EQ(secretDigest("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
    EXPECT_TRUE(sameDigest(secretDigest("abc"), secretDigest("abc")));
    EXPECT_FALSE(sameDigest(secretDigest("abc"), secretDigest("abd")));
    // Different lengths compare as unequal, even where one is a prefix of the other.
    EXPECT_FALSE(sameDigest("ab", "abc"));
}

TEST(BearerHeader, TakesTheTokenOfABearerHeaderOnly) {
    // An empty `token` stands for a refusal. The scheme matches in any letter case and blanks
    // around the token are dropped, but a blank inside it is refused. "=" may only end a token
    // that has something before it: "g==" passes, "a=b" and "==" do not.
    const struct {
        std::string value;
        std::optional<std::string> token;
    } cases[] = {
        {"Bearer stwb_abc", "stwb_abc"},
        {"bearer stwb_abc", "stwb_abc"},
        {"BEARER \t stwb_abc  ", "stwb_abc"},
        {"  Bearer a-b.c_d~e+f/g==", "a-b.c_d~e+f/g=="},
        {"Bearer", std::nullopt},
        {"Bearer ", std::nullopt},
        {"Bearerstwb_abc", std::nullopt},
        {"Basic dXNlcjpwYXNz", std::nullopt},
        {"Bearer stwb abc", std::nullopt},
        {"Bearer a=b", std::nullopt},
        {"Bearer ==", std::nullopt},
        {"Bearer caf\xc3\xa9", std::nullopt},
        {"Bearer " + std::string(1025, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto token = parseBearerHeader(c.value);
        if (c.token) {
            ASSERT_TRUE(token) << c.value << ": " << token.reason();
            EXPECT_EQ(*token, *c.token);
        } else {
            ASSERT_FALSE(token) << c.value;
            // "abc" occurs in several refused values and the base64 text in the Basic one, so a
            // reason that quotes its input is caught.
            EXPECT_EQ(token.reason().find("abc"), std::string::npos) << "the value is not repeated: " << token.reason();
            EXPECT_EQ(token.reason().find("dXNlcjpwYXNz"), std::string::npos) << token.reason();
        }
    }
}

}  // namespace
}  // namespace stowbench::test
