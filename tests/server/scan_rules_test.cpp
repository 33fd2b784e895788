// The rules both scans share: what a version folder's files are, and the
// reason a package is not taken, which names the file that failed.
#include "scan_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ScanRules, APackageIsAFileWithItsChecksumFileBeside) {
    const std::set<std::string> names = {"tool.deb",          "tool.deb.checksum",   "notes.txt",
                                         "lost.rpm.checksum", "a.checksum.checksum", "a.checksum"};
    EXPECT_EQ(classifyInVersionFolder("tool.deb", names), VersionFolderEntry::Package);
    EXPECT_EQ(classifyInVersionFolder("tool.deb.checksum", names), VersionFolderEntry::PackageChecksum);
    EXPECT_EQ(classifyInVersionFolder("notes.txt", names), VersionFolderEntry::Unpaired);
    EXPECT_EQ(classifyInVersionFolder("lost.rpm.checksum", names), VersionFolderEntry::Unpaired);
    EXPECT_EQ(classifyInVersionFolder("a.checksum", names), VersionFolderEntry::Package)
        << "a package may itself end in .checksum";
    EXPECT_EQ(unpairedReason("notes.txt"), "no notes.txt.checksum beside it");
}

TEST(ScanRules, AVerifiedDigestOrWhyNot) {
    using Read = Result<std::string>;
    struct Case {
        Read checksum;
        Read package;
        std::string expected;  // the digest, or the failure's reason
    };
    const Case cases[] = {
        {kDigest + "  tool.deb\n", kDigest, kDigest},
        {Failure{"EIO"}, kDigest, "checksum file unreadable: EIO"},
        {kDigest + "  tool.deb\n", Failure{"EIO"}, "unreadable: EIO"},
        {kDigest + "  other.deb\n", kDigest, "checksum file names another file"},
        {kDigest + "  tool.deb\n", std::string(64, '0'), "SHA-256 does not match its checksum file"},
    };
    for (const Case& c : cases) {
        bool packageRead = false;
        const Read digest = verifiedDigest(
            "tool.deb", [&] { return c.checksum; },
            [&] {
                packageRead = true;
                return c.package;
            });
        EXPECT_EQ(digest ? *digest : digest.reason(), c.expected);
        EXPECT_EQ(packageRead, c.checksum.ok() && c.expected != "checksum file names another file")
            << c.expected << ": the package is read only once its checksum file names it";
    }
    const Read malformed = verifiedDigest(
        "tool.deb", [] { return Read("not a checksum line\n"); }, [] { return Read(kDigest); });
    EXPECT_FALSE(malformed);
}

}  // namespace
}  // namespace stowbench::test
