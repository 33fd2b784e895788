#pragma once
// What the window says about uploads outside the page: the question before
// it closes while uploads wait or run, and the desktop notification at a
// queue's end.

#include "upload_message.hpp"

#include <cstddef>
#include <string>

namespace stowbench {

// `pending` counts the uploads running and the queue rows waiting; one
// alone keeps the single upload's question.
[[nodiscard]] std::string closeQuestionText(std::size_t pending);

// "10 packages stored, 1 failed": the counts that are not zero after the
// stored one, which is always said.
[[nodiscard]] std::string queueFinishedText(const QueueFinished& counts);

}  // namespace stowbench
