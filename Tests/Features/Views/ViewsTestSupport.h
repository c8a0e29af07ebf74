#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QString>

#include <ostream>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "Features/Meterlark/MainExecutor.h"
#include "Features/Meterlark/UsageStore.h"
#include "ManualMainExecutor.h"
#include "Providers/Model/ProviderModels.h"

#include "../../Providers/Model/SectionSamples.h"
#include "QStringPrinter.h"

namespace meterlark::testing {

// Sets the desktop's default font (and, where given, its small font) for one test.
class DesktopFonts {
  public:
    explicit DesktopFonts(double bodyPoints, double smallPoints = 0) {
        QFont body = saved_;
        body.setPointSizeF(bodyPoints);
        QApplication::setFont(body);
        if (smallPoints > 0) {
            QFont small = body;
            small.setPointSizeF(smallPoints);
            QApplication::setFont(small, "QSmallFont");
        }
    }
    // Setting the application font also drops every per-class font, the small one included.
    ~DesktopFonts() { QApplication::setFont(saved_); }
    DesktopFonts(const DesktopFonts&) = delete;
    DesktopFonts& operator=(const DesktopFonts&) = delete;

  private:
    QFont saved_ = QApplication::font();
};

// A provider whose next answer the test sets; counts how often it was asked.
class FakeProvider final : public Provider {
  public:
    FakeProvider(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

    std::string id() const override { return id_; }
    std::string displayName() const override { return name_; }
    ProviderSectionState refresh(std::stop_token) const override {
        ++calls_;
        std::lock_guard lock(mutex_);
        return next_;
    }

    void setNext(ProviderSectionState state) {
        std::lock_guard lock(mutex_);
        next_ = std::move(state);
    }
    int calls() const { return calls_.load(); }

  private:
    std::string id_;
    std::string name_;
    mutable std::mutex mutex_;
    ProviderSectionState next_ = ProviderSectionState::unavailable();
    mutable std::atomic<int> calls_{0};
};

// A store over a fake provider whose refreshes run inline and publish when the test runs the
// main queue.
struct StoreFixture {
    std::shared_ptr<FakeProvider> provider;
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>();
    std::unique_ptr<UsageStore> store;

    StoreFixture(std::string id, std::string name)
        : provider(std::make_shared<FakeProvider>(std::move(id), std::move(name))) {
        store = std::make_unique<UsageStore>(provider, std::nullopt, nullptr, main,
                                             [](std::function<void()> work) { work(); });
    }

    // Work left in the queue holds the queue itself (through the executor it captured); run it so
    // nothing is left behind.
    ~StoreFixture() { main->runPending(); }

    // Runs one whole refresh that answers `state`.
    void deliver(ProviderSectionState state) {
        provider->setNext(std::move(state));
        auto task = store->refresh(UsageRefreshTrigger::manual);
        ASSERT_TRUE(task);
        main->runPending();
        ASSERT_FALSE(store->loading());
    }
    // Starts a refresh and leaves it running (its result waits in the main queue).
    void startLoading(ProviderSectionState state) {
        provider->setNext(std::move(state));
        ASSERT_TRUE(store->refresh(UsageRefreshTrigger::manual));
        ASSERT_TRUE(store->loading());
    }
    void finishLoading() {
        main->runPending();
        ASSERT_FALSE(store->loading());
    }
};

}  // namespace meterlark::testing
