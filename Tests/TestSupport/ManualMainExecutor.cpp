/*
 * Queues posted closures and runs them only when a test calls `runPending`, `waitAndRun` or
 * `runUntil` on its own thread. `post` may be called from any thread.
 */
#include "ManualMainExecutor.h"

namespace meterlark {

void ManualMainExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    arrived_.notify_all();
}

// The lock is released while each item runs, so work can post more; those items run in this same
// call and are counted.
size_t ManualMainExecutor::runPending() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        ++ran;
    }
}

bool ManualMainExecutor::waitAndRun(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        // Returns false on timeout without running anything.
        if (!arrived_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return false;
    }
    runPending();
    return true;
}

bool ManualMainExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    runPending();
    // `done` is checked after each batch runs; false means the deadline passed first.
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        waitAndRun(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
    return true;
}

}  // namespace meterlark
