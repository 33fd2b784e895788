#pragma once
// A request's stop switch, set from any thread.

#include <atomic>

namespace stowbench {

class HttpCancel {
public:
    void cancel() { cancelled_.store(true); }
    [[nodiscard]] bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace stowbench
