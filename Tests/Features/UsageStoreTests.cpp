/*
 * Tests for UsageStore, which runs one provider refresh at a time and turns its outcome into the
 * shown section, error, stale and not-detected flags, the on-disk section cache and the usage
 * history. A scripted provider hands out preset states and can hold a refresh open until it is
 * released or told to stop. The fixture builds each store over one temporary directory with the
 * manual main executor, a runner that starts each job on its own thread and a fixed clock.
 * `finish` runs the main executor until a task reports finished, and the tests read the result
 * through the store's getters, its signals and the files on disk.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Core/FileIO.h"
#include "Features/Meterlark/UsageStore.h"
#include "ManualMainExecutor.h"
#include "System/Logger.h"
#include "TempDir.h"
#include "TestSections.h"

namespace meterlark {
namespace {

using testing::sampleSection;
using testing::TempDir;

// Returns scripted states in order; when gated, each refresh waits until released (or stopped).
class ScriptedProvider : public Provider {
  public:
    // The deque holds the states to return in call order; gated refreshes block until `release` or
    // a stop request.
    explicit ScriptedProvider(std::deque<ProviderSectionState> states, bool gated = false)
        : states_(std::move(states)), gated_(gated) {}
    std::string id() const override { return "codex"; }
    std::string displayName() const override { return "Codex"; }
    // Counts the call and wakes `waitStarted` under the lock, then, when gated, waits on the open
    // flag or a stop request before handing out the next state.
    ProviderSectionState refresh(std::stop_token stop) const override {
        std::unique_lock lock(mutex_);
        ++calls_;
        started_.notify_all();
        if (gated_) {
            // A stop requested later wakes the waiter so the predicate is checked again; if stop
            // was already requested, the callback runs at once in this thread and the predicate is
            // already true.
            std::stop_callback wake(stop, [this] { released_.notify_all(); });
            released_.wait(lock, [&] { return open_ || stop.stop_requested(); });
        }
        // Needs at least one state. The last state is never popped, so once one is left every
        // later call returns it again.
        auto state = states_.front();
        if (states_.size() > 1) states_.pop_front();
        return state;
    }
    // Opens the gate for good, so this call and every later one stop waiting.
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    // Blocks until at least one refresh has begun, so a cancel or reset that follows reaches a
    // provider already inside its gated wait.
    void waitStarted() const {
        std::unique_lock lock(mutex_);
        started_.wait(lock, [&] { return calls_ > 0; });
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    // All members are guarded by `mutex_`. They are mutable because the overridden `refresh` is
    // const.
    mutable std::mutex mutex_;
    mutable std::condition_variable released_, started_;
    // Mutable because the const `refresh` pops from it.
    mutable std::deque<ProviderSectionState> states_;
    mutable int calls_ = 0;
    bool gated_;
    bool open_ = false;
};

// Each job runs on its own detached thread, so the provider really runs off the thread that pumps
// the main executor.
BackgroundRunner threadRunner() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

class UsageStoreTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>();
    std::shared_ptr<UsageHistory> history = std::make_shared<UsageHistory>(dir / "history");
    SectionStateCache cache{dir / "last-sections.json"};
    // Fixed time handed to the store as its clock.
    const Date observed = Date::fromReference(795000000);

    std::unique_ptr<UsageStore> makeStore(std::shared_ptr<ScriptedProvider> provider, bool withHistory = true,
                                          bool withCache = true) {
        // `std::optional(cache)` holds a copy of the fixture's cache for the same file, so the
        // tests check what was stored by reading the file back. Passing false sends `nullopt` or a
        // null history instead.
        return std::make_unique<UsageStore>(provider, withCache ? std::optional(cache) : std::nullopt,
                                            withHistory ? history : nullptr, main, threadRunner(),
                                            [this] { return observed; });
    }
    void finish(const std::shared_ptr<RefreshTask>& task) {
        ASSERT_TRUE(task);
        // `runUntil` returning false fails the test here instead of leaving it waiting on a task
        // that never finishes.
        ASSERT_TRUE(main->runUntil([&] { return task->isFinished(); }));
    }
    // Counts archived entries in the provider's history file; a file that cannot be read counts as
    // zero.
    size_t historyEntries() {
        auto read = readWholeFile(dir / "history" / "codex.json");
        if (!read.ok()) return 0;
        return UsageHistory::decodeArchive(*read.data)->size();
    }
};

// The gated provider keeps the first refresh loading, so the second request must return no task
// and emit nothing.
TEST_F(UsageStoreTest, SecondRefreshWhileLoadingIsDropped) {
    auto provider = std::make_shared<ScriptedProvider>(
        std::deque{ProviderSectionState::populated(sampleSection())}, /*gated=*/true);
    auto store = makeStore(provider);
    int changes = 0;
    QObject::connect(store.get(), &UsageStore::changed, [&] { ++changes; });
    auto first = store->refresh(UsageRefreshTrigger::panelOpen);
    ASSERT_TRUE(first);
    EXPECT_TRUE(store->loading());
    const int afterFirst = changes;
    // A manual trigger is refused just like a repeated panel-open trigger.
    EXPECT_FALSE(store->refresh(UsageRefreshTrigger::manual));
    EXPECT_EQ(changes, afterFirst);
    provider->release();
    finish(first);
    // One provider call and one history entry show that the dropped request never ran in the
    // background.
    EXPECT_EQ(provider->calls(), 1);
    EXPECT_FALSE(store->loading());
    EXPECT_EQ(historyEntries(), 1u);
}

