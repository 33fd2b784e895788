// The server's JSON answers come from whatever answers at the address the
// user gave.
#include "../fuzz_check.hpp"
#include "server_answers.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using stowbench::fuzz::check;

// Gives one text to every answer parser in turn, whatever the earlier ones made of it; a refusal
// must carry a reason. failureReason has no refusal of its own, so it must return some text for
// any input, even one that parses as a good answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto list = stowbench::parsePackageList(text);
    if (list) {
        for (const auto& record : list->packages) check(!record.filename.empty(), "every record has a filename");
    } else {
        check(!list.reason().empty(), "a refused list says why");
    }
    const auto options = stowbench::parseFilterOptions(text);
    if (!options) check(!options.reason().empty(), "refused options say why");
    const auto record = stowbench::parseStoredRecord(text);
    if (!record) check(!record.reason().empty(), "a refused record says why");
    check(!stowbench::failureReason(text).empty(), "a failure always has a reason");
    // Only a text that contains "error" in quotes may give a reason with a line break, since a
    // JSON string can hold an escaped one.
    check(stowbench::failureReason(text).find('\n') == std::string::npos || text.find("\"error\"") != std::string::npos,
          "a reason taken from the body is one line");
    return 0;
}
