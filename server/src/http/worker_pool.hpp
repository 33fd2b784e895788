#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace stowbench {

// Threads for the work that may block (disk syncs, the index, a scan), so
// that the network loop never waits on it.
class WorkerPool {
public:
    // `niceness` above 0 lowers the threads' priority (Linux gives each
    // thread its own), so that where the cores are few, the threads that
    // answer lists run before bulk work.
    explicit WorkerPool(std::size_t threads, int niceness = 0);
    // Waits for running jobs without bound; call stopWithin() first to bound it.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);

    // Takes no more jobs, drops those not started, and waits up to `grace`
    // for the running ones. False when some still run; their threads are
    // then let go and must not outlive the process's use of what they hold.
    [[nodiscard]] bool stopWithin(std::chrono::milliseconds grace);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace stowbench
