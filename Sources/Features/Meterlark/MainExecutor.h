#pragma once

#include <functional>
#include <memory>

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

// Runs work off the main thread.
using BackgroundRunner = std::function<void(std::function<void()>)>;
// The Qt global thread pool.
BackgroundRunner threadPoolRunner();

}  // namespace meterlark
