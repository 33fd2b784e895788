#pragma once

#include "repository.hpp"
#include "worker_pool.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace stowbench {

// Runs syncs one at a time on a thread of their own, so that a walk over a
// large repository never takes the workers that answer quick requests. A
// sync asked for while one runs starts no second walk: it waits for the
// running one and gets its report.
class SyncScheduler {
public:
    // The report, or what the sync threw (the other is empty).
    using Done = std::function<void(const SyncReport*, std::exception_ptr)>;

    explicit SyncScheduler(std::function<SyncReport()> sync) : sync_(std::move(sync)) {}

    // `done` is called on the sync's thread once the sync it joined ends;
    // it must not block.
    void request(Done done);

    // Takes no more requests and waits up to `grace` for a running sync;
    // false when it still runs. Waiters not answered are dropped.
    [[nodiscard]] bool stopWithin(std::chrono::milliseconds grace);

private:
    void runOnce();

    std::function<SyncReport()> sync_;
    std::mutex mutex_;
    std::vector<Done> waiting_;
    bool running_ = false;
    bool stopping_ = false;
    WorkerPool thread_{1};
};

}  // namespace stowbench
