// The upload request body and its checksum file, against bodies the web
// view produced for the same form.

#include "checksum_file.hpp"
#include "multipart_form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stowbench::test {
namespace {

// Builds the upload body and the checksum line from fixed inputs and compares them with literal
// expected text. A layout holds only the text around the two file contents, so assemble() puts the
// content and the checksum line back in to get a whole body. The lengths computed in advance are
// compared with the size of the real text, because the two must agree to the byte. The last tests
// cover name escaping, line breaks and the boundary on their own.
constexpr std::string_view kBoundary = "----WebKitFormBoundaryRN6TD7lEWLWAHXyz";

// sha256("abc")
constexpr Sha256Digest kAbcDigest = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                     0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                     0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

// Order matters: head ends where the file's bytes start, middle closes that part and opens the
// checksum part, and tail closes that one and carries the remaining fields.
std::string assemble(const MultipartLayout& layout, const std::string& content, const std::string& line) {
    return layout.head + content + layout.middle + line + layout.tail;
}

TEST(ChecksumFile, IsTheSha256sumLineWithTheNameUnescaped) {
    const std::string line = checksumLine(kAbcDigest, "abc.txt");
    EXPECT_EQ(line, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc.txt\n");
    // 64 hex digits, two spaces, the 7 bytes of the name and a line feed: 64 + 2 + 7 + 1 = 74.
    EXPECT_EQ(line.size(), 74u);
    EXPECT_EQ(checksumLineLength("abc.txt"), line.size());
    const std::string odd = "a\\b\nc \xC3\xA4";
    // Position 66 is just past the 64 digits and two spaces. The backslash and the line feed in
    // the name must come out as they are, with no escapes added.
    EXPECT_EQ(checksumLine(kAbcDigest, odd).substr(66), odd + "\n");
    EXPECT_EQ(checksumLineLength(odd), checksumLine(kAbcDigest, odd).size());
    EXPECT_EQ(checksumFileName("x.deb"), "x.deb.checksum");
}

TEST(MultipartForm, LinuxBodyMatchesTheWebViewsByteForByte) {
    // Recorded from the web view: a file named with a quote, a backslash and
    // non-ASCII letters, its media type from the name.
    const std::string name = "q\"u\\o te \xC3\xA4\xE6\x97\xA5.txt";
    const UploadMetadata metadata{
        .os = "linux", .packageName = "p", .version = "1", .distro = "debian", .release = "12"};
    const MultipartLayout layout = buildMultipartLayout(metadata, name, "text/plain", kBoundary);
    // The digest is that of "hello", the content passed to assemble() below. The line carries the
    // raw name, not the escaped one.
    const std::string line = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824  " + name + "\n";
    // Each delimiter in a body is the boundary with two more dashes in front, hence six here
    // against four in kBoundary.
    const std::string b = "------WebKitFormBoundaryRN6TD7lEWLWAHXyz";
    // Only the quote changes, to %22; the backslash, the spaces and the UTF-8 bytes stay. The
    // escaped form belongs in the filename attributes, while the filename and checksum_filename
    // values further down use the raw name.
    const std::string escaped = "q%22u\\o te \xC3\xA4\xE6\x97\xA5.txt";
    const std::string expected = b + "\r\nContent-Disposition: form-data; name=\"os\"\r\n\r\nlinux\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"package\"\r\n\r\np\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n1\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + escaped +
                                 "\"\r\nContent-Type: text/plain\r\n\r\nhello\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"checksum_file\"; filename=\"" + escaped +
                                 ".checksum\"\r\nContent-Type: text/plain\r\n\r\n" + line + "\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"filename\"\r\n\r\n" + name + "\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"checksum_filename\"\r\n\r\n" + name +
                                 ".checksum\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"distro\"\r\n\r\ndebian\r\n" + b +
                                 "\r\nContent-Disposition: form-data; name=\"release\"\r\n\r\n12\r\n" + b + "--\r\n";
    EXPECT_EQ(assemble(layout, "hello", line), expected);
    // The 5 is the size of "hello". The checksum line needs no argument of its own, as its length
    // follows from the name: 64 + 2 + 18 + 1 = 85 bytes here.
    EXPECT_EQ(multipartBodyLength(layout, 5, name), expected.size());
}

TEST(MultipartForm, WindowsSendsSevenPartsAndLineBreaksAsTheWebViewDoes) {
    // Recorded from the web view: line breaks in a file name are escaped in
    // headers and written as CR LF in text values; no media type given.
    const std::string name = "a\nb\rc\r\nd\"e.tgz";
    // The last two values are set so that the test can show they are left out for windows.
    const UploadMetadata metadata{
        .os = "windows", .packageName = "p", .version = "v", .distro = "ignored", .release = "ignored"};
    const MultipartLayout layout = buildMultipartLayout(metadata, name, "", kBoundary);
    const std::string body = assemble(layout, "ab", "line\n");
    // In the header each CR and LF is escaped by itself, so the pair becomes %0D%0A. The empty
    // media type falls back to application/octet-stream.
    EXPECT_NE(body.find("name=\"file\"; filename=\"a%0Ab%0Dc%0D%0Ad%22e.tgz\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\nab\r\n"),
              std::string::npos);
    // In the text value a lone LF, a lone CR and a CR LF pair each become one CR LF, and the quote
    // stays as it is.
    EXPECT_NE(body.find("name=\"filename\"\r\n\r\na\r\nb\r\nc\r\nd\"e.tgz\r\n"), std::string::npos);
    EXPECT_EQ(body.find("distro"), std::string::npos);
    std::vector<std::string> names;
    const std::string marker = "form-data; name=\"";
    // The marker starts at "form-data;", so a filename attribute is not taken for a field name.
    // Names are gathered in body order, which the comparison below also checks.
    for (std::size_t at = body.find(marker); at != std::string::npos; at = body.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        names.push_back(body.substr(start, body.find('"', start) - start));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"os", "package", "version", "file", "checksum_file", "filename",
                                               "checksum_filename"}));
    EXPECT_TRUE(body.ends_with(std::string(kBoundary) + "--\r\n"));
}

