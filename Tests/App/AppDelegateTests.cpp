#include "App/AppDelegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/UsageStore.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"
#include "StandInContent.h"
#include "Support/FileIO.h"
#include "SpinUntil.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::ScopedEnv;
using testing::StandInContent;
using testing::TempDir;

class CountingProvider final : public Provider {
  public:
    explicit CountingProvider(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    std::string displayName() const override { return id_; }
    ProviderSectionState refresh(std::stop_token stop) const override {
        ++calls;
        if (holdUntilStopped) {
            // Like a stalled request: only a stop request ends it.
            std::mutex mutex;
            std::condition_variable wake;
            std::unique_lock lock(mutex);
            std::stop_callback onStop(stop, [&] {
                std::lock_guard guard(mutex);
                wake.notify_all();
            });
            wake.wait(lock, [&] { return stop.stop_requested(); });
        }
        return ProviderSectionState::notDetected();
    }
    mutable std::atomic<int> calls{0};
    std::atomic<bool> holdUntilStopped{false};

  private:
    std::string id_;
};

using testing::spinUntil;

class AppDelegateTest : public ::testing::Test {
  protected:
    AppDelegateTest()
        : home_("HOME", dir_.path().c_str()),
          data_("XDG_DATA_HOME", (dir_ / "data").c_str()),
          config_("XDG_CONFIG_HOME", (dir_ / "config").c_str()) {
        defaults_->set("vibe.enabled", false);
        for (const char* id : {"codex", "claude", "vibe"})
            providers_[id] = std::make_shared<CountingProvider>(id);
        delegate_ = makeDelegate();
    }

    std::unique_ptr<AppDelegate> makeDelegate() {
        AppDelegate::Dependencies dependencies;
        dependencies.defaults = defaults_;
        dependencies.providers = [this] {
            return std::vector<std::shared_ptr<const Provider>>{providers_["codex"], providers_["claude"],
                                                                providers_["vibe"]};
        };
        dependencies.content = [](const std::vector<UsageStore*>&, UsagePreferences*) {
            return new StandInContent({340, 300});
        };
        return std::make_unique<AppDelegate>(std::move(dependencies));
    }

    ~AppDelegateTest() override {
        delegate_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int calls(const std::string& id) { return providers_[id]->calls.load(); }

    bool idle() {
        for (UsageStore* store : delegate_->stores()) {
            if (store->loading()) return false;
        }
        return true;
    }

    // The triggers recorded in a provider's history, oldest first.
    std::vector<UsageRefreshTrigger> recordedTriggers(const std::string& id) {
        std::vector<UsageRefreshTrigger> triggers;
        const auto file = dir_ / "data" / "Meterlark" / "history" / (id + ".json");
        const FileReadResult content = readWholeFile(file);
        if (!content.ok()) return triggers;
        const auto entries = UsageHistory::decodeArchive(*content.data);
        if (!entries) return triggers;
        for (const auto& entry : *entries)
            triggers.push_back(entry.trigger);
        return triggers;
    }

    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv data_;
    ScopedEnv config_;
    std::shared_ptr<UserDefaults> defaults_ = std::make_shared<UserDefaults>();
    std::map<std::string, std::shared_ptr<CountingProvider>> providers_;
    std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(AppDelegateTest, BuildsOneStorePerProviderInOrder) {
    std::vector<std::string> ids;
    for (UsageStore* store : delegate_->stores())
        ids.push_back(store->providerID());
    EXPECT_EQ(ids, (std::vector<std::string>{"codex", "claude", "vibe"}));
}

// The cache is read on the main thread before the panel can show: once, not once per store.
TEST_F(AppDelegateTest, OneReadOfTheSectionCacheSeedsEveryStore) {
    const auto cacheFile = dir_ / "data" / "Meterlark" / "last-sections.json";
    ProviderSection codex;
    codex.lastUpdated = Date::fromReference(1000);
    ProviderSection vibe;
    vibe.lastUpdated = Date::fromReference(2000);
    SectionStateCache(cacheFile).store(codex, "codex");
    SectionStateCache(cacheFile).store(vibe, "vibe");
    delegate_ = makeDelegate();
    std::map<std::string, std::optional<Date>> seeded;
    for (UsageStore* store : delegate_->stores())
        seeded[store->providerID()] = store->lastUpdated();
    EXPECT_EQ(seeded, (std::map<std::string, std::optional<Date>>{{"codex", Date::fromReference(1000)},
                                                                   {"claude", std::nullopt},
                                                                   {"vibe", Date::fromReference(2000)}}));

    // Each read of a cache that does not decode logs once.
    std::filesystem::resize_file(cacheFile, 10);
    LogCapture capture;
    delegate_ = makeDelegate();
    EXPECT_EQ(capture.records("SectionCache").size(), 1u) << capture.allText();
}

TEST_F(AppDelegateTest, LaunchingShowsThePanelAndRefreshesEachEnabledStoreOnce) {
    delegate_->applicationDidFinishLaunching();
    EXPECT_TRUE(delegate_->panel().isShowing());
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("codex") == 1 && calls("claude") == 1; }));
    EXPECT_EQ(calls("vibe"), 0);
    EXPECT_EQ(recordedTriggers("codex"), std::vector<UsageRefreshTrigger>{UsageRefreshTrigger::panelOpen});
}

