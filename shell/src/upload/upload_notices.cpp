#include "upload_notices.hpp"

namespace stowbench {

std::string closeQuestionText(const std::size_t pending) {
    if (pending <= 1) return "An upload is in progress. Quit and cancel it?";
    return std::to_string(pending) + " uploads are waiting or in progress. Quit and cancel them?";
}

std::string queueFinishedText(const QueueFinished& counts) {
    std::string text = std::to_string(counts.stored) + (counts.stored == 1 ? " package" : " packages") + " stored";
    if (counts.alreadyStored > 0) text += ", " + std::to_string(counts.alreadyStored) + " already stored";
    if (counts.failed > 0) text += ", " + std::to_string(counts.failed) + " failed";
    return text;
}

}  // namespace stowbench
