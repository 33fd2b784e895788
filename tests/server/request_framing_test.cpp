#include "request_framing.hpp"

#include <gtest/gtest.h>

namespace stowbench {
namespace {

TEST(RequestFraming, OnlyChunkedOnceAndOneHostPass) {
    struct Case {
        std::vector<std::string_view> codings;
        std::size_t hosts;
        int status;  // 0: passes
    };
    const Case cases[] = {
        {{}, 1, 0},
        {{}, 0, 0},
        {{"chunked"}, 1, 0},
        {{"Chunked"}, 1, 0},
        {{" chunked ;x=1 "}, 1, 0},
        {{", chunked,"}, 1, 0},
        {{"gzip"}, 1, 501},
        {{"xchunked"}, 1, 501},
        {{"identity"}, 1, 501},
        {{"chunked, gzip"}, 1, 400},
        {{"gzip, chunked"}, 1, 501},
        {{"chunked", "gzip"}, 1, 400},
        {{"chunked, chunked"}, 1, 400},
        {{"chunked", "chunked"}, 1, 400},
        {{""}, 1, 400},
        {{}, 2, 400},
    };
    for (const Case& c : cases) {
        const auto fault = checkFraming(c.codings, c.hosts);
        std::string shown;
        for (const auto coding : c.codings) shown += "[" + std::string(coding) + "]";
        EXPECT_EQ(fault ? fault->status : 0, c.status) << shown << " hosts " << c.hosts;
        if (fault) {
            EXPECT_FALSE(fault->reason.empty());
        }
    }
}

TEST(RequestFraming, AbsoluteTargetsBecomeTheirPath) {
    struct Case {
        std::string_view target;
        std::optional<std::pair<std::string, std::string>> split;
    };
    const Case cases[] = {
        {"/packages?os=", std::nullopt},
        {"*", std::nullopt},
        {"http://127.0.0.1:8080/packages?os=linux", {{"127.0.0.1:8080", "/packages?os=linux"}}},
        {"HTTP://[::1]:80/packages/filters?", {{"[::1]:80", "/packages/filters?"}}},
        {"https://repo.example", {{"repo.example", "/"}}},
        {"http://repo.example?os=", {{"repo.example", "/?os="}}},
        {"http://user@repo.example/packages", {{"repo.example", "/packages"}}},
        {"http://", {{"", "/"}}},
    };
    for (const Case& c : cases) {
        const auto split = splitAbsoluteTarget(c.target);
        ASSERT_EQ(split.has_value(), c.split.has_value()) << c.target;
        if (!split) continue;
        EXPECT_EQ(split->authority, c.split->first) << c.target;
        EXPECT_EQ(split->target, c.split->second) << c.target;
    }
}

TEST(RequestFraming, OriginIsFoundInAHeadCutAnywhere) {
    struct Case {
        std::string_view head;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\nOrigin:  stowbench://localhost \r\nBad Field\r\n", "stowbench://localhost"},
        {"GET / HTTP/1.1\r\norigin:x\r\n", "x"},
        {"GET / HTTP/1.1\r\nOrigin: cut off", std::nullopt},
        {"GET / HTTP/1.1\r\nX-Origin: a\r\nOrigins: b\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\n\r\nOrigin: in the body\r\n", std::nullopt},
        {"Origin: a\r\nBad Field\r\n", "a"},
        {"GET / HTTP/1.1\r\nOrigin: stowbench\r\x0e://x\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rawFieldValue(c.head, "Origin"), c.origin) << c.head;
}

TEST(RequestFraming, PendingChunkBytesAreALineOrTheTrailers) {
    EXPECT_EQ(classifyPendingChunkBytes("1;a=aaaa"), PendingChunkPart::ChunkLine);
    EXPECT_EQ(classifyPendingChunkBytes("\r\n00000000"), PendingChunkPart::ChunkLine);
    EXPECT_EQ(classifyPendingChunkBytes("0\r\nX-Trailer: aaaa"), PendingChunkPart::Trailers);
    EXPECT_EQ(classifyPendingChunkBytes("\r\n0\r\nA: b\r\nC: d\r\n"), PendingChunkPart::Trailers);
}

}  // namespace
}  // namespace stowbench