// Per case, `seeded` puts `sampleSection(3)` in the cache before the store is built. The other
// columns give the expected section presence, error, stale and not-detected state after one
// refresh.
TEST_F(UsageStoreTest, OutcomeTable) {
    struct Case {
        const char* name;
        bool seeded;
        ProviderSectionState state;
        bool section;
        std::optional<SectionFailureMessage> error;
        bool stale;
        bool notDetected;
    } cases[] = {
        {"unavailable, nothing shown", false, ProviderSectionState::unavailable(), false,
         SectionFailureMessage::loadFailed, false, false},
        {"unavailable, section shown", true, ProviderSectionState::unavailable(), true,
         SectionFailureMessage::updateFailed, true, false},
        {"not detected, section shown", true, ProviderSectionState::notDetected(), true, std::nullopt, true,
         true},
        {"not detected, nothing shown", false, ProviderSectionState::notDetected(), false, std::nullopt,
         false, true},
        {"populated", false, ProviderSectionState::populated(sampleSection(7)), true, std::nullopt, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Removes the previous case's cache file; the error code absorbs a missing file, so
        // unseeded cases start with no cache.
        std::filesystem::remove(dir / "last-sections.json", ec);
        if (c.seeded) cache.store(sampleSection(3), "codex");
        auto store = makeStore(std::make_shared<ScriptedProvider>(std::deque{c.state}));
        // The store seeds its section from the cache when it is built, before any refresh.
        EXPECT_EQ(store->section().has_value(), c.seeded);
        finish(store->refresh(UsageRefreshTrigger::panelOpen));
        EXPECT_EQ(store->section().has_value(), c.section);
        EXPECT_EQ(store->error(), c.error);
        EXPECT_EQ(store->isStale(), c.stale);
        EXPECT_EQ(store->isNotDetected(), c.notDetected);
        // A failed or not-detected refresh over a cached section keeps that section and its own
        // date instead of the clock's.
        if (c.seeded && !c.state.isPopulated()) {
            EXPECT_EQ(store->section(), sampleSection(3));
            EXPECT_EQ(store->lastUpdated(), sampleSection(3).lastUpdated);
        }
    }
}

TEST_F(UsageStoreTest, SuccessAfterFailureClearsFlagsAndTakesTheSectionsDate) {
    auto provider = std::make_shared<ScriptedProvider>(std::deque{
        ProviderSectionState::unavailable(), ProviderSectionState::populated(sampleSection(1234))});
    auto store = makeStore(provider);
    // With no cache file, a first unavailable result gives `loadFailed` and not `updateFailed`.
    finish(store->refresh(UsageRefreshTrigger::panelOpen));
    EXPECT_EQ(store->error(), SectionFailureMessage::loadFailed);
    finish(store->refresh(UsageRefreshTrigger::panelOpen));
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_FALSE(store->isStale());
    EXPECT_FALSE(store->isNotDetected());
    EXPECT_EQ(store->lastUpdated(), Date::fromReference(1234));
    EXPECT_EQ(SectionStateCache(dir / "last-sections.json").loadSections().at("codex"), sampleSection(1234));
    // Both refreshes are recorded, the unavailable one included, giving two entries.
    EXPECT_EQ(historyEntries(), 2u);
}

// Only properties whose value changes emit, in the order section, lastUpdated, error, isStale,
// isNotDetected. For example, the last unavailable refresh keeps isStale true, so only error and
// isNotDetected fire.
TEST_F(UsageStoreTest, OutcomesAreAssignedInTheirOrder) {
    cache.store(sampleSection(3), "codex");
    auto provider = std::make_shared<ScriptedProvider>(
        std::deque{ProviderSectionState::unavailable(), ProviderSectionState::populated(sampleSection(5)),
                   ProviderSectionState::notDetected(), ProviderSectionState::unavailable()});
    auto store = makeStore(provider, /*withHistory=*/false);
    std::vector<std::string> order;
    // `signal` is the member-function pointer of the store's signal; `name` is captured by value
    // so the slot keeps it after this lambda returns.
    auto track = [&](auto signal, const char* name) {
        QObject::connect(store.get(), signal, [&order, name] { order.push_back(name); });
    };
    track(&UsageStore::sectionChanged, "section");
    track(&UsageStore::lastUpdatedChanged, "lastUpdated");
    track(&UsageStore::errorChanged, "error");
    track(&UsageStore::isStaleChanged, "isStale");
    track(&UsageStore::isNotDetectedChanged, "isNotDetected");
    const std::vector<std::vector<std::string>> expected = {
        {"error", "isStale"},                            // unavailable over the cached section
        {"section", "lastUpdated", "error", "isStale"},  // populated
        {"isNotDetected", "isStale"},                    // not detected
        {"error", "isNotDetected"},                      // unavailable again
    };
    for (const auto& want : expected) {
        order.clear();
        finish(store->refresh(UsageRefreshTrigger::panelOpen));
        EXPECT_EQ(order, want);
    }
}

// A missing cache file is the normal first run and logs nothing; a file that fails to decode logs
// exactly one record.
TEST_F(UsageStoreTest, SeedingFromMissingAndBrokenCache) {
    {
        LogCapture capture;
        auto store =
            makeStore(std::make_shared<ScriptedProvider>(std::deque{ProviderSectionState::unavailable()}));
        EXPECT_FALSE(store->section());
        EXPECT_TRUE(capture.records().empty());
    }
    dir.write("last-sections.json", "{ not json");
    LogCapture capture;
    auto store =
        makeStore(std::make_shared<ScriptedProvider>(std::deque{ProviderSectionState::unavailable()}));
    EXPECT_FALSE(store->section());
    const auto lines = capture.records("SectionCache");
    ASSERT_EQ(lines.size(), 1u);
    // `rfind(..., 0) == 0` is a prefix check on the log message.
    EXPECT_EQ(lines[0].message.rfind("Section cache decode failed", 0), 0u);
}

// Cancelled through its handle, or by shutting the store down as the app quits: the provider is
// told to stop and its result is dropped, so nothing is published, cached or recorded.
TEST_F(UsageStoreTest, CancellingDropsTheResult) {
    cache.store(sampleSection(3), "codex");
    // Runs the same checks for a cancel through the task handle and for a store shutdown.
    for (const bool shutDown : {false, true}) {
        SCOPED_TRACE(shutDown ? "store shut down" : "task cancelled");
        auto provider = std::make_shared<ScriptedProvider>(
            std::deque{ProviderSectionState::populated(sampleSection(99))}, /*gated=*/true);
        auto store = makeStore(provider);
        auto task = store->refresh(UsageRefreshTrigger::panelOpen);
        // Waiting here ensures the stop request reaches a provider that is already blocked, not
        // one that has not started.
        provider->waitStarted();
        // The gated provider is never released: only the stop request can wake it.
        if (shutDown) {
            store->shutdown();
        } else {
            task->cancel();
        }
        EXPECT_TRUE(task->isCancelled());
        // A cancelled task still has to reach finished through the main executor.
        finish(task);
        EXPECT_FALSE(store->loading());
        EXPECT_EQ(store->section(), sampleSection(3));
        EXPECT_EQ(store->error(), std::nullopt);
        EXPECT_FALSE(store->isStale());
        EXPECT_EQ(SectionStateCache(dir / "last-sections.json").loadSections().at("codex"), sampleSection(3));
        EXPECT_EQ(historyEntries(), 0u);

        // Only a store shut down refuses the next refresh.
        const auto next = store->refresh(UsageRefreshTrigger::panelOpen);
        // After shutdown the store returns no task; after a plain cancel it accepts the next
        // refresh.
        EXPECT_EQ(next != nullptr, !shutDown);
        if (next) {
            // This provider is still gated, so only the cancel's stop request lets the background
            // thread return.
            next->cancel();
            finish(next);
        }
    }
}

// Shutdown before any refresh means the provider is never called and loading never turns on.
TEST_F(UsageStoreTest, AStoreShutDownWhileIdleStartsNothing) {
    auto provider = std::make_shared<ScriptedProvider>(std::deque{ProviderSectionState::unavailable()});
    auto store = makeStore(provider);
    store->shutdown();
    EXPECT_FALSE(store->refresh(UsageRefreshTrigger::panelOpen));
    EXPECT_FALSE(store->loading());
    EXPECT_EQ(provider->calls(), 0);
}

TEST_F(UsageStoreTest, WithoutHistoryLoadingEndsRightAfterPublishing) {
    auto store = makeStore(
        std::make_shared<ScriptedProvider>(std::deque{ProviderSectionState::populated(sampleSection())}),
        false);
    auto task = store->refresh(UsageRefreshTrigger::panelOpen);
    // Connected after `refresh`, which still catches the signal because publishing happens in the
    // main executor's job.
    bool loadingWhenPublished = true;
    QObject::connect(store.get(), &UsageStore::sectionChanged,
                     [&] { loadingWhenPublished = store->loading(); });
    // A single main-executor job both publishes and finishes the task when there is no history to
    // write.
    ASSERT_TRUE(main->waitAndRun());
    EXPECT_TRUE(task->isFinished());
    EXPECT_TRUE(loadingWhenPublished);
    EXPECT_FALSE(store->loading());
    // A null history never creates its directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "history"));
}

TEST_F(UsageStoreTest, LoadingStaysSetUntilTheHistoryIsWritten) {
    auto store = makeStore(
        std::make_shared<ScriptedProvider>(std::deque{ProviderSectionState::populated(sampleSection())}));
    auto task = store->refresh(UsageRefreshTrigger::panelOpen);
    bool historyWrittenBeforeLoadingCleared = false;
    // When loading turns off, the history file must already hold the entry.
    QObject::connect(store.get(), &UsageStore::loadingChanged, [&] {
        if (!store->loading()) historyWrittenBeforeLoadingCleared = historyEntries() == 1;
    });
    finish(task);
    EXPECT_TRUE(historyWrittenBeforeLoadingCleared);
}

// Destroying the store while its provider is blocked must not publish or finish the task once the
// provider returns.
TEST_F(UsageStoreTest, StoreDestroyedMidRefreshIsSafe) {
    auto provider = std::make_shared<ScriptedProvider>(
        std::deque{ProviderSectionState::populated(sampleSection())}, /*gated=*/true);
    auto store = makeStore(provider);
    auto task = store->refresh(UsageRefreshTrigger::panelOpen);
    provider->waitStarted();
    // Drops the store while the background thread is still inside the gated refresh.
    store.reset();
    provider->release();
    main->waitAndRun();
    // The task is left unfinished, since no store remains to finish it.
    EXPECT_FALSE(task->isFinished());
}

}  // namespace
}  // namespace meterlark