// Each row gives one input with its two encodings. "\n\r" is not a pair, so it normalizes to two
// line breaks, while "\r\n" stays one.
TEST(MultipartForm, TextValuesAndNamesAreEncodedAsFormsAre) {
    const struct {
        const char* in;
        const char* normalized;
        const char* escaped;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a\nb", "a\r\nb", "a%0Ab"},
        {"a\rb", "a\r\nb", "a%0Db"},
        {"a\r\nb", "a\r\nb", "a%0D%0Ab"},
        {"\n\r", "\r\n\r\n", "%0A%0D"},
        {"say \"hi\"", "say \"hi\"", "say %22hi%22"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeLineBreaks(c.in), c.normalized) << c.in;
        EXPECT_EQ(escapeFormFileName(c.in), c.escaped) << c.in;
    }
}

TEST(MultipartForm, BoundaryHasTheWebViewsShape) {
    // Each random byte gives one character after the 22-character prefix, and the highest byte
    // value must too.
    const std::vector<std::uint8_t> random(16, 255);
    const std::string boundary = formBoundary(random);
    EXPECT_EQ(boundary.size(), 22u + 16u);
    EXPECT_TRUE(boundary.starts_with("----WebKitFormBoundary"));
    EXPECT_EQ(multipartContentType("B"), "multipart/form-data; boundary=B");
    // Zero bytes pick the letter A, which pins the start of the alphabet.
    const std::vector<std::uint8_t> zeros(16, 0);
    EXPECT_EQ(formBoundary(zeros), "----WebKitFormBoundaryAAAAAAAAAAAAAAAA");
}

}  // namespace
}  // namespace stowbench::test
