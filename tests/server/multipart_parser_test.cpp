/*
 * Drives the streaming multipart parser with whole, cut, oversized and malformed bodies and checks
 * what reaches its sink. Bytes go in through feed, in pieces of whatever size, and finish tells
 * whether the body was complete; in between the parser reports each part to the sink as begin,
 * data and end. A refusal from the sink or a syntax error ends the parse for good. The last test
 * covers the step before parsing, reading the boundary out of the Content-Type header.
 */
#include "multipart_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stowbench::test {
namespace {

using namespace std::string_literals;

// One part as the sink saw it; ended stays false if the parser never reports its end, which
// expectBodyParts checks for.
struct Part {
    PartHeaders headers;
    std::string data;
    bool ended = false;
};

// Joins the data chunks of each part, so the result can be compared without regard to how the
// parser cut them.
class RecordingSink : public MultipartSink {
public:
    Result<void> partBegin(const PartHeaders& headers) override {
        parts.push_back({headers, {}, false});
        return {};
    }
    Result<void> partData(std::string_view bytes) override {
        // Calling back() on an empty vector is undefined, so data ahead of the first part becomes
        // a failure that the test can report.
        if (parts.empty()) return Failure{"data before any part"};
        parts.back().data.append(bytes);
        largestChunk = std::max(largestChunk, bytes.size());
        return {};
    }
    Result<void> partEnd() override {
        parts.back().ended = true;
        return {};
    }

