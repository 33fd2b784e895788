/*
 * Checks sha256OfFile against known digests, then its two ways of failing: a file that ends too
 * early and a requested stop. The caller gives the descriptor, the expected size and the name used
 * in reasons; the optional counter reports how many bytes were hashed.
 */
#include "sha256_stream.hpp"

#include "temporary_folder.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace stowbench::test {
namespace {

// Writes `content` to a fresh file and opens it for reading.
UniqueFd fileWith(const TemporaryFolder& folder, const std::string& content) {
    const auto path = folder.path() / "package.bin";
    // The unnamed stream closes at the end of this statement, so the content is on file before it
    // is opened below.
    std::ofstream(path, std::ios::binary) << content;
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(Sha256OfFile, GivesTheDigestSha256sumGivesAcrossChunkBoundaries) {
    struct Case {
        std::string content;
        const char* hex;
    };
    // Known digests; three MiB spans several read chunks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(3u << 20, 'a'), "6f850bc94ae6f7de14297c01616c36d712d22864497b28a63b81d776b035e656"},
    };
    for (const Case& test : cases) {
        // A new folder for each case, because fileWith uses one fixed file name.
        const TemporaryFolder folder;
        const UniqueFd fd = fileWith(folder, test.content);
        std::atomic<std::uint64_t> hashed{0};
        const Result<Sha256Digest> digest = sha256OfFile(fd.get(), test.content.size(), "p", {}, &hashed);
        ASSERT_TRUE(digest.ok()) << digest.reason();
        EXPECT_EQ(toHex(*digest), test.hex) << test.content.size();
        EXPECT_EQ(hashed.load(), test.content.size());
    }
}

TEST(Sha256OfFile, AFileShorterThanItsSizeOrAStopIsAFailureWithItsReason) {
    const TemporaryFolder folder;
    const UniqueFd fd = fileWith(folder, "abc");
    // The file has 3 bytes and 10 are announced, so reading meets the end early; a digest of the 3
    // bytes would be wrong here.
    const Result<Sha256Digest> shorter = sha256OfFile(fd.get(), 10, "hello.deb", {});
    ASSERT_FALSE(shorter.ok());
    EXPECT_EQ(shorter.reason(), "hello.deb became shorter while it was being read");

    std::stop_source stop;
    stop.request_stop();
    // The size is right this time, which leaves the stop as the cause of the failure.
    const Result<Sha256Digest> stopped = sha256OfFile(fd.get(), 3, "hello.deb", stop.get_token());
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.reason(), "reading hello.deb was stopped");
}

}  // namespace
}  // namespace stowbench::test
