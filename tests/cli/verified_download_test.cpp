// The client core's verified download against the real reference server:
// a part that an earlier run left behind, cut from a file the server has
// since replaced under the same name.

#include "verified_download.hpp"

#include "form_query.hpp"
#include "package_upload.hpp"
#include "server_process.hpp"
#include "sha256_stream.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace stowbench::test {
namespace {

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string patterned(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
    return bytes;
}

class VerifiedDownloadTest : public ::testing::Test {
protected:
    // Stores `content` as windows/tool/1.0/tool-1.0.zip; answers its SHA-256.
    std::string store(const std::string& content) {
        const std::filesystem::path file = files_.path() / "upload" / "tool-1.0.zip";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        const HttpOutcome sent = sendPackage(client_, {.serverUrl = base_,
                                                       .path = file,
                                                       .fileName = "tool-1.0.zip",
                                                       .metadata = {"windows", "tool", "1.0", "", ""}});
        EXPECT_TRUE(sent.ok()) << sent.error;
        EXPECT_EQ(sent.status(), 201) << sent.body;
        Sha256Stream hash;
        hash.update(content);
        return toHex(hash.finish());
    }

    void removeStored() {
        const HttpOutcome removed = client_.perform(
            {.method = "DELETE",
             .url = base_ + "/packages?" +
                    encodeFormQuery(
                        {{"os", "windows"}, {"package", "tool"}, {"version", "1.0"}, {"filename", "tool-1.0.zip"}})});
        ASSERT_TRUE(removed.ok()) << removed.error;
        ASSERT_EQ(removed.status(), 200) << removed.body;
    }

    TemporaryFolder root_;
    TemporaryFolder files_;
    ServerProcess server_{root_.path()};
    std::string base_ = "http://127.0.0.1:" + std::to_string(server_.port());
    HttpClient client_;
    const StoredFileRef ref_{"windows", "", "", "tool", "1.0", "tool-1.0.zip"};
};

// The part is the start of the old file; the server now holds another file
// under the name. Whether or not the caller knows the new record's digest,
// what is saved is the new file whole, never the old start with a new tail.
TEST_F(VerifiedDownloadTest, APartOfAReplacedFileNeverEndsAsAMixture) {
    const std::string older = patterned(3 * 1024 * 1024 + 5, 1);
    const std::string newer = patterned(3 * 1024 * 1024 + 9, 2);
    store(older);
    removeStored();
    const std::string newSha = store(newer);

    for (const bool recordKnown : {true, false}) {
        SCOPED_TRACE(recordKnown ? "the caller knows the record's SHA-256" : "only the server's ETag says it");
        const std::filesystem::path destination = files_.path() / (recordKnown ? "known.zip" : "unknown.zip");
        std::ofstream(partPathOf(destination), std::ios::binary) << older.substr(0, 1024 * 1024);
        DownloadOptions options{.destination = destination};
        if (recordKnown) options.expectedSha256 = newSha;
        const DownloadResult result = downloadVerified(client_, base_, std::nullopt, ref_, options);
        ASSERT_EQ(result.status, DownloadStatus::Done) << result.error;
        EXPECT_EQ(result.sha256, newSha);
        EXPECT_TRUE(contentOf(destination) == newer) << "the saved file is not the stored one";
        EXPECT_FALSE(std::filesystem::exists(partPathOf(destination)));
    }
}

// The server's refusal comes apart from the story told around it, so the
// window and the command can say it their own way.
TEST_F(VerifiedDownloadTest, ARefusalCarriesItsKindStatusAndTheServersWords) {
    const DownloadResult missing =
        downloadVerified(client_, base_, std::nullopt, ref_, {.destination = files_.path() / "missing.zip"});
    EXPECT_EQ(missing.status, DownloadStatus::Failed);
    EXPECT_EQ(missing.fault, DownloadFault::Refused);
    EXPECT_EQ(missing.httpStatus, 404);
    EXPECT_NE(missing.serverReason.find("no package record has the file"), std::string::npos) << missing.serverReason;
    EXPECT_EQ(missing.error, "the server answered 404: " + missing.serverReason);
    EXPECT_FALSE(std::filesystem::exists(partPathOf(files_.path() / "missing.zip"))) << "an empty part was left";

    const DownloadResult noChecksum = downloadVerified(
        client_, base_, std::nullopt, ref_, {.destination = files_.path() / "missing.zip", .verifyChecksumFile = true});
    EXPECT_EQ(noChecksum.fault, DownloadFault::ChecksumFile);
    EXPECT_EQ(noChecksum.httpStatus, 404);
    EXPECT_TRUE(noChecksum.error.starts_with("cannot read the checksum file tool-1.0.zip.checksum: "))
        << noChecksum.error;
}

}  // namespace
}  // namespace stowbench::test
