#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace meterlark {

// Runs work on the main thread, where all user-interface state lives.
class MainExecutor {
  public:
    virtual ~MainExecutor() = default;
    // Queues `work`; it runs later on the main thread, never inside this call.
    virtual void post(std::function<void()> work) = 0;
};

// Posts to the Qt application's event loop (the main thread).
class QtMainExecutor final : public MainExecutor {
  public:
    void post(std::function<void()> work) override;
    static std::shared_ptr<MainExecutor> shared();
};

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

// Runs work off the main thread.
using BackgroundRunner = std::function<void(std::function<void()>)>;
// The Qt global thread pool.
BackgroundRunner threadPoolRunner();

}  // namespace meterlark
