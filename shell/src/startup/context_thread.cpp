/*
 * Runs a context builder on a thread with a stack size of its own and waits for it. The job on the
 * caller's stack carries the input over and the outcome back, and every failure reaches the caller
 * as a FatalStartupError.
 */
#include "context_thread.hpp"

#include "fatal_error.hpp"
#include "result.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

namespace stowbench {

namespace {

struct ContextJob {
    const AssetTable* assets;
    ContextBuilder build;
    // Starts as a failure, so an outcome that was not set cannot pass for a context.
    Result<AppContext> outcome = Failure{"the builder did not run"};
};

void* runContextJob(void* opaque) {
    auto* job = static_cast<ContextJob*>(opaque);
    pthread_setname_np(pthread_self(), "gen-context");  // a label for debuggers only
    // An exception must not leave a thread's start function, or the program would end; it is
    // carried back as a reason instead.
    try {
        job->outcome = job->build(*job->assets);
    } catch (const std::exception& error) {
        job->outcome = Failure{std::string(error.what())};
    } catch (...) {
        job->outcome = Failure{"unknown exception"};
    }
    return nullptr;
}

// The pthread functions return their error code rather than set errno, so the code is passed in.
std::string osError(const int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Frees the attributes on every way out, including the throws below.
class ThreadAttributes {
public:
    ThreadAttributes() { pthread_attr_init(&attributes_); }
    ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t* get() { return &attributes_; }

private:
    pthread_attr_t attributes_{};
};

}  // namespace

AppContext buildOnContextThread(const AssetTable& assets, const ContextBuilder build) {
    ContextJob job{.assets = &assets, .build = build};

    ThreadAttributes attributes;
    pthread_t thread{};
    int status = pthread_attr_setstacksize(attributes.get(), kContextThreadStackBytes);
    if (status == 0) {
        status = pthread_create(&thread, attributes.get(), runContextJob, &job);
    }
    if (status != 0) {
        throw FatalStartupError("unable to create thread with 8MiB stack: " + osError(status));
    }

    // The thread uses the local job, so it must have ended before the outcome is read or this
    // function returns.
    status = pthread_join(thread, nullptr);
    if (status != 0) {
        throw FatalStartupError("failed to join on thread: " + osError(status));
    }
    if (!job.outcome) {
        throw FatalStartupError("the context thread failed: " + job.outcome.reason() +
                                "\nthe generated context failed during its creation");
    }
    return std::move(*job.outcome);
}

}  // namespace stowbench
