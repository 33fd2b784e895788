/*
 * Words the close question and the queue's closing notice from plain counts, and reads the
 * notice's wait from a setting. closeQuestionFor picks the whole question and leaves the text to
 * closeQuestionText when no downloads run.
 */
#include "upload_notices.hpp"

#include <charconv>
#include <string_view>

namespace stowbench {

std::string closeQuestionText(const std::size_t pending) {
    if (pending <= 1) return "An upload is in progress. Quit and cancel it?";
    return std::to_string(pending) + " uploads are waiting or in progress. Quit and cancel them?";
}

// The order of the tests matters: two zeros get the upload question, and past the second test both
// counts are at least 1. For 3 uploads and 1 download the text begins "3 uploads and a download
// are waiting or in progress".
CloseQuestion closeQuestionFor(const std::size_t uploads, const std::size_t downloads) {
    if (downloads == 0) return {"Upload in progress", closeQuestionText(uploads), "_Keep uploading"};
    if (uploads == 0) {
        return {"Download in progress",
                downloads == 1 ? "A download is in progress. Quit and cancel it?"
                               : std::to_string(downloads) + " downloads are in progress. Quit and cancel them?",
                "_Keep downloading"};
    }
    const std::string these = (uploads == 1 ? std::string("An upload") : std::to_string(uploads) + " uploads") +
                              " and " +
                              (downloads == 1 ? std::string("a download") : std::to_string(downloads) + " downloads");
    return {"Transfers in progress",
            these + (uploads == 1 ? " are in progress" : " are waiting or in progress") + ". Quit and cancel them?",
            "_Keep going"};
}

// Counts of 0, 2 and 0 give "0 packages stored, 2 already stored".
std::string queueFinishedText(const QueueFinished& counts) {
    std::string text = std::to_string(counts.stored) + (counts.stored == 1 ? " package" : " packages") + " stored";
    if (counts.alreadyStored > 0) text += ", " + std::to_string(counts.alreadyStored) + " already stored";
    if (counts.failed > 0) text += ", " + std::to_string(counts.failed) + " failed";
    return text;
}

Result<std::chrono::seconds> queueNoticeAfter(const char* setting) {
    if (setting == nullptr || *setting == '\0') return kQueueNoticeAfter;
    const std::string_view text(setting);
    constexpr long long kDay = 24 * 60 * 60;
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the first character that does not fit without calling it an error, so
    // the end test is what refuses "30s". Overflow arrives as an error, "-5" parses and fails the
    // range, and 0 is accepted.
    if (error != std::errc{} || end != text.data() + text.size() || seconds < 0 || seconds > kDay) {
        return Failure{std::string(kQueueNoticeAfterVariable) + " must be whole seconds from 0 to " +
                       std::to_string(kDay) + ", not \"" + std::string(text) + "\""};
    }
    return std::chrono::seconds(seconds);
}

}  // namespace stowbench
