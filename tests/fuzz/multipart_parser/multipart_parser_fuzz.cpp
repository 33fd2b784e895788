// Upload bodies from any client. The first line of the input is the
// Content-Type header, the rest the body. The body is parsed twice, whole
// and in small pieces: a streaming parser must not depend on where the
// network happens to split its input.
#include "../fuzz_check.hpp"
#include "multipart_parser.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

namespace {

// Everything the parser reported, with data runs joined, so that two
// parses of one body compare equal however the data was split.
class RecordingSink : public stowbench::MultipartSink {
public:
    stowbench::Result<void> partBegin(const stowbench::PartHeaders& headers) override {
        log += "begin name=" + headers.name + " filename=" + headers.filename.value_or("<none>") +
               " type=" + headers.contentType + "\n";
        inPart_ = true;
        return {};
    }
    stowbench::Result<void> partData(std::string_view bytes) override {
        check(inPart_, "data only inside a part");
        check(!bytes.empty(), "no empty data calls");
        log += bytes;
        return {};
    }
    stowbench::Result<void> partEnd() override {
        check(inPart_, "an end follows a begin");
        inPart_ = false;
        log += "\nend\n";
        return {};
    }

    std::string log;

private:
    bool inPart_ = false;
};

struct Outcome {
    std::string log;
    bool failed = false;
};

Outcome parse(const std::string& boundary, std::string_view body, std::size_t pieceSeed) {
    RecordingSink sink;
    stowbench::MultipartParser parser(boundary, sink);
    std::size_t piece = pieceSeed;
    while (!body.empty()) {
        // Piece sizes from 1 to 16, varied so that boundaries land everywhere.
        const std::size_t length = pieceSeed == 0 ? body.size() : 1 + piece % 16;
        piece = piece * 1103515245 + 12345;
        if (const auto fed = parser.feed(body.substr(0, length)); !fed) {
            check(!fed.reason().empty(), "a refusal says why");
            return {sink.log, true};
        }
        body.remove_prefix(std::min(length, body.size()));
    }
    const auto finished = parser.finish();
    return {sink.log, !finished.ok()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    if (eol == std::string_view::npos) {
        (void)stowbench::multipartBoundary(input);
        return 0;
    }
    const auto boundary = stowbench::multipartBoundary(input.substr(0, eol));
    if (!boundary) return 0;
    check(!boundary->empty() && boundary->size() <= 70, "boundary of 1 to 70 characters");
    const std::string_view body = input.substr(eol + 1);

    const Outcome whole = parse(*boundary, body, 0);
    const Outcome pieces = parse(*boundary, body, size);
    check(whole.failed == pieces.failed, "the split decides nothing");
    if (!whole.failed) check(whole.log == pieces.log, "the split changes no part");
    return 0;
}