TEST_F(AppDelegateTest, TerminatingCancelsRunningRefreshesAndRecordsNothing) {
    providers_["codex"]->holdUntilStopped = true;
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return calls("codex") == 1 && calls("claude") == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !recordedTriggers("claude").empty(); }));

    delegate_->applicationWillTerminate();
    EXPECT_TRUE(spinUntil([&] { return idle(); }, 2000));
    EXPECT_TRUE(recordedTriggers("codex").empty());
    EXPECT_FALSE(delegate_->panel().isShowing());

    // Nothing starts again on the way out.
    delegate_->showHUD();
    EXPECT_TRUE(idle());
    EXPECT_EQ(calls("codex"), 1);
}

TEST_F(AppDelegateTest, EnablingAProviderWhileShownRefreshesOnlyThatOne) {
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("codex") == 1 && calls("claude") == 1; }));

    delegate_->preferences().setEnabled(true, "vibe");
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("vibe") == 1; }));
    EXPECT_EQ(calls("codex"), 1);
    EXPECT_EQ(calls("claude"), 1);
    EXPECT_EQ(recordedTriggers("vibe"),
              std::vector<UsageRefreshTrigger>{UsageRefreshTrigger::providerEnabled});

    // Switching one off refreshes nothing.
    delegate_->preferences().setEnabled(false, "claude");
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(calls("claude"), 1);
}

TEST_F(AppDelegateTest, EnablingAProviderWhileHiddenWaitsForTheNextShowing) {
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("codex") == 1; }));
    delegate_->togglePanel();
    EXPECT_FALSE(delegate_->panel().isShowing());

    delegate_->preferences().setEnabled(true, "vibe");
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(calls("vibe"), 0);

    delegate_->togglePanel();
    EXPECT_TRUE(delegate_->panel().isShowing());
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("vibe") == 1; }));
    EXPECT_EQ(calls("codex"), 2);
    EXPECT_EQ(recordedTriggers("vibe"), std::vector<UsageRefreshTrigger>{UsageRefreshTrigger::panelOpen});
}

std::vector<std::string> menuTexts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    return texts;
}

TEST_F(AppDelegateTest, MenuOffersTheCodexSwitchOnlyWhileCodexIsEnabled) {
    auto menu = delegate_->makeMenu();
    EXPECT_EQ(menuTexts(*menu), (std::vector<std::string>{"Show 5-hour limit", "---", "Quit Meterlark"}));
    QAction* limit = menu->actions().front();
    EXPECT_FALSE(limit->isChecked());
    limit->trigger();
    EXPECT_TRUE(delegate_->preferences().showCodexFiveHourLimit());
    EXPECT_TRUE(delegate_->makeMenu()->actions().front()->isChecked());

    delegate_->preferences().setEnabled(false, "codex");
    EXPECT_EQ(menuTexts(*delegate_->makeMenu()), (std::vector<std::string>{"Quit Meterlark"}));
}

TEST_F(AppDelegateTest, ThePanelsMenuComesFromTheDelegate) {
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate_->panel().menuProvider());
    auto menu = delegate_->panel().menuProvider()();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu).back(), "Quit Meterlark");
}

}  // namespace
}  // namespace meterlark
