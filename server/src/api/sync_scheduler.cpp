/*
 * Joins requests into shared runs of sync_(): the first one posts runOnce(), later ones only queue
 * their callback until that run ends. mutex_ guards waiting_, running_ and stopping_ and is not
 * held while sync_() or a callback runs, so a callback may call request() itself. Once
 * stopWithin() has begun, a new request returns without its callback ever being called.
 */
#include "sync_scheduler.hpp"

#include <optional>

namespace stowbench {

void SyncScheduler::request(Done done) {
    {
        const std::scoped_lock lock(mutex_);
        if (stopping_) return;
        waiting_.push_back(std::move(done));
        if (running_) return;
        running_ = true;
    }
    thread_.post([this] { runOnce(); });
}

void SyncScheduler::runOnce() {
    std::optional<SyncReport> report;
    std::exception_ptr thrown;
    try {
        report = sync_();
    } catch (...) {
        thrown = std::current_exception();
    }
    std::vector<Done> answered;
    {
        // Whoever asks from here on starts the next walk: this one may have
        // passed the files that request is about.
        const std::scoped_lock lock(mutex_);
        answered.swap(waiting_);
        running_ = false;
    }
    for (const Done& done : answered) done(report ? &*report : nullptr, thrown);
}

bool SyncScheduler::stopWithin(std::chrono::milliseconds grace) {
    std::vector<Done> dropped;
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    const bool settled = thread_.stopWithin(grace);
    // Swapped out, the callbacks are destroyed after the lock is gone; while a sync still runs
    // they stay for runOnce() to answer.
    if (settled) {
        const std::scoped_lock lock(mutex_);
        dropped.swap(waiting_);
    }
    return settled;
}

}  // namespace stowbench
