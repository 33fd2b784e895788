/*
 * Checks validateUpload(), which turns a received upload into a package record or gives a reason
 * for refusing it. The tests start from validUpload(), change a field or a few and look at the
 * result, so a refusal can be traced to that change. The order of the checks is part of what is
 * tested: with several faults present, the one reported is fixed.
 */
#include "upload_validation.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace stowbench::test {
namespace {

const std::string kDigest(64, 'a');

// A complete, valid linux upload; each case changes one thing.
ReceivedUpload validUpload() {
    // `parts` tells which parts arrived and `texts` holds the values of the plain fields. The two
    // file parts are therefore only in `parts`, and a case can remove a value while its part still
    // counts as received.
    ReceivedUpload upload;
    upload.parts = {"os",       "package",           "version", "file",   "checksum_file",
                    "filename", "checksum_filename", "distro",  "release"};
    upload.texts = {{"os", "linux"},
                    {"package", "tool"},
                    {"version", "1.0"},
                    {"filename", "tool.deb"},
                    {"checksum_filename", "tool.deb.checksum"},
                    {"distro", "debian"},
                    {"release", "12"}};
    // The digest here must equal packageSha256 and the name must equal the filename field. A case
    // that changes one of them without the others produces a mismatch.
    upload.checksumText = kDigest + "  tool.deb\n";
    upload.packageSha256 = kDigest;
    upload.packageSize = 42;
    return upload;
}

TEST(UploadValidation, GivesTheRecordOfAValidUpload) {
    const auto linux = validUpload();
    const auto record = validateUpload(linux);
    ASSERT_TRUE(record) << record.reason();
    EXPECT_EQ(record->os, "linux");
    EXPECT_EQ(record->distro, "debian");
    EXPECT_EQ(record->release, "12");
    EXPECT_EQ(record->package, "tool");
    EXPECT_EQ(record->version, "1.0");
    EXPECT_EQ(record->filename, "tool.deb");
    EXPECT_EQ(record->checksumFilename, "tool.deb.checksum");
    EXPECT_EQ(record->sha256, kDigest);
    EXPECT_EQ(record->size, 42u);

    // distro and release mean nothing for windows, whatever they hold.
    auto windows = validUpload();
    // Only the system changes; the values for distro and release stay in the form. They must be
    // neither checked nor copied, so ".." passes and the record holds empty strings.
    windows.texts["os"] = "windows";
    windows.texts["distro"] = "..";
    const auto windowsRecord = validateUpload(windows);
    ASSERT_TRUE(windowsRecord) << windowsRecord.reason();
    EXPECT_EQ(windowsRecord->distro, "");
    EXPECT_EQ(windowsRecord->release, "");
}

TEST(UploadValidation, ReportsTheFirstFaultInTheFixedOrder) {
    struct Case {
        std::function<void(ReceivedUpload&)> change;
        const char* reasonPart;
    };
    // Each `reasonPart` is a piece of the expected reason. Erasing the text of "release" leaves
    // its part in place, and the answer is the rule for linux, not the general list of missing
    // fields.
    const Case cases[] = {
        {[](ReceivedUpload& u) {
             // Three faults at once: a part is gone, a value is empty and the system is unknown.
             // Missing fields win over the bad system, an empty value counts as missing, and the
             // names follow the form's order (version, file), not the order of these lines.
             u.parts.erase("file");
             u.texts["version"] = "";
             u.texts["os"] = "mac";
         },
         "missing required fields: version, file"},
        {[](ReceivedUpload& u) { u.texts["os"] = "Linux"; }, "os must be \"linux\" or \"windows\", not \"Linux\""},
        {[](ReceivedUpload& u) { u.texts.erase("release"); }, "distro and release are required for linux"},
        {[](ReceivedUpload& u) { u.texts["distro"] = "a/b"; }, "distro must not contain '/'"},
        {[](ReceivedUpload& u) { u.texts["release"] = ".."; }, "release must not be"},
        {[](ReceivedUpload& u) { u.texts["package"] = "a\\b"; }, "package must not contain '\\'"},
        {[](ReceivedUpload& u) { u.texts["version"] = "1\n"; }, "version must not contain a control character"},
        {[](ReceivedUpload& u) {
             // 256 bytes are one over the limit. The checksum name changes along with it, so the
             // two still match and length is what is wrong.
             u.texts["filename"] = std::string(256, 'f');
             u.texts["checksum_filename"] = std::string(256, 'f') + ".checksum";
         },
         "filename is longer than 255 bytes"},
        {[](ReceivedUpload& u) { u.texts["checksum_filename"] = "tool.deb.sha256"; },
         "checksum_filename must be the file name followed by \".checksum\""},
        {[](ReceivedUpload& u) { u.checksumText = "not a checksum\n"; }, "checksum line is too short"},
        {[](ReceivedUpload& u) { u.checksumText += u.checksumText; }, "exactly one line"},
        {[](ReceivedUpload& u) { u.checksumText = kDigest + "  other.deb\n"; },
         "checksum file names \"other.deb\", not the uploaded file \"tool.deb\""},
        {[](ReceivedUpload& u) { u.packageSha256 = std::string(64, 'b'); }, "checksum mismatch"},
    };
    for (const Case& c : cases) {
        // A fresh upload for each case keeps one change from leaking into the next.
        ReceivedUpload upload = validUpload();
        c.change(upload);
        const auto record = validateUpload(upload);
        ASSERT_FALSE(record) << c.reasonPart;
        EXPECT_NE(record.reason().find(c.reasonPart), std::string::npos)
            << "expected \"" << c.reasonPart << "\", got \"" << record.reason() << "\"";
    }
}

}  // namespace
}  // namespace stowbench::test
