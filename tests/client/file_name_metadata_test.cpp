/*
 * Checks what metadataFromFileName suggests from a name alone, with no file behind it. A
 * recognised name may yield only part of the metadata, while an unrecognised one is refused with
 * one fixed reason.
 */
#include "file_name_metadata.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

TEST(FileNameMetadata, SuggestsFromTheUsualForms) {
    // Fields a row leaves out are expected to be empty: "tool.zip" yields just an os, and a plain
    // tar.gz yields none. The rpm's ".el9" stays in the version and also gives rhel and 9. A
    // wheel's build number, the "-1" before cp312, is dropped. ".MSI" is recognised in capitals,
    // yet "Hello" keeps its case.
    const struct {
        const char* name;
        PackageMetadata expected;
    } cases[] = {
        {"hello_1.4.0-1_amd64.deb", {.os = "linux", .packageName = "hello", .version = "1.4.0-1"}},
        {"hello_1.4.0.deb", {.os = "linux", .packageName = "hello", .version = "1.4.0"}},
        {"hello-tools-1.4.0-1.el9.x86_64.rpm",
         {.os = "linux", .packageName = "hello-tools", .version = "1.4.0-1.el9", .distro = "rhel", .release = "9"}},
        {"hello-1.4.0.tar.gz", {.packageName = "hello", .version = "1.4.0"}},
        {"hello-world-v2.0.1-rc1.tar.xz", {.packageName = "hello-world", .version = "2.0.1-rc1"}},
        {"hello-1.4.0-linux-amd64.tar.gz", {.os = "linux", .packageName = "hello", .version = "1.4.0"}},
        {"hello-1.4.0-win64.zip", {.os = "windows", .packageName = "hello", .version = "1.4.0"}},
        {"Hello-2.1-x64.MSI", {.os = "windows", .packageName = "Hello", .version = "2.1"}},
        {"hello-setup.exe", {.os = "windows"}},
        {"tool.zip", {.os = "windows"}},
        {"hello_world-1.4.0-py3-none-any.whl", {.packageName = "hello_world", .version = "1.4.0"}},
        {"hello-1.4.0-1-cp312-cp312-win_amd64.whl", {.os = "windows", .packageName = "hello", .version = "1.4.0"}},
        {"hello-1.4.0-cp312-cp312-manylinux_2_17_x86_64.whl",
         {.os = "linux", .packageName = "hello", .version = "1.4.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = metadataFromFileName(c.name);
        ASSERT_TRUE(read) << read.reason();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(FileNameMetadata, SaysWhenANameFollowsNoPattern) {
    // Near misses matter most here: "hello-.tar.gz" has the dash but no version, and
    // "broken-1.0.whl" lacks the tags that end a wheel's name.
    for (const char* name : {"README", "hello.tar.gz", "notes.txt", ".deb.tar", "hello-.tar.gz", "broken-1.0.whl"}) {
        SCOPED_TRACE(name);
        const auto read = metadataFromFileName(name);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.reason(), "the file name follows no known package pattern");
    }
}

}  // namespace
}  // namespace stowbench::test