    std::vector<Part> parts;
    // Size of the biggest single partData call over all parts, the measure of how much the parser
    // buffers before handing data on.
    std::size_t largestChunk = 0;
};

// Has to stay above kBody, which is built from it: namespace-scope objects in one source file are
// initialised in the order they are written.
const std::string kBoundary = "----WebKitFormBoundaryq1w2e3";

// A body as a browser writes it; the file content holds things that look
// like boundaries but are not.
const std::string kBody = "--" + kBoundary + "\r\n" +
                          "Content-Disposition: form-data; name=\"os\"\r\n\r\n"
                          "linux\r\n"
                          "--" +
                          kBoundary + "\r\n" +
                          "Content-Disposition: form-data; name=\"file\"; filename=\"a%22b.deb\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\n"
                          "\r\n--" +
                          kBoundary.substr(0, 10) + "x\r\n--\0bin\r\n"s + "\r\n--" + kBoundary + "\r\n" +
                          "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
                          "\r\n--" +
                          kBoundary + "--\r\n";

// The ASSERT on the count protects the indexing below it, but it leaves only this helper; the
// calling test carries on after a failure here.
void expectBodyParts(const RecordingSink& sink, const std::string& context) {
    ASSERT_EQ(sink.parts.size(), 3u) << context;
    EXPECT_EQ(sink.parts[0].headers.name, "os") << context;
    EXPECT_EQ(sink.parts[0].data, "linux") << context;
    EXPECT_FALSE(sink.parts[0].headers.filename.has_value()) << context;
    EXPECT_EQ(sink.parts[1].headers.name, "file") << context;
    EXPECT_EQ(sink.parts[1].headers.filename, "a%22b.deb") << context;
    EXPECT_EQ(sink.parts[1].headers.contentType, "application/octet-stream") << context;
    // The content begins and ends with CRLF, and both must survive: only the CRLF directly before
    // the real delimiter belongs to the delimiter. The ten boundary characters give
    // "------WebKitx", a near miss the parser has to hand back as data. The s suffix keeps the
    // bytes after the NUL.
    EXPECT_EQ(sink.parts[1].data, "\r\n--" + kBoundary.substr(0, 10) + "x\r\n--\0bin\r\n"s) << context;
    EXPECT_EQ(sink.parts[2].data, "") << context;
    for (const Part& part : sink.parts) EXPECT_TRUE(part.ended) << context;
}

TEST(MultipartParser, ParsesABrowserBodyWhateverTheChunking) {
    // Every split point, so each boundary and header block is cut somewhere.
    for (std::size_t split = 0; split <= kBody.size(); ++split) {
        // A parser carries state from one feed to the next, so each split gets a fresh parser and
        // sink.
        RecordingSink sink;
        MultipartParser parser(kBoundary, sink);
        // Split 0 makes this first piece empty and the last split makes the second one empty;
        // feeding nothing has to succeed and change nothing.
        ASSERT_TRUE(parser.feed(std::string_view(kBody).substr(0, split)));
        ASSERT_TRUE(parser.feed(std::string_view(kBody).substr(split)));
        ASSERT_TRUE(parser.finish());
        expectBodyParts(sink, "split at " + std::to_string(split));
    }
    RecordingSink sink;
    MultipartParser parser(kBoundary, sink);
    // The view points at the loop variable and its byte is overwritten on the next turn, so the
    // parser must copy what it holds back while matching a boundary.
    for (const char c : kBody) ASSERT_TRUE(parser.feed(std::string_view(&c, 1)));
    ASSERT_TRUE(parser.finish());
    expectBodyParts(sink, "one byte at a time");
}

TEST(MultipartParser, IgnoresPreambleAndEpilogue) {
    RecordingSink sink;
    MultipartParser parser(kBoundary, sink);
    // The preamble ends in CRLF, which puts the first boundary at the start of a line.
    ASSERT_TRUE(parser.feed("this is a preamble\r\n" + kBody + "epilogue that is ignored"));
    ASSERT_TRUE(parser.finish());
    expectBodyParts(sink, "with preamble");
}

TEST(MultipartParser, StreamsALargePartWithoutHoldingIt) {
    RecordingSink sink;
    MultipartParser parser(kBoundary, sink);
    ASSERT_TRUE(parser.feed("--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n"));
    // 64 chunks of 64 KiB make a 4 MiB part. The limit checked below is 65536 + 28 + 4 = 65568
    // bytes: one fed chunk plus the CRLF, the two dashes and the 28-character boundary that may
    // have been held back from the feed before.
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(parser.feed(chunk));
    ASSERT_TRUE(parser.feed("\r\n--" + kBoundary + "--\r\n"));
    ASSERT_TRUE(parser.finish());
    ASSERT_EQ(sink.parts.size(), 1u);
    EXPECT_EQ(sink.parts[0].data.size(), 64u * chunk.size());
    // Data leaves as it arrives: no chunk handed on is larger than a fed one.
    EXPECT_LE(sink.largestChunk, chunk.size() + kBoundary.size() + 4);
}

TEST(MultipartParser, RefusesMalformedOrTruncatedBodies) {
    const std::string open = "--" + kBoundary + "\r\n";
    // Ends in the blank line that closes a header block, so whatever is appended after it is part
    // data.
    const std::string disposition = "Content-Disposition: form-data; name=\"os\"\r\n\r\n";
    struct Case {
        std::string body;
        const char* why;
    };
    // The cases with a bad header go on to a proper closing boundary, so the truncation checks
    // cannot be what refuses them.
    const Case cases[] = {
        {"", "empty body"},
        {"no boundary anywhere", "a body without its boundary"},
        {open + disposition + "linux", "ends inside a part"},
        {open + disposition + "linux\r\n--" + kBoundary + "\r\n", "ends after a boundary, before the next headers"},
        {open + "Content-Disposition: form-data; name=\"os\"\r\n", "ends inside the header block"},
        {"--" + kBoundary + "--\r\n", "closing boundary with no part"},
        {open + "Content-Type: text/plain\r\n\r\nx\r\n--" + kBoundary + "--", "a part without Content-Disposition"},
        {open + "Content-Disposition: form-data\r\n\r\nx\r\n--" + kBoundary + "--", "a part without a name"},
        {open + "Content-Disposition: attachment; name=\"os\"\r\n\r\nx\r\n--" + kBoundary + "--", "not form-data"},
        {open + "Content-Disposition: form-data; name=\"os\r\n\r\nx\r\n--" + kBoundary + "--", "unterminated quote"},
        {open + "no colon here\r\n\r\nx\r\n--" + kBoundary + "--", "a header line without a colon"},
        {"--" + kBoundary + "junk\r\n" + disposition + "x\r\n--" + kBoundary + "--", "text after a boundary"},
        {open + std::string(20000, 'h') + "\r\n\r\n", "a header block beyond any sane size"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        MultipartParser parser(kBoundary, sink);
        const Result<void> fed = parser.feed(c.body);
        // Malformed text may fail in feed, while a body that merely stops early may show only in
        // finish; either counts, and finish is not called after a failed feed.
        const Result<void> outcome = fed ? parser.finish() : fed;
        ASSERT_FALSE(outcome) << c.why;
        EXPECT_TRUE(outcome.reason().starts_with("malformed multipart body: ")) << c.why << ": " << outcome.reason();
    }
}

TEST(MultipartParser, SinkRefusalsStopTheParseWithTheirOwnReason) {
    // Each method fails with its own words, so a parser that went on calling after the refused
    // begin would give itself away by the reason it returns.
    class Refusing : public MultipartSink {
    public:
        Result<void> partBegin(const PartHeaders&) override { return Failure{"refused"}; }
        Result<void> partData(std::string_view) override { return Failure{"data after a refused part"}; }
        Result<void> partEnd() override { return Failure{"end after a refused part"}; }
    } sink;
    MultipartParser parser(kBoundary, sink);
    const Result<void> fed = parser.feed(kBody);
    ASSERT_FALSE(fed);
    // The reason of the sink comes through unchanged, without the "malformed multipart body: "
    // prefix that syntax errors carry.
    EXPECT_EQ(fed.reason(), "refused");
    const Result<void> later = parser.feed("more");
    ASSERT_FALSE(later) << "a failed parse takes no more bytes";
    // Finishing after a failure must fail as well, or a caller that looks only at the last result
    // would take the upload for complete.
    EXPECT_FALSE(parser.finish());
}

TEST(MultipartBoundary, ReadsTheBoundaryFromContentType) {
    struct Case {
        const char* contentType;
        std::optional<std::string> boundary;
    };
    // The media type matches in any letter case, quotes around the value are removed, and other
    // parameters may come first. A boundary that is present but empty counts as none, since it
    // would leave "--" alone as the delimiter.
    const Case cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryABC", "----WebKitFormBoundaryABC"},
        {"Multipart/Form-Data;boundary=\"quoted boundary\"", "quoted boundary"},
        {"multipart/form-data; charset=utf-8; boundary=x", "x"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"application/x-www-form-urlencoded; boundary=x", std::nullopt},
        {"multipart/mixed; boundary=x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(multipartBoundary(c.contentType), c.boundary) << c.contentType;
    // 71 characters is one past the limit.
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')), std::nullopt)
        << "RFC 2046 allows 70 characters at most";
}

}  // namespace
}  // namespace stowbench::test
