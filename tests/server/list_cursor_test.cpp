/*
 * Checks that a list cursor survives the trip from record to text and back, and that damaged or
 * invented text is turned down. The encoder turns a sort order and the last record into a short
 * token, and the decoder gives both back or a failure with a reason. Clients hold the token
 * between requests, so the decoder has to check the names inside it again.
 */
#include "list_cursor.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

PackageRecord linuxRecord() {
    PackageRecord r;
    r.os = "linux";
    r.distro = "debian";
    r.release = "12";
    r.package = "tööl";
    r.version = "1.0~rc1";
    r.filename = "tool 1.0.deb";
    r.addedAt = "2026-12-16T01:02:03Z";
    return r;
}

TEST(ListCursor, WhatItWritesReadsBackAndNothingElseIsTaken) {
    PackageRecord windows;
    windows.os = "windows";
    windows.package = "tool";
    windows.version = "2";
    windows.filename = "tool.msi";
    for (const ListCursor& cursor :
         {ListCursor{RecordSort::Added, linuxRecord()}, ListCursor{RecordSort::Version, windows}}) {
        const std::string text = encodeListCursor(cursor);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << "safe in a query without escapes: " << text;
        const auto decoded = decodeListCursor(text);
        ASSERT_TRUE(decoded) << decoded.reason();
        EXPECT_EQ(decoded->sort, cursor.sort);
        EXPECT_EQ(decoded->last.filename, cursor.last.filename);
        // The upload time is expected back only under the Added sort; under the other sort it
        // reads back empty.
        EXPECT_EQ(decoded->last.addedAt, cursor.sort == RecordSort::Added ? cursor.last.addedAt : "");
        // Encoding the decoded cursor again also covers the fields not compared one by one above.
        EXPECT_EQ(encodeListCursor(*decoded), text);
    }
    const std::string good = encodeListCursor({RecordSort::Version, linuxRecord()});
    PackageRecord escaping = linuxRecord();
    escaping.filename = "../x";
    PackageRecord noDistro = linuxRecord();
    noDistro.distro.clear();
    // The last two are well-formed tokens around bad records: the encoder writes them, so the
    // refusal has to come from the decoder.
    const std::string bad[] = {
        "",
        "!!!!",
        good + "A",                                         // bits left over
        good.substr(0, good.size() - 1),                    // cut short
        std::string(5000, 'A'),                             // too long
        encodeListCursor({RecordSort::Version, escaping}),  // a name that is no name
        encodeListCursor({RecordSort::Version, noDistro}),  // linux without a distro
    };
    for (const std::string& text : bad) EXPECT_FALSE(decodeListCursor(text)) << text;
}

}  // namespace
}  // namespace stowbench::test
