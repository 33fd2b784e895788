/*
 * Holds two ways of producing JSON against each other: the append functions that write straight
 * into a string, and the Json value turned to text by toJsonText. Both tests build an input, run
 * it through both routes and compare the bytes, so a change to escaping, field order or number
 * format on one side alone fails here.
 */
#include "json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stowbench::test {
namespace {

std::string written(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

// The list answers are written by hand; clients must get what the JSON
// library writes for every other answer, byte for byte, whatever a name holds.
TEST(JsonText, StringsAreWrittenAsTheJsonLibraryWritesThem) {
    // The NUL is appended as a char because a std::string built from a plain literal stops at the
    // first NUL, which would drop the " end" behind it.
    const std::vector<std::string> texts = {
        "",
        "hello_1.4.0_amd64.deb",
        "quote \" backslash \\ slash /",
        std::string("controls \b\f\n\r\t \x01\x1f\x7f and NUL ") + '\0' + " end",
        "tööl ✓ 😀",
        "\x80 lone continuation",
        "\xC0\xAF overlong slash, \xC1\xBF",
        "\xE0\x80\xAF overlong three, \xED\xA0\x80 surrogate",
        "\xF4\x90\x80\x80 past U+10FFFF, \xF5\x80 and \xFF",
        "\xE2\x82 broken then ASCII",
        "\xE2\x82\xE2\x82\xAC broken then a whole euro",
        "\xF0\x9F\x98 cut short",
        "ends cut short \xF0\x9F",
        "ends on a lead \xC3",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(written(text), toJsonText(Json(text))) << "for the bytes of: " << text;
    }
}

TEST(JsonText, RecordsAreWrittenAsRecordToJsonWritesThem) {
    PackageRecord linuxRecord;
    linuxRecord.os = "linux";
    linuxRecord.distro = "debian";
    linuxRecord.release = "12";
    linuxRecord.package = "tööl";
    linuxRecord.version = "1.0~rc1";
    linuxRecord.filename = "tool \"1.0\".deb";
    linuxRecord.checksumFilename = linuxRecord.filename + ".checksum";
    linuxRecord.sha256 = std::string(64, 'a');
    // The largest unsigned 64-bit value, so a size passed through a signed integer or a double
    // would come out changed.
    linuxRecord.size = 18446744073709551615ULL;
    linuxRecord.addedAt = "2026-12-16T01:02:03Z";
    PackageRecord windows;  // no distro, no release, no upload time
    windows.os = "windows";
    windows.package = "tool";
    windows.version = "2";
    windows.filename = "tool.msi";
    windows.checksumFilename = "tool.msi.checksum";
    windows.sha256 = std::string(64, 'b');
    for (const PackageRecord& record : {linuxRecord, windows}) {
        std::string out;
        appendRecordJson(out, record);
        EXPECT_EQ(out, toJsonText(recordToJson(record)));
        // Parsing the text back shows the path with its quotes and "~" intact; for windows it has
        // no distro or release folder.
        EXPECT_EQ(Json::parse(out)["stored_path"],
                  record.os == "linux" ? "linux/debian/12/tööl/1.0~rc1/tool \"1.0\".deb" : "windows/tool/2/tool.msi");
    }
}

}  // namespace
}  // namespace stowbench::test
