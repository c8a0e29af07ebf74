#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "Features/Meterlark/MainExecutor.h"

namespace meterlark {

// A main queue that a test drives by hand from its own thread.
class ManualMainExecutor final : public MainExecutor {
  public:
    void post(std::function<void()> work) override;
    // Runs what is queued now and whatever that queues in turn; returns how many ran.
    size_t runPending();
    // Waits up to `timeout` for work to arrive, then runs it all; false when nothing came.
    bool waitAndRun(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs work as it arrives until `done` holds or `timeout` passes; returns `done()`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace meterlark
