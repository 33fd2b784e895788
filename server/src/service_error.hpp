#pragma once

#include <stdexcept>
#include <string>

namespace stowbench {

// A request that cannot be carried out, with the HTTP status that tells the
// client why.
class ServiceError : public std::runtime_error {
public:
    ServiceError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

}  // namespace stowbench
