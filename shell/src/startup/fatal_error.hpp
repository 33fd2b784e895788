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

// Not 1 or 2: those are the usual statuses of an ordinary error and of bad
// usage, and a script or the desktop's launcher should be able to tell that
// the program could not start at all. 101 is clear of both, of the shell's
// 126-165 and of the 64-78 range some tools give meanings.
inline constexpr int kFatalExitStatus = 101;

}  // namespace stowbench
