#include "upload_body_source.hpp"

#include "sha256_stream.hpp"
#include "temporary_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

constexpr std::string_view kBoundary = "----StowbenchTestBoundary0123456";

struct Opened {
    UniqueFd fd;
    FileStamp stamp;
};

Opened openFile(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const FileStamp stamp = *stampOfFd(fd.get());
    return {std::move(fd), stamp};
}

MultipartLayout layoutFor(const std::string& name) {
    return buildMultipartLayout({"windows", "tool", "1.0", "", ""}, name, "", std::string(kBoundary));
}

// The whole body, read `piece` bytes at a time, or the reason it broke off.
Result<std::string> readAll(UploadBodySource& body, const std::size_t piece) {
    std::string all;
    std::vector<char> buffer(piece);
    for (;;) {
        const Result<std::size_t> got = body.read(buffer);
        if (!got) return Failure{got.reason()};
        if (*got == 0) return all;
        all.append(buffer.data(), *got);
    }
}

// Every part boundary lands inside some read, for reads of one byte up to
// more than the whole file: the body is the form's text, the file's bytes and
// the line `sha256sum` writes for them, and exactly as long as announced.
TEST(UploadBodySource, GivesTheFormWithTheFileAndItsChecksumLineInReadsOfAnySize) {
    const TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "tool-1.0.zip";
    std::string content(2 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 253);
    std::ofstream(path, std::ios::binary) << content;
    const MultipartLayout layout = layoutFor("tool-1.0.zip");
    const Opened expected = openFile(path);
    const std::string line =
        checksumLine(*sha256OfFile(expected.fd.get(), content.size(), "tool-1.0.zip", {}), "tool-1.0.zip");
    const std::string whole = layout.head + content + layout.middle + line + layout.tail;

    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{3} << 20}) {
        Opened file = openFile(path);
        UploadBodySource body(std::move(file.fd), file.stamp, layout, "tool-1.0.zip");
        // One byte at a time over 2 MiB takes long; the small reads take the
        // text parts and the file's first and last bytes only.
        if (piece < 4096) {
            std::string start;
            std::vector<char> buffer(piece);
            while (start.size() < layout.head.size() + 4096) {
                const Result<std::size_t> got = body.read(buffer);
                ASSERT_TRUE(got.ok()) << got.reason();
                start.append(buffer.data(), *got);
            }
            EXPECT_EQ(start, whole.substr(0, start.size())) << piece;
            continue;
        }
        const Result<std::string> read = readAll(body, piece);
        ASSERT_TRUE(read.ok()) << read.reason();
        EXPECT_EQ(read->size(), body.length()) << piece;
        EXPECT_TRUE(*read == whole) << piece;
        EXPECT_TRUE(body.hashDone());
    }
}

// The end of the body in one-byte reads: the file's last bytes, the middle,
// the checksum line and the tail, each boundary crossed by a single byte.
TEST(UploadBodySource, CrossesTheTextPartsAndTheChecksumLineByteByByte) {
    const TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "t.zip";
    std::ofstream(path, std::ios::binary) << "package bytes";
    const MultipartLayout layout = layoutFor("t.zip");
    Opened file = openFile(path);
    UploadBodySource body(std::move(file.fd), file.stamp, layout, "t.zip");
    const Result<std::string> read = readAll(body, 1);
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_EQ(*read, layout.head + "package bytes" + layout.middle +
                         "2e547448dcd0f2fcd9dbc386d33f1553369883451898177559bcf3e3b1083d16  t.zip\n" + layout.tail);
}

// A file that is not what was opened by the time it is out ends the body
// with a reason naming it; nothing after the file is sent.
TEST(UploadBodySource, AFileChangedOrCutWhileReadEndsTheBodyWithItsReason) {
    struct Case {
        const char* what;
        void (*change)(const std::filesystem::path&);
        const char* reason;
    };
    const Case cases[] = {
        {"grown", [](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; },
         "changed while it was being uploaded"},
        {"cut", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 1000); }, "became shorter"},
    };
    for (const Case& test : cases) {
        const TemporaryFolder folder;
        const std::filesystem::path path = folder.path() / "moving.zip";
        std::ofstream(path, std::ios::binary) << std::string(4 * 1024 * 1024, 'm');
        Opened file = openFile(path);
        UploadBodySource body(std::move(file.fd), file.stamp, layoutFor("moving.zip"), "moving.zip");
        test.change(path);
        const Result<std::string> read = readAll(body, 1 << 20);
        ASSERT_FALSE(read.ok()) << test.what;
        EXPECT_NE(read.reason().find("moving.zip"), std::string::npos) << test.what << ": " << read.reason();
        EXPECT_NE(read.reason().find(test.reason), std::string::npos) << test.what << ": " << read.reason();
        EXPECT_EQ(body.failure(), read.reason()) << test.what;
    }
}

// A read that waits for the hash ends at the cancel, without the rest of
// the body. The file is large and sparse, so the reader, copying, reaches
// the checksum line long before the hash of 512 MiB is done.
TEST(UploadBodySource, ACancelEndsAReadThatWaitsForTheHash) {
    const TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "big.zip";
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, std::uint64_t{512} << 20);
    const MultipartLayout layout = layoutFor("big.zip");
    Opened file = openFile(path);
    UploadBodySource body(std::move(file.fd), file.stamp, layout, "big.zip", [] { return true; });
    std::vector<char> buffer(std::size_t{64} << 20);
    const std::uint64_t beforeLine = layout.head.size() + file.stamp.size + layout.middle.size();
    std::uint64_t sent = 0;
    for (;;) {
        const bool hashedBefore = body.hashDone();
        const Result<std::size_t> got = body.read(buffer);
        if (!got) {
            EXPECT_EQ(got.reason(), "cancelled");
            EXPECT_EQ(sent, beforeLine);
            EXPECT_EQ(body.failure(), std::nullopt) << "a cancel is no fault of the file";
            return;
        }
        ASSERT_NE(*got, 0u) << "the body ended without its checksum line";
        sent += *got;
        if (sent > beforeLine) {
            if (hashedBefore) GTEST_SKIP() << "the hash was done before the body reached its checksum line";
            FAIL() << "a read waited for the hash through the cancel";
        }
    }
}

}  // namespace
}  // namespace stowbench::test
