/*
 * Pins down which strings may serve as a single file or folder name. A table pairs each value with
 * a fragment of the expected refusal, or with none when the name is good, and one loop runs them
 * all through checkSegment. Matching on a fragment shows that a name was refused for the right
 * cause while leaving the full wording free to change.
 */
#include "path_segment.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

using namespace std::string_literals;

struct SegmentCase {
    std::string value;
    const char* reasonPart;  // nullptr: safe
    const char* why;
};

TEST(PathSegment, AcceptsOneSafeNameAndRefusesEverythingThatCouldLeaveItsFolder) {
    // Some literals are split in two because a hex escape takes in all hex digits that follow:
    // "\x7fb" would be read as one escape, so the "b" stands in a string of its own. The s suffix
    // on the NUL case keeps the byte after the NUL.
    const SegmentCase cases[] = {
        {"pkg_1.0-1_amd64.deb", nullptr, "an ordinary package file name"},
        {"my app 2.0", nullptr, "blanks are fine inside a name"},
        {"Ünïcödé-пакет", nullptr, "non-ASCII letters in valid UTF-8"},
        {"...", nullptr, "three dots is a plain name, not a parent reference"},
        {".hidden", nullptr, "a leading dot is a plain name"},
        {std::string(255, 'a'), nullptr, "exactly the longest allowed name"},
        {"", "empty", "an empty name would collapse the path"},
        {".", "\".\"", "the folder itself"},
        {"..", "\"..\"", "the parent folder"},
        {"a/b", "'/'", "a separator makes two segments"},
        {"/etc", "'/'", "an absolute path"},
        {"a\\b", "'\\'", "a Windows separator"},
        {"a\0b"s, "NUL", "NUL ends names in system calls"},
        {"a\nb", "control", "line feed would break checksum lines"},
        {"a\tb", "control", "tab"},
        {"a\x7f"
         "b",
         "control", "DEL"},
        {"a\xc2\x85"
         "b",
         "control", "a C1 control (NEL) in valid UTF-8"},
        {std::string(256, 'a'), "longer than 255", "one byte over the limit"},
        {"\xff", "UTF-8", "a byte that never starts UTF-8"},
        {"a\xc3", "UTF-8", "a sequence cut short"},
        {"\xc0\xaf", "UTF-8", "an overlong '/' that naive decoders accept"},
        {"\xed\xa0\x80", "UTF-8", "an encoded surrogate"},
        {"\xf4\x90\x80\x80", "UTF-8", "a code point beyond U+10FFFF"},
    };
    for (const SegmentCase& c : cases) {
        const auto safe = checkSegment(c.value);
        if (c.reasonPart == nullptr) {
            EXPECT_TRUE(safe) << c.why << ": " << safe.reason();
        } else {
            // A case that is wrongly accepted ends the test here, before a refusal reason is asked
            // for that does not exist.
            ASSERT_FALSE(safe) << c.why;
            EXPECT_NE(safe.reason().find(c.reasonPart), std::string::npos)
                << c.why << ": got \"" << safe.reason() << "\"";
        }
    }
}

TEST(PathSegment, LengthCountsBytesNotCharacters) {
    // 128 two-byte letters are 256 bytes.
    std::string name;
    for (int i = 0; i < 128; ++i) name += "\xc3\xa9";
    EXPECT_FALSE(checkSegment(name));
    // 254 bytes is 127 whole letters. Cutting to 255 would be within the limit but split the last
    // letter, and the name would then fail as broken UTF-8.
    name.resize(254);
    EXPECT_TRUE(checkSegment(name));
}

}  // namespace
}  // namespace stowbench::test
