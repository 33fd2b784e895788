// Names that the client could never list, or that would display as another
// name, are refused; so are package files named like checksum files.
#include "server_fixture.hpp"

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class UploadNamesTest : public ServerFixture {};

TEST_F(UploadNamesTest, UnlistableSpoofingAndChecksumLikeNamesAreRefused) {
    struct Case {
        const char* field;
        std::string value;
        const char* errorPart;
    };
    const Case cases[] = {
        {"package", " tool", "white space"},
        {"version", "1.0 ", "white space"},
        {"distro", "debian\u00a0", "white space"},      // no-break space
        {"release", "\u300012", "white space"},         // ideographic space
        {"filename", "\ufefftool.deb", "white space"},  // byte order mark, which the page trims too
        {"package", "tool\u2028", "white space"},       // line separator
        {"package", "\u202etool", "U+202E"},            // right-to-left override
        {"filename", "tool\u202a.deb", "U+202A"},       // left-to-right embedding
        {"version", "1.0\u2066", "U+2066"},             // left-to-right isolate
        {"release", "1\u20692", "U+2069"},              // pop directional isolate
        {"filename", "z.checksum", ".checksum"},
        {"filename", "z.checksum.CHECKSUM", ".checksum"},
        {"filename", "Z.CheckSum", ".checksum"},
    };
    for (const Case& c : cases) {
        Upload u;
        const std::string field = c.field;
        if (field == "package") u.package = c.value;
        if (field == "version") u.version = c.value;
        if (field == "distro") u.distro = c.value;
        if (field == "release") u.release = c.value;
        if (field == "filename") u.filename = c.value;
        const auto res = upload(u);
        ASSERT_TRUE(res) << c.value;
        EXPECT_EQ(res->status, 400) << field << " \"" << c.value << "\": " << res->body;
        const std::string error = json::parse(res->body).value("error", "");
        EXPECT_NE(error.find(field), std::string::npos) << "names the field: " << error;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << "says why: " << error;
    }
    EXPECT_FALSE(fs::exists(root() / "linux"));

    // Inside a name the same characters are fine, and so is a name that only
    // mentions checksums.
    Upload inner;
    inner.package = "my\u00a0tool";
    inner.filename = "tool checksum.checksum.txt";
    const auto res = upload(inner);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201) << res->body;
}

}  // namespace
}  // namespace stowbench::test
