#include "s3_scan.hpp"

#include <gtest/gtest.h>

#include <map>

namespace stowbench::test {
namespace {

std::map<std::string, std::string> skippedByPath(const ObjectScanPlan& plan) {
    std::map<std::string, std::string> skipped;
    for (const SkippedEntry& entry : plan.skipped) skipped[entry.path] = entry.reason;
    return skipped;
}

TEST(S3Scan, ListingIsSortedByTheFolderLayoutRules) {
    const std::vector<S3ObjectEntry> objects = {
        {"repo/linux/debian/12/tool/1.0/tool.deb", 10},
        {"repo/linux/debian/12/tool/1.0/tool.deb.checksum", 77},
        {"repo/windows/app/2.0/app.msi", 20},
        {"repo/windows/app/2.0/app.msi.checksum", 75},
        {"repo/windows/app/2.0/lonely.msi", 1},
        {"repo/windows/app/stray.msi", 1},
        {"repo/windows/app/2.0/sub/deep.msi", 1},
        {"repo/linux/debian/../tool/1.0/x.deb", 1},
        {"repo/linux/debian/12/tool/1.0/", 0},  // a "folder" object some tools make
        {"repo/README.txt", 3},                 // outside the two trees
        {"repository/windows/a/1/a.msi", 1},    // another prefix that merely starts alike
        {"repo/windows/app/2.0/a\nb.msi", 1},
    };
    const ObjectScanPlan plan = planObjectScan("repo", objects, 0);
    ASSERT_EQ(plan.candidates.size(), 2u);
    const ObjectCandidate& deb = plan.candidates[0];
    EXPECT_EQ(deb.record.os, "linux");
    EXPECT_EQ(deb.record.distro, "debian");
    EXPECT_EQ(deb.record.release, "12");
    EXPECT_EQ(deb.record.package, "tool");
    EXPECT_EQ(deb.record.version, "1.0");
    EXPECT_EQ(deb.record.filename, "tool.deb");
    EXPECT_EQ(deb.record.size, 10u);
    EXPECT_EQ(deb.packageKey, "repo/linux/debian/12/tool/1.0/tool.deb");
    EXPECT_EQ(deb.checksumKey, "repo/linux/debian/12/tool/1.0/tool.deb.checksum");
    EXPECT_EQ(plan.candidates[1].record.os, "windows");
    EXPECT_EQ(plan.candidates[1].record.distro, "");
    EXPECT_EQ(plan.candidates[1].record.package, "app");

    auto skipped = skippedByPath(plan);
    EXPECT_EQ(skipped.size(), 5u);
    EXPECT_NE(skipped["windows/app/2.0/lonely.msi"].find("no lonely.msi.checksum"), std::string::npos);
    EXPECT_NE(skipped["windows/app/stray.msi"].find("outside the package layout"), std::string::npos);
    EXPECT_NE(skipped["windows/app/2.0/sub/deep.msi"].find("outside the package layout"), std::string::npos);
    EXPECT_NE(skipped["linux/debian/.."].find("name"), std::string::npos);
    EXPECT_NE(skipped["windows/app/2.0/a\nb.msi"].find("control"), std::string::npos);
}

TEST(S3Scan, OnlyStagedUploadsPastTheirGraceAreCleanedUp) {
    const std::string old = stagingKey("", 1000, "aa");
    const std::string young = stagingKey("", 5000, "bb");
    EXPECT_EQ(old, ".stowbench/incoming/1000-aa");
    EXPECT_EQ(stagingKey("p/q", 7, "cc"), "p/q/.stowbench/incoming/7-cc");
    const ObjectScanPlan plan = planObjectScan("",
                                               {{old, 5},
                                                {young, 5},
                                                {".stowbench/incoming/garbage", 1},
                                                {".stowbench/other", 1},
                                                {".stowbench/placing/old", 9, 1000},
                                                {".stowbench/placing/young", 9, 5000},
                                                {".stowbench/placing/undated", 9, std::nullopt}},
                                               2000);
    EXPECT_EQ(plan.staleStagingKeys, (std::vector<std::string>{old, ".stowbench/incoming/garbage"}));
    EXPECT_EQ(plan.staleIntentKeys, std::vector<std::string>{".stowbench/placing/old"})
        << "an intent without a readable time is never taken for an old one";
    EXPECT_TRUE(plan.candidates.empty());
    EXPECT_TRUE(plan.skipped.empty()) << "the server's own folder is no part of the layout";
}

}  // namespace
}  // namespace stowbench::test
