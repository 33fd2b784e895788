#pragma once
// What the window says about uploads outside the page: the question before
// it closes while uploads wait or run (or downloads run), and the desktop
// notification at a queue's end.

#include "result.hpp"
#include "upload_message.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace stowbench {

// `pending` counts the uploads running and the queue rows waiting; one
// alone keeps the single upload's question.
[[nodiscard]] std::string closeQuestionText(std::size_t pending);

// The close question whole, for uploads (running and waiting) and
// downloads: one question names both when both run.
struct CloseQuestion {
    std::string title;
    std::string text;
    std::string keepLabel;  // with its mnemonic; the other answer is "_Quit"
};
[[nodiscard]] CloseQuestion closeQuestionFor(std::size_t uploads, std::size_t downloads);

// "10 packages stored, 1 failed": the counts that are not zero after the
// stored one, which is always said.
[[nodiscard]] std::string queueFinishedText(const QueueFinished& counts);

// A queue that ends sooner was watched to its end: no notification.
inline constexpr std::chrono::seconds kQueueNoticeAfter{30};

// The environment variable by which the tests shorten that wait.
inline constexpr const char* kQueueNoticeAfterVariable = "STOWBENCH_QUEUE_NOTICE_AFTER_SECONDS";

// The wait from that variable's text (whole seconds, 0 to a day), or
// kQueueNoticeAfter when it is unset (null) or empty.
[[nodiscard]] Result<std::chrono::seconds> queueNoticeAfter(const char* setting);

}  // namespace stowbench
