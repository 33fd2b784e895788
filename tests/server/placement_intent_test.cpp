/*
 * Checks the text form of a placement intent, which names a package by its record and its two
 * files by device and inode. The first test formats and parses intents and expects equal values;
 * the second damages one good text in a single spot per case and expects a refusal that names the
 * cause. The parser is thus held to what the formatter produces, including the rules for names
 * that become folders.
 */
#include "placement_intent.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

// The "=" inside the file names shows that a line is split at its first "=" only. The hash, size
// and upload time stay empty, and the round trip, which compares whole records, expects them back
// that way.
PlacementIntent linuxIntent() {
    PlacementIntent intent;
    intent.record = {.os = "linux",
                     .distro = "debian",
                     .release = "12",
                     .package = "tool",
                     .version = "1.0",
                     .filename = "tool=1.deb",
                     .checksumFilename = "tool=1.deb.checksum",
                     .sha256 = {},
                     .size = 0,
                     .addedAt = {}};
    intent.packageFile = {.device = 2049, .inode = 1234567};
    intent.checksumFile = {.device = 2049, .inode = 7654321};
    return intent;
}

TEST(PlacementIntent, ReadsBackWhatItWrote) {
    PlacementIntent windows = linuxIntent();
    windows.record.os = "windows";
    // Distro and release have to be cleared for windows, since the parser refuses an intent that
    // has them.
    windows.record.distro.clear();
    windows.record.release.clear();
    for (const PlacementIntent& intent : {linuxIntent(), windows}) {
        const Result<PlacementIntent> read = parsePlacementIntent(formatPlacementIntent(intent));
        ASSERT_TRUE(read) << read.reason();
        EXPECT_EQ(read->record, intent.record);
        EXPECT_EQ(read->packageFile, intent.packageFile);
        EXPECT_EQ(read->checksumFile, intent.checksumFile);
    }
}

TEST(PlacementIntent, RefusesWhatItWouldNotWrite) {
    const std::string good = formatPlacementIntent(linuxIntent());
    // Changes the first match only. The searched text must occur in the good one: otherwise find
    // gives npos and replace throws std::out_of_range, so a change of format shows up here too.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        const char* reasonPart;
    };
    // The good text ends in a line feed, so dropping its last byte leaves the last line open and
    // reads as cut off. Switching os to windows leaves "distro=debian" in place, which is what
    // gets refused.
    const Case cases[] = {
        {"", "empty"},
        {good.substr(0, good.size() - 1), "cut off"},
        {replaced("stowbench placement 1", "stowbench placement 2"), "not a placement record"},
        {replaced("version=1.0\n", ""), "\"version\" is missing"},
        {replaced("version=1.0\n", "version=1.0\nversion=2.0\n"), "given twice"},
        {good + "colour=blue\n", "unknown key \"colour\""},
        {replaced("release=12\n", "release 12\n"), "without '='"},
        {replaced("package_file=2049:1234567", "package_file=2049"), "DEVICE:INODE"},
        {replaced("checksum_file=2049:7654321", "checksum_file=2049:x1"), "DEVICE:INODE"},
        // Names that would lead out of the version folder.
        {replaced("version=1.0", "version=.."), "version"},
        {replaced("package=tool", "package=a/b"), "package"},
        {replaced("filename=tool=1.deb", "filename="), "filename"},
        {replaced("os=linux", "os=../linux"), "unknown os"},
        {replaced("os=linux", "os=windows"), "distro must be empty"},
    };
    for (const Case& c : cases) {
        const Result<PlacementIntent> read = parsePlacementIntent(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.reason().find(c.reasonPart), std::string::npos) << c.text << " -> " << read.reason();
    }
}

}  // namespace
}  // namespace stowbench::test
