#pragma once

#include "service_error.hpp"

#include <string>
#include <utility>

namespace stowbench {

// A file operation inside the repository that failed. The message names the
// path relative to the root, all that a client should learn of the server's
// disk; logText() names the full path, for the server's own log.
class StorageError : public ServiceError {
public:
    StorageError(int status, const std::string& message, std::string logText)
        : ServiceError(status, message), logText_(std::move(logText)) {}
    [[nodiscard]] const std::string& logText() const { return logText_; }

private:
    std::string logText_;
};

}  // namespace stowbench
