#pragma once

#include <stdexcept>
#include <string>

namespace stowbench {

// A start-up failure: the process reports it on standard error and ends with
// kFatalExitStatus. The message may span several lines.
class FatalStartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kFatalExitStatus = 101;

}  // namespace stowbench
