/*
 * Runs posted jobs on a fixed set of threads that share one queue. post() appends a job under the
 * mutex and wakes one thread; work() takes the oldest job, counts it in running_ and runs it with
 * the mutex released. Stopping sets a flag and empties the queue under that same mutex, so only
 * jobs already taken still run.
 */
#include "worker_pool.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace stowbench {

WorkerPool::WorkerPool(std::size_t threads, int niceness) {
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this, niceness] {
            // Best effort: a thread left at the process's priority still works.
            if (niceness > 0) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
            work();
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        // After stopWithin() the threads are joined or detached already, and joining such a thread
        // again would throw.
        if (thread.joinable()) thread.join();
    }
}

void WorkerPool::post(std::function<void()> job) {
    {
        const std::scoped_lock lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool WorkerPool::stopWithin(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    wake_.notify_all();
    const bool settled = idle_.wait_for(lock, grace, [this] { return running_ == 0; });
    lock.unlock();
    for (std::thread& thread : threads_) {
        if (settled) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    return settled;
}

void WorkerPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue here means stopping_, the only other reason for the wait to end.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
        }
        job();
        {
            const std::scoped_lock lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

}  // namespace stowbench
