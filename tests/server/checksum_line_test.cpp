/*
 * Checks that parseChecksumFile accepts exactly one line of digest, separator and file name, and
 * returns the digest and the name, or a result with a reason. One table holds the accepted
 * variants, the other the refused ones.
 */
#include "checksum_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ChecksumLine, ReadsTheLinesSha256sumWrites) {
    struct Case {
        std::string text;
        std::string name;
        const char* why;
    };
    // Rows vary one thing at a time around the same digest and name.
    const Case cases[] = {
        {kDigest + "  abc.txt\n", "abc.txt", "text mode, as the client writes it"},
        {kDigest + " *abc.txt\n", "abc.txt", "binary mode marker"},
        {kDigest + "  abc.txt", "abc.txt", "no final line feed"},
        {kDigest + "  name with  blanks\n", "name with  blanks", "blanks belong to the name"},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  abc.txt\n", "abc.txt",
         "upper-case digits, which sha256sum -c accepts"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseChecksumFile(c.text);
        // Must be an ASSERT: the lines below dereference the result, which holds no value after a
        // refusal.
        ASSERT_TRUE(parsed) << c.why << ": " << parsed.reason();
        // The comparison is with the lower-case constant, so the upper-case row also proves that
        // digits are folded to lower case.
        EXPECT_EQ(parsed->digestHex, kDigest) << c.why;
        EXPECT_EQ(parsed->name, c.name) << c.why;
    }
}

TEST(ChecksumLine, RefusesAnythingButOneLine) {
    struct Case {
        std::string text;
        const char* why;
    };
    // The "g" row replaces the first digit and keeps the length at 64, so only the character is
    // wrong. The last row is 64 + 2 + 1 = 67 bytes over kMaxChecksumFileBytes, as its name alone
    // fills the limit.
    const Case cases[] = {
        {"", "empty file"},
        {"\n", "an empty line"},
        {kDigest + "  a\n" + kDigest + "  b\n", "two lines"},
        {kDigest + "  a\n\n", "a blank line after the line"},
        {kDigest + "  abc.txt\r\n", "CRLF would put a carriage return in the name"},
        {kDigest.substr(0, 63) + "  abc.txt\n", "63 digits"},
        {kDigest + "0  abc.txt\n", "65 digits"},
        {"g" + kDigest.substr(1) + "  abc.txt\n", "a non-hex digit"},
        {kDigest + " abc.txt\n", "one blank only"},
        {kDigest + "\tabc.txt\n", "a tab for a separator"},
        {kDigest + "  \n", "no name"},
        {"\\" + kDigest + "  a\\nb\n", "an escaped line"},
        {kDigest + "  " + std::string(kMaxChecksumFileBytes, 'a') + "\n", "far too long for one name"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parseChecksumFile(c.text)) << c.why;
    }
}

}  // namespace
}  // namespace stowbench::test
