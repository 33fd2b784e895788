#pragma once

#include "result.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace stowbench {

// A request that cannot be carried out, with the HTTP status that tells the
// client why. The one exception the server throws on purpose: storage and
// index faults are 500s, refusals 4xx.
class ServiceError : public std::runtime_error {
public:
    ServiceError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    [[nodiscard]] int status() const { return status_; }

private:
    int status_;
};

// The value of `result`, or a ServiceError with `status` and its reason.
template <typename T>
[[nodiscard]] T valueOrThrow(Result<T> result, int status) {
    if (!result) throw ServiceError(status, result.reason());
    return std::move(result.value());
}

inline void throwIfFailed(const Result<void>& result, int status) {
    if (!result) throw ServiceError(status, result.reason());
}

}  // namespace stowbench
