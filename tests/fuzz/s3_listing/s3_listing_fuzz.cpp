// Listings and times come from the object store, or from whatever answers
// at its address.
#include "../fuzz_check.hpp"
#include "s3_xml.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

using stowbench::fuzz::check;

// Parses the same text as an object listing, as a list of multipart uploads and as a time. The two
// listing parsers refuse by throwing std::runtime_error, and each has its own try block so that
// one refusal does not skip the next parser. Another kind of exception escapes and counts as a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const stowbench::S3ListPage page = stowbench::parseListObjectsV2(text);
        for (const stowbench::S3ObjectEntry& entry : page.objects) check(!entry.key.empty(), "every entry has a key");
        // No token means the last page. An empty one would say that more follows without saying
        // where.
        check(!page.nextContinuationToken || !page.nextContinuationToken->empty(), "a truncated page goes on");
    } catch (const std::runtime_error&) {
    }
    try {
        const stowbench::S3MultipartPage page = stowbench::parseListMultipartUploads(text);
        for (const stowbench::S3MultipartUpload& upload : page.uploads) {
            check(!upload.key.empty() && !upload.uploadId.empty(), "every upload has a key and an id");
        }
        check(!page.nextKeyMarker || !page.nextKeyMarker->empty(), "a truncated page goes on");
    } catch (const std::runtime_error&) {
    }
    if (const auto seconds = stowbench::parseS3Time(text)) {
        // YYYY-MM-DDTHH:MM:SSZ is exactly 20 characters long.
        check(text.size() >= 20 && text.back() == 'Z', "only UTC times of the full form");
        // Years 0000-9999: from before the epoch to the year 10000.
        check(*seconds >= -62167219200 && *seconds < 253402300800 + 1, "within the four-digit years");
    }
    return 0;
}
