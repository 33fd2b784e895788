/*
 * Table-driven checks of two pure functions behind a download: chooseRange, which turns an
 * optional range field and a file size into whole, part or unsatisfiable, and
 * attachmentDisposition, which turns a file name into a header value. Neither needs a server.
 */
#include "byte_range.hpp"

#include "content_disposition.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

using Kind = RangeChoice::Kind;

TEST(ByteRange, OneRangeIsServedAndEverythingElseIsTheWholeFile) {
    struct Case {
        std::optional<std::string_view> field;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    // Positions count from zero and the last one is inclusive, so a file of 10 bytes ends at 9 and
    // a suffix of 3 gives 10 - 3 = 7 to 9. A field that cannot be read as one range falls back to
    // Whole; a readable one that selects no byte is Unsatisfiable.
    const Case cases[] = {
        {std::nullopt, 10, Kind::Whole},
        {"bytes=0-0", 10, Kind::Part, 0, 0},
        {"BYTES=2-4 ", 10, Kind::Part, 2, 4},
        {"bytes = 2-4", 10, Kind::Whole},  // no blanks around "="
        {"bytes=9-", 10, Kind::Part, 9, 9},
        {"bytes=-3", 10, Kind::Part, 7, 9},
        {"bytes=-30", 10, Kind::Part, 0, 9},                        // more than there is: all of it
        {"bytes=5-99999999999999999999999", 10, Kind::Part, 5, 9},  // a last byte past 64 bits
        {"bytes=10-", 10, Kind::Unsatisfiable},                     // past the end
        {"bytes=99999999999999999999999-", 10, Kind::Unsatisfiable},
        {"bytes=-0", 10, Kind::Unsatisfiable},
        {"bytes=0-", 0, Kind::Unsatisfiable},  // an empty file has no bytes
        {"bytes=-5", 0, Kind::Unsatisfiable},
        {"bytes=4-2", 10, Kind::Whole},      // malformed: ignored
        {"bytes=1-2,4-5", 10, Kind::Whole},  // several: the whole
        {"bytes=+1-2", 10, Kind::Whole},
        {"bytes=1", 10, Kind::Whole},
        {"bytes=-", 10, Kind::Whole},
        {"bytes=0x1-2", 10, Kind::Whole},
        {"items=0-1", 10, Kind::Whole},
        {"", 10, Kind::Whole},
    };
    for (const Case& c : cases) {
        const RangeChoice choice = chooseRange(c.field, c.size);
        const std::string what(c.field.value_or("(none)"));
        EXPECT_EQ(choice.kind, c.kind) << what;
        // Only a part has bounds to compare; the other rows leave first and last at 0 without
        // claiming anything about them.
        if (c.kind == Kind::Part) {
            EXPECT_EQ(choice.first, c.first) << what;
            EXPECT_EQ(choice.last, c.last) << what;
        }
    }
}

TEST(ContentDisposition, PlainNamesAsTheyAreOthersWithAnAsciiStandIn) {
    EXPECT_EQ(attachmentDisposition("hello_1.4.0_amd64.deb"), "attachment; filename=\"hello_1.4.0_amd64.deb\"");
    EXPECT_EQ(attachmentDisposition("a \"b\" 50%.deb"),
              "attachment; filename=\"a _b_ 50_.deb\"; filename*=UTF-8''a%20%22b%22%2050%25.deb");
    // The first letter is two bytes in UTF-8, C3 BC, and each byte becomes its own underscore,
    // hence two of them.
    EXPECT_EQ(attachmentDisposition("über.msi"), "attachment; filename=\"__ber.msi\"; filename*=UTF-8''%C3%BCber.msi");
}

}  // namespace
}  // namespace stowbench::test
