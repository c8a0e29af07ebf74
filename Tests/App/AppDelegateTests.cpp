#include "App/AppDelegate.h"
#include "App/SettingsWindowController.h"
#include "App/VibeBudgetEditor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "App/SettingsWindowController.h"
#include "App/ShortcutFallbackItem.h"
#include "App/Shortcuts/HotKeyShortcutStore.h"
#include "Core/FileIO.h"
#include "DarkLook.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/UsageStore.h"
#include "SpinUntil.h"
#include "StandInContent.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"
#include "System/X11/KeyboardLayout.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::ScopedEnv;
using testing::StandInContent;
using testing::TempDir;

// A provider whose refresh counts its calls and always reports notDetected. With holdUntilStopped
// set, refresh blocks until its stop token is requested, so a test can keep one refresh running
// and see what cancelling it does.
class CountingProvider final : public Provider {
  public:
    explicit CountingProvider(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    std::string displayName() const override { return id_; }
    ProviderSectionState refresh(std::stop_token stop) const override {
        // calls is mutable and atomic so a const refresh can bump it while the test thread polls
        // it through calls().
        ++calls;
        if (holdUntilStopped) {
            // Like a stalled request: only a stop request ends it.
            std::mutex mutex;
            std::condition_variable wake;
            std::unique_lock lock(mutex);
            // The callback takes the mutex before notifying, so a stop that lands between the
            // waiter's predicate check and its sleep cannot be lost.
            std::stop_callback onStop(stop, [&] {
                std::lock_guard guard(mutex);
                wake.notify_all();
            });
            // The predicate re-reads stop_requested, so a spurious wake-up does not end the hold
            // early.
            wake.wait(lock, [&] { return stop.stop_requested(); });
        }
        // Held or not, every refresh ends with the same state, so only the number of calls and the
        // recorded triggers tell refreshes apart.
        return ProviderSectionState::notDetected();
    }
    mutable std::atomic<int> calls{0};
    std::atomic<bool> holdUntilStopped{false};

  private:
    std::string id_;
};

using testing::spinUntil;

// A registry over a fake backend that remembers what is grabbed and refuses keys on request.
struct FakeKeys {
    // A key code and modifiers exactly as the backend received them; the defaulted == lets tests
    // compare optional grabs with EXPECT_EQ.
    struct Grab {
        uint32_t keyCode = 0;
        uint32_t modifiers = 0;
        friend bool operator==(const Grab&, const Grab&) = default;
    };
    // Keyed by the raw id the registry passes in: toggle() reads id 1 and settings() reads id 2.
    std::map<uint32_t, Grab> grabbed;         // by raw id
    // A key code listed here makes registration return that status and grab nothing.
    std::map<uint32_t, int32_t> refusedKeys;  // key code -> status
    // Returned by the backend's first callable; a non-zero value makes the handler itself fail,
    // whatever the key.
    int32_t handlerStatus = 0;
    // Starts at 1 and grows by one per successful grab only, so an unchanged value proves no key
    // was released and taken again.
    uint64_t nextReference = 1;
    // Lets unregistering by reference find which raw id's grab to erase.
    std::map<uint64_t, uint32_t> references;  // reference -> raw id

    // The GlobalHotKey the delegate receives, built from three lambdas: handler status, register,
    // unregister. They capture this, so a FakeKeys must outlive any delegate that holds &registry.
    GlobalHotKey registry{
        GlobalHotKey::Backend{[this] { return handlerStatus; },
                              [this](uint32_t keyCode, uint32_t modifiers, uint32_t rawID) {
                                  GlobalHotKey::Backend::Registered answer;
                                  // A refused key answers with its status and no reference,
                                  // leaving grabbed untouched.
                                  if (auto it = refusedKeys.find(keyCode); it != refusedKeys.end()) {
                                      answer.status = it->second;
                                      return answer;
                                  }
                                  // Registering an id that is already grabbed overwrites its
                                  // entry, so at most one grab per id is ever recorded.
                                  grabbed[rawID] = {keyCode, modifiers};
                                  // Post-increment: the first grab gets reference 1 and leaves
                                  // nextReference at 2.
                                  answer.reference = nextReference;
                                  references[nextReference++] = rawID;
                                  return answer;
                              },
                              [this](uint64_t reference) {
                                  // An unknown or already released reference is ignored, so
                                  // releasing twice changes nothing.
                                  if (auto it = references.find(reference); it != references.end()) {
                                      grabbed.erase(it->second);
                                      references.erase(it);
                                  }
                              }}};

    std::optional<Grab> toggle() const { return at(1); }
    std::optional<Grab> settings() const { return at(2); }
    // nullopt when nothing is grabbed under that id, so EXPECT_FALSE(keys_->settings()) means the
    // settings key is not registered.
    std::optional<Grab> at(uint32_t id) const {
        auto it = grabbed.find(id);
        return it == grabbed.end() ? std::nullopt : std::optional<Grab>(it->second);
    }
};

// The grab the fake records for the stored default toggle shortcut; tests compare keys_->toggle()
// with it.
constexpr FakeKeys::Grab kDefaultToggle{37, 0x1900};
// A refusal status the delegate reports as "already in use" (ShortcutCommitResult::inUse, and the
// in-use reason on the tray item).
constexpr int32_t kInUse = -9878;

class AppDelegateTest : public ::testing::Test {
  protected:
    // dir_ is declared before the three ScopedEnv members, so the temporary path exists when they
    // are built; the delegate then writes its cache and history under dir_/data.
    AppDelegateTest()
        : home_("HOME", dir_.path().c_str()),
          data_("XDG_DATA_HOME", (dir_ / "data").c_str()),
          config_("XDG_CONFIG_HOME", (dir_ / "config").c_str()) {
        // Set before the first delegate is built, so "vibe" starts disabled; tests expect its
        // refresh count to stay 0 unless they enable it.
        defaults_->set("vibe.enabled", false);
        // The providers exist before makeDelegate runs, since the providers lambda reads them out
        // of providers_.
        for (const char* id : {"codex", "claude", "vibe"})
            providers_[id] = std::make_shared<CountingProvider>(id);
        delegate_ = makeDelegate();
    }

    // Builds a fresh Dependencies each call, so a test can rebuild the delegate after changing
    // keys_, the defaults or the cache file.
    std::unique_ptr<AppDelegate> makeDelegate() {
        AppDelegate::Dependencies dependencies;
        dependencies.defaults = defaults_;
        // Always codex, claude, vibe in that order; BuildsOneStorePerProviderInOrder relies on it.
        dependencies.providers = [this] {
            return std::vector<std::shared_ptr<const Provider>>{providers_["codex"], providers_["claude"],
                                                                providers_["vibe"]};
        };
        dependencies.content = [](const std::vector<UsageStore*>&, UsagePreferences*) {
            return new StandInContent({340, 300});
        };
        // Points into the FakeKeys that keys_ currently owns; replacing keys_ leaves this pointer
        // dangling unless the delegate goes first.
        dependencies.hotKeys = &keys_->registry;
        // Keeps the delegate's callback so a test can fire a click away by hand. The returned
        // handle owns a null pointer with a custom deleter, and shared_ptr still calls that
        // deleter once the last owner lets go, which sets clickAwayReleased_.
        dependencies.clickAway = [this](std::function<void()> onClickAway) -> std::shared_ptr<void> {
            clickAway_ = std::move(onClickAway);
            return std::shared_ptr<void>(nullptr, [this](void*) { clickAwayReleased_ = true; });
        };
        dependencies.keyName = [](uint32_t keyCode) { return tableKeyName(keyCode); };
        // Only ',' resolves, to commaKey_; with commaKey_ empty the layout has no comma key and
        // the delegate falls back to key 43.
        dependencies.layoutKeyCode = [this](char32_t c) { return c == U',' ? commaKey_ : std::nullopt; };
        // Counts every attempt and reports success only while relaunchWorks_ is true.
        dependencies.relaunch = [this] {
            ++relaunches_;
            return relaunchWorks_;
        };
        dependencies.terminate = [this] { ++terminations_; };
        dependencies.showHelp = [this] { ++helpShown_; };
        return std::make_unique<AppDelegate>(std::move(dependencies));
    }

    // The delegate goes first, then pending deleteLater calls run, so objects it scheduled for
    // deletion are gone while the temporary folder and environment, destroyed after this body,
    // still exist.
    ~AppDelegateTest() override {
        delegate_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Only "codex", "claude" and "vibe" exist in providers_; operator[] on any other id would
    // insert an empty pointer.
    int calls(const std::string& id) { return providers_[id]->calls.load(); }

    // True when no store is loading; paired with spinUntil it waits until every refresh that
    // started has finished.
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
    std::unique_ptr<FakeKeys> keys_ = std::make_unique<FakeKeys>();
    std::function<void()> clickAway_;
    bool clickAwayReleased_ = false;
    std::optional<uint32_t> commaKey_;
    int relaunches_ = 0;
    bool relaunchWorks_ = true;
    int terminations_ = 0;
    int helpShown_ = 0;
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
    // The cache lives under XDG_DATA_HOME; only codex and vibe get entries, so claude's store
    // should be seeded with no date.
    const auto cacheFile = dir_ / "data" / "Meterlark" / "last-sections.json";
    ProviderSection codex;
    codex.lastUpdated = Date::fromReference(1000);
    ProviderSection vibe;
    vibe.lastUpdated = Date::fromReference(2000);
    SectionStateCache(cacheFile).store(codex, "codex");
    SectionStateCache(cacheFile).store(vibe, "vibe");
    // Rebuilt so the new delegate reads the cache written above; the fixture's delegate was built
    // before it existed.
    delegate_ = makeDelegate();
    std::map<std::string, std::optional<Date>> seeded;
    for (UsageStore* store : delegate_->stores())
        seeded[store->providerID()] = store->lastUpdated();
    EXPECT_EQ(seeded, (std::map<std::string, std::optional<Date>>{{"codex", Date::fromReference(1000)},
                                                                  {"claude", std::nullopt},
                                                                  {"vibe", Date::fromReference(2000)}}));

    // Each read of a cache that does not decode logs once.
    std::filesystem::resize_file(cacheFile, 10);
    // Created before the delegate so it captures the log written while the cache is loaded.
    LogCapture capture;
    delegate_ = makeDelegate();
    EXPECT_EQ(capture.records("SectionCache").size(), 1u) << capture.allText();
}

// vibe is disabled by the fixture, so launching refreshes codex and claude once each, and the
// history records the first refresh as panelOpen.
TEST_F(AppDelegateTest, LaunchingShowsThePanelAndRefreshesEachEnabledStoreOnce) {
    delegate_->applicationDidFinishLaunching();
    EXPECT_TRUE(delegate_->panel().isShowing());
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("codex") == 1 && calls("claude") == 1; }));
    EXPECT_EQ(calls("vibe"), 0);
    EXPECT_EQ(recordedTriggers("codex"), std::vector<UsageRefreshTrigger>{UsageRefreshTrigger::panelOpen});
}

TEST_F(AppDelegateTest, TerminatingCancelsRunningRefreshesAndRecordsNothing) {
    // codex's refresh will block until stopped; claude's finishes, and the second wait makes sure
    // its history is written before termination.
    providers_["codex"]->holdUntilStopped = true;
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return calls("codex") == 1 && calls("claude") == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !recordedTriggers("claude").empty(); }));

    // Termination must stop codex's blocked refresh within the 2000 ms the next wait allows, and
    // the cancelled refresh must leave no history entry.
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

    // Enabling vibe while the panel shows refreshes vibe alone, recorded as providerEnabled rather
    // than panelOpen.
    delegate_->preferences().setEnabled(true, "vibe");
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("vibe") == 1; }));
    EXPECT_EQ(calls("codex"), 1);
    EXPECT_EQ(calls("claude"), 1);
    EXPECT_EQ(recordedTriggers("vibe"),
              std::vector<UsageRefreshTrigger>{UsageRefreshTrigger::providerEnabled});

    // Switching one off refreshes nothing.
    delegate_->preferences().setEnabled(false, "claude");
    // The predicate is always false, so this just runs the event loop for 100 ms to let any stray
    // refresh start before the count is checked.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(calls("claude"), 1);
}

TEST_F(AppDelegateTest, EnablingAProviderWhileHiddenWaitsForTheNextShowing) {
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("codex") == 1; }));
    // Toggling hides the panel; an enable while hidden must wait for the next showing.
    delegate_->togglePanel();
    EXPECT_FALSE(delegate_->panel().isShowing());

    delegate_->preferences().setEnabled(true, "vibe");
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(calls("vibe"), 0);

    // Showing again refreshes every enabled store: codex reaches 2 and vibe 1, and vibe's only
    // trigger is panelOpen, not providerEnabled.
    delegate_->togglePanel();
    EXPECT_TRUE(delegate_->panel().isShowing());
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("vibe") == 1; }));
    EXPECT_EQ(calls("codex"), 2);
    EXPECT_EQ(recordedTriggers("vibe"), std::vector<UsageRefreshTrigger>{UsageRefreshTrigger::panelOpen});
}

// Each item's text as a menu shows it ("Settings…\tSuper+," with its key after the tab), and "---"
// for separators; disabled items are marked "(off)".
std::vector<std::string> menuTexts(const QMenu& menu) {
    // For example, a disabled "Check for Updates…" becomes "Check for Updates… (off)", and a
    // separator becomes "---".
    std::vector<std::string> texts;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            texts.push_back("---");
            continue;
        }
        std::string text = action->text().toStdString();
        if (!action->isEnabled()) text += " (off)";
        texts.push_back(text);
    }
    return texts;
}

// First action whose text starts with prefix, or nullptr. A prefix match lets "Settings…" find
// "Settings…\tSuper+," and "Quit" find "Quit Meterlark".
QAction* itemNamed(const QMenu& menu, const QString& prefix) {
    for (QAction* action : menu.actions()) {
        if (action->text().startsWith(prefix)) return action;
    }
    return nullptr;
}

TEST_F(AppDelegateTest, TheMenuStartsWithTheEnabledProvidersItems) {
    // The tail every menu ends with, whatever is enabled; "Check for Updates…" is disabled in this
    // setup.
    const std::vector<std::string> rest = {"Settings…\tSuper+,",
                                           "Check for Updates… (off)",
                                           "Meterlark Help",
                                           "Restart Meterlark",
                                           "---",
                                           "Send Feedback…",
                                           "Leave a Tip",
                                           "---",
                                           "Quit Meterlark"};
    struct Case {
        std::set<std::string> enabled;
        std::vector<std::string> first;
    };
    // codex adds the 5-hour item and vibe the budget item, each followed by one separator; claude
    // alone, or nothing enabled, adds no head and no separator.
    const Case cases[] = {
        {{"claude"}, {}},
        {{"codex", "claude"}, {"Show 5-hour limit", "---"}},
        {{"codex", "vibe"}, {"Show 5-hour limit", "Set Vibe Monthly Budget…", "---"}},
        {{"vibe"}, {"Set Vibe Monthly Budget…", "---"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        for (const char* id : {"codex", "claude", "vibe"})
            delegate_->preferences().setEnabled(c.enabled.count(id) > 0, id);
        std::vector<std::string> expected = c.first;
        expected.insert(expected.end(), rest.begin(), rest.end());
        auto menu = delegate_->makeMenu();
        EXPECT_EQ(menuTexts(*menu), expected) << c.enabled.size() << " enabled";
        // Each menu's Quit item carries Ctrl+Q, whatever is enabled.
        EXPECT_EQ(itemNamed(*menu, "Quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }
}

TEST_F(AppDelegateTest, TheFiveHourItemFlipsTheSettingAndShowsIt) {
    auto menu = delegate_->makeMenu();
    QAction* limit = itemNamed(*menu, "Show 5-hour limit");
    ASSERT_NE(limit, nullptr);
    EXPECT_FALSE(limit->isChecked());
    // Triggering flips the stored preference and the item's check mark, and a newly made menu
    // starts from the stored value.
    limit->trigger();
    EXPECT_TRUE(delegate_->preferences().showCodexFiveHourLimit());
    EXPECT_TRUE(limit->isChecked());
    EXPECT_TRUE(itemNamed(*delegate_->makeMenu(), "Show 5-hour limit")->isChecked());
}

TEST_F(AppDelegateTest, MenuItemsThatOpenAnotherWindowPutThePanelAway) {
    delegate_->applicationDidFinishLaunching();
    auto menu = delegate_->makeMenu();
    // Help hides the panel, and the settings key is released with it, since that key is held only
    // while the panel shows.
    itemNamed(*menu, "Meterlark Help")->trigger();
    EXPECT_FALSE(delegate_->panel().isShowing());
    EXPECT_EQ(helpShown_, 1);
    EXPECT_FALSE(keys_->settings()) << "the settings key goes with the panel";

    // The HUD is shown again before Quit is triggered from a fresh menu, which must call terminate
    // once.
    delegate_->showHUD();
    itemNamed(*delegate_->makeMenu(), "Quit Meterlark")->trigger();
    EXPECT_EQ(terminations_, 1);
}

TEST_F(AppDelegateTest, SavingTheVibeBudgetStoresItAndRefreshesEveryEnabledStore) {
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("codex") == 1 && calls("claude") == 1; }));
    // Seeded values must show in the editor as the text "50" and the day 3.
    delegate_->preferences().setVibeMonthlyBudgetUSD(50.0);
    delegate_->preferences().setVibeBudgetResetDay(3);

    delegate_->editVibeBudget();
    // The editor is one shared instance, so the second editVibeBudget below opens the same fields.
    VibeBudgetEditor& editor = VibeBudgetEditor::shared();
    ASSERT_TRUE(editor.window() && editor.window()->isVisible());
    EXPECT_EQ(editor.amountField()->text(), "50");
    EXPECT_EQ(editor.dayField()->value(), 3);
    EXPECT_TRUE(delegate_->panel().isShowing()) << "the panel stays open";

    editor.amountField()->setText("80");
    editor.dayField()->setValue(12);
    // Saving stores 80 and 12 in preferences and defaults, then refreshes every enabled store with
    // the settingsChanged trigger; vibe is disabled and stays at 0 calls.
    editor.saveButton()->click();
    EXPECT_EQ(delegate_->preferences().vibeMonthlyBudgetUSD(), 80.0);
    EXPECT_EQ(delegate_->preferences().vibeBudgetResetDay(), 12);
    EXPECT_EQ(defaults_->number("vibe.monthlyBudgetUSD"), 80.0);
    ASSERT_TRUE(spinUntil([&] { return idle() && calls("codex") == 2 && calls("claude") == 2; }));
    EXPECT_EQ(calls("vibe"), 0) << "a disabled provider is not refreshed";
    EXPECT_EQ(recordedTriggers("claude"),
              (std::vector<UsageRefreshTrigger>{UsageRefreshTrigger::panelOpen,
                                                UsageRefreshTrigger::settingsChanged}));

    // An emptied amount removes the budget.
    delegate_->editVibeBudget();
    // An empty amount clears the budget in preferences and removes the key from defaults.
    editor.amountField()->clear();
    editor.saveButton()->click();
    EXPECT_EQ(delegate_->preferences().vibeMonthlyBudgetUSD(), std::nullopt);
    EXPECT_FALSE(defaults_->value("vibe.monthlyBudgetUSD").has_value());
}

TEST_F(AppDelegateTest, SettingsOpenFromTheMenuInPlaceOfThePanelAndStayOneWindow) {
    delegate_->applicationDidFinishLaunching();
    auto menu = delegate_->makeMenu();
    QAction* settingsItem = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith("Settings…")) settingsItem = action;
    }
    ASSERT_NE(settingsItem, nullptr);
    // Settings takes the panel's place: the panel hides, the window shows and is marked as placed.
    settingsItem->trigger();

    EXPECT_FALSE(delegate_->panel().isShowing());
    QWidget* window = delegate_->settings().window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(delegate_->settings().hasBeenPlaced());

    // Closing and opening again must give the same QWidget, not a second window.
    window->close();
    delegate_->togglePanel();
    delegate_->openSettings();
    EXPECT_EQ(delegate_->settings().window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(delegate_->panel().isShowing());
}

TEST_F(AppDelegateTest, TheToggleKeyIsRegisteredAtLaunchAndTheSettingsKeyOnlyWhileThePanelShows) {
    // The layout reports "," on key 59, so the settings grab is {59, 0x100} rather than a fixed
    // key.
    commaKey_ = 59;  // a layout whose "," is on another key
    delegate_->applicationDidFinishLaunching();
    EXPECT_EQ(keys_->toggle(), kDefaultToggle);
    EXPECT_EQ(keys_->settings(), (FakeKeys::Grab{59, 0x100}));
    EXPECT_EQ(delegate_->shortcutFallback(), nullptr);

    // Dispatching id 1 acts like pressing the toggle key: the panel hides and the settings key is
    // released, while the toggle stays grabbed.
    keys_->registry.dispatch(1);  // the toggle key
    EXPECT_FALSE(delegate_->panel().isShowing());
    EXPECT_FALSE(keys_->settings());
    EXPECT_EQ(keys_->toggle(), kDefaultToggle);

    // A layout change while hidden registers nothing.
    commaKey_ = 51;
    emit KeyboardLayoutNotice::shared().changed();
    EXPECT_FALSE(keys_->settings());

    keys_->registry.dispatch(1);
    EXPECT_TRUE(delegate_->panel().isShowing());
    EXPECT_EQ(keys_->settings(), (FakeKeys::Grab{51, 0x100}));
    // A layout change that leaves "," where it was keeps the grab: a Super-Comma pressed meanwhile
    // never meets a moment without it.
    const uint64_t references = keys_->nextReference;
    emit KeyboardLayoutNotice::shared().changed();
    EXPECT_EQ(keys_->settings(), (FakeKeys::Grab{51, 0x100}));
    EXPECT_EQ(keys_->nextReference, references) << "not let go and taken again";
    // While shown, a layout change moves the settings key to the new layout's ",".
    commaKey_ = std::nullopt;
    emit KeyboardLayoutNotice::shared().changed();
    EXPECT_EQ(keys_->settings(), (FakeKeys::Grab{43, 0x100})) << "no \",\" key: the US comma key";

    // Dispatching id 2 acts like the settings key: Settings opens in place of the panel.
    keys_->registry.dispatch(2);  // the settings key
    EXPECT_FALSE(delegate_->panel().isShowing());
    EXPECT_TRUE(delegate_->settings().window()->isVisible());
    delegate_->settings().window()->close();
}

TEST_F(AppDelegateTest, AToggleKeyThatCannotBeHadShowsTheTrayItemWithItsReason) {
    struct Case {
        // A non-zero refused status makes the backend refuse key 37; otherwise handler is set
        // non-zero, so the handler itself fails.
        int32_t refused;  // status of the key's registration; 0: the handler fails instead
        int32_t handler;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {kInUse,
         0,
         {"Control–Alt–Super–L is already in use.",
          "Free this shortcut in the other app, or choose another in Settings."}},
        {-50,
         0,
         {"The desktop could not enable Control–Alt–Super–L.", "Use Show HUD below, or try Retry Shortcut."}},
        {0,
         -50,
         {"The desktop could not enable Control–Alt–Super–L.", "Use Show HUD below, or try Retry Shortcut."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        // The old delegate goes before keys_ is replaced, since it holds a pointer to the old
        // registry; the new delegate is then built on the new FakeKeys.
        delegate_.reset();
        keys_ = std::make_unique<FakeKeys>();
        keys_->handlerStatus = c.handler;
        if (c.refused != 0) keys_->refusedKeys[37] = c.refused;
        delegate_ = makeDelegate();
        delegate_->applicationDidFinishLaunching();
        EXPECT_TRUE(delegate_->panel().isShowing()) << "the panel opens all the same";

        ShortcutFallbackItem* item = delegate_->shortcutFallback();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->trayIcon()->toolTip(),
                  "Meterlark: shortcut unavailable. Click for Show HUD and Retry Shortcut.");
        // The two reason lines head the menu, disabled, so they read as text rather than commands.
        std::vector<std::string> expected = {c.lines[0] + " (off)", c.lines[1] + " (off)"};
        for (const char* rest : {"---", "Show HUD", "Retry Shortcut", "Settings…\tSuper+,",
                                 "Check for Updates… (off)", "Meterlark Help", "---", "Quit Meterlark"})
            expected.push_back(rest);
        EXPECT_EQ(menuTexts(*item->menu()), expected);
        EXPECT_TRUE(testing::looksDark(item->menu())) << "dark like the panel it stands in for";

        // Retry once the key is free again: the item goes.
        keys_->handlerStatus = 0;
        keys_->refusedKeys.clear();
        itemNamed(*item->menu(), "Retry Shortcut")->trigger();
        EXPECT_EQ(delegate_->shortcutFallback(), nullptr);
        EXPECT_EQ(keys_->toggle(), kDefaultToggle);
    }
}

TEST_F(AppDelegateTest, TheTrayItemsShowHudOpensThePanel) {
    keys_->refusedKeys[37] = kInUse;
    delegate_->applicationDidFinishLaunching();
    // The panel is hidden first, so only Show HUD can bring it back.
    delegate_->hidePanel();
    itemNamed(*delegate_->shortcutFallback()->menu(), "Show HUD")->trigger();
    EXPECT_TRUE(delegate_->panel().isShowing());
}

TEST_F(AppDelegateTest, ANewShortcutIsStoredOnlyWhenItCanBeRegistered) {
    delegate_->applicationDidFinishLaunching();
    const HotKeyShortcut free{0, 0x1100};       // Control-Super-A
    const HotKeyShortcut taken{11, 0x1100};     // Control-Super-B
    const HotKeyShortcut rejected{45, 0x1100};  // Control-Super-N
    // 11 is refused as in use and 45 with -50; key 0 is free.
    keys_->refusedKeys = {{11, kInUse}, {45, -50}};

    // A refused commit keeps the old shortcut grabbed and leaves the stored one at the default.
    EXPECT_EQ(delegate_->commitShortcut(taken), ShortcutCommitResult::inUse());
    EXPECT_EQ(keys_->toggle(), kDefaultToggle) << "the stored shortcut is registered again";
    EXPECT_EQ(delegate_->commitShortcut(rejected), ShortcutCommitResult::failed(-50));
    EXPECT_EQ(HotKeyShortcutStore(defaults_).current(), HotKeyShortcut::defaultToggle());

    // Only a commit the backend accepts is grabbed and written to the store.
    EXPECT_EQ(delegate_->commitShortcut(free), ShortcutCommitResult::accepted());
    EXPECT_EQ(keys_->toggle(), (FakeKeys::Grab{0, 0x1100}));
    EXPECT_EQ(HotKeyShortcutStore(defaults_).current(), free);
}

TEST_F(AppDelegateTest, ACommittedShortcutRemovesTheTrayItem) {
    keys_->refusedKeys[37] = kInUse;
    delegate_->applicationDidFinishLaunching();
    ASSERT_NE(delegate_->shortcutFallback(), nullptr);
    // An accepted shortcut replaces the one that failed, so the tray item goes.
    EXPECT_EQ(delegate_->commitShortcut({0, 0x1100}), ShortcutCommitResult::accepted());
    EXPECT_EQ(delegate_->shortcutFallback(), nullptr);
}

TEST_F(AppDelegateTest, RecordingReleasesTheToggleKeyUntilItEnds) {
    delegate_->applicationDidFinishLaunching();
    // While a shortcut is being recorded the toggle key is released, and it is grabbed again when
    // recording ends.
    delegate_->recordingChanged(true);
    EXPECT_FALSE(keys_->toggle());
    delegate_->recordingChanged(false);
    EXPECT_EQ(keys_->toggle(), kDefaultToggle);
}

TEST_F(AppDelegateTest, AClickInAnotherApplicationHidesThePanel) {
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(clickAway_);
    // The first click away hides the panel; a second one while hidden must leave it hidden.
    clickAway_();
    EXPECT_FALSE(delegate_->panel().isShowing());
    clickAway_();  // while hidden: nothing changes
    EXPECT_FALSE(delegate_->panel().isShowing());
}

TEST_F(AppDelegateTest, TerminatingReleasesEveryKeyAndTheClickWatch) {
    delegate_->applicationDidFinishLaunching();
    ASSERT_TRUE(keys_->toggle() && keys_->settings());
    // Termination releases every grab and lets go of the click-away handle, which runs its
    // deleter.
    delegate_->applicationWillTerminate();
    EXPECT_TRUE(keys_->grabbed.empty());
    EXPECT_TRUE(clickAwayReleased_);
}

TEST_F(AppDelegateTest, RestartQuitsOnceTheNewCopyStartedAndRunsOnWhenItCannot) {
    delegate_->applicationDidFinishLaunching();
    // A failed relaunch does not terminate and grabs the keys again; a successful one terminates
    // once and leaves every key released.
    relaunchWorks_ = false;
    itemNamed(*delegate_->makeMenu(), "Restart Meterlark")->trigger();
    EXPECT_EQ(relaunches_, 1);
    EXPECT_EQ(terminations_, 0);
    EXPECT_EQ(keys_->toggle(), kDefaultToggle) << "the keys are taken back";
    EXPECT_TRUE(keys_->settings());

    relaunchWorks_ = true;
    delegate_->restart();
    EXPECT_EQ(relaunches_, 2);
    EXPECT_EQ(terminations_, 1);
    EXPECT_TRUE(keys_->grabbed.empty()) << "the new copy takes the keys";
}

TEST_F(AppDelegateTest, BothMenusQuitWithTheOneApplicationWideCommand) {
    keys_->refusedKeys[37] = kInUse;
    delegate_->applicationDidFinishLaunching();
    // One application-wide Ctrl+Q command, even with the fallback tray item up.
    QAction* quit = delegate_->quitCommand();
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
    ASSERT_NE(delegate_->shortcutFallback(), nullptr);
    auto panelMenu = delegate_->makeMenu();
    int quits = 0;
    std::vector<QAction*> items;
    for (QMenu* menu : {panelMenu.get(), delegate_->shortcutFallback()->menu()}) {
        QAction* item = itemNamed(*menu, "Quit Meterlark");
        ASSERT_NE(item, nullptr);
        // The menu's own item, not the command itself: Qt publishes an action to screen readers
        // only in the first menu that showed it.
        EXPECT_NE(item, quit);
        EXPECT_EQ(std::count(items.begin(), items.end(), item), 0) << "not the other menu's";
        items.push_back(item);
        // Each menu shows the key on its own item, which never claims it: Ctrl+Q stays the
        // command's alone, so it is never ambiguous while a menu is open.
        EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        EXPECT_TRUE(item->isShortcutVisibleInContextMenu());
        item->trigger();
        EXPECT_EQ(terminations_, ++quits);
    }
}

// Ctrl+Q quits once, from one of our windows or from either menu open over it: the menus' items
// show the key without claiming it, so it is never ambiguous.
TEST_F(AppDelegateTest, CtrlQFiresOnceWithAMenuOpen) {
    keys_->refusedKeys[37] = kInUse;
    delegate_->applicationDidFinishLaunching();
    // A window of ours that carries the command, with both menus popped up over it.
    StandInContent window({300, 200});
    window.addAction(delegate_->quitCommand());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto panelMenu = delegate_->makeMenu();
    QMenu* trayMenu = delegate_->shortcutFallback()->menu();
    panelMenu->popup(QPoint(0, 0));
    trayMenu->popup(QPoint(0, 0));
    int quits = 0;
    for (QWidget* receiver : {static_cast<QWidget*>(&window), static_cast<QWidget*>(panelMenu.get()),
                              static_cast<QWidget*>(trayMenu)}) {
        SCOPED_TRACE(receiver->metaObject()->className());
        // Ctrl+Q sent to each receiver in turn must add exactly one termination; a second handler
        // would count two, and an ambiguous shortcut none.
        QTest::keyClick(receiver, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(terminations_, ++quits);
    }
    panelMenu->close();
    trayMenu->close();
}

// A screen reader reads a menu's items through the accessible interfaces Qt keeps per action. The
// panel's menu is deleted when it closes and the tray item's is replaced after a failed retry; the
// menus that come after must still publish every item, Quit included.
TEST_F(AppDelegateTest, EveryItemOfBothMenusCanBeReadAtEveryOpening) {
    keys_->refusedKeys[37] = kInUse;
    defaults_->set("vibe.enabled", true);
    delegate_->applicationDidFinishLaunching();
    const auto expectReadable = [](QMenu& menu) {
        // Popping up the menu comes before querying, so the accessible interface and its children
        // describe the shown menu.
        menu.popup(QPoint(0, 0));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&menu);
        ASSERT_NE(accessible, nullptr);
        // One accessible child per action, separators included, so child i matches
        // actions().at(i).
        ASSERT_EQ(accessible->childCount(), menu.actions().size());
        for (int i = 0; i < accessible->childCount(); ++i) {
            SCOPED_TRACE(i);
            QAccessibleInterface* item = accessible->child(i);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(item->isValid());
            if (item->role() == QAccessible::Separator) continue;
            // Named by the item's text; a key written after a tab comes with it.
            EXPECT_EQ(item->text(QAccessible::Name), menu.actions().at(i)->text());
        }
        // The last child must be Quit, with Ctrl+Q as its accelerator text.
        QAccessibleInterface* quit = accessible->child(accessible->childCount() - 1);
        EXPECT_EQ(quit->text(QAccessible::Name), QStringLiteral("Quit Meterlark"));
        EXPECT_EQ(quit->text(QAccessible::Accelerator), QKeySequence(Qt::CTRL | Qt::Key_Q).toString());
        menu.close();
    };
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        // The menu is a temporary destroyed at the end of this statement, so each opening reads a
        // newly made panel menu.
        expectReadable(*delegate_->makeMenu());
        ShortcutFallbackItem* item = delegate_->shortcutFallback();
        ASSERT_NE(item, nullptr);
        expectReadable(*item->menu());
        // Retry Shortcut fails again: the tray item gets a new menu, the old one goes.
        itemNamed(*item->menu(), "Retry Shortcut")->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(AppDelegateTest, ARetryThatFailsAgainGivesTheTrayItemANewMenuAndKeepsIt) {
    keys_->refusedKeys[37] = kInUse;
    delegate_->applicationDidFinishLaunching();
    for (int retry = 1; retry <= 2; ++retry) {
        SCOPED_TRACE(retry);
        ShortcutFallbackItem* item = delegate_->shortcutFallback();
        ASSERT_NE(item, nullptr);
        // A QPointer becomes null when its menu is destroyed, which shows when the old menu goes.
        QPointer<QMenu> earlier = item->menu();
        // Delivered as the menu delivers a click, with the menu still in use afterwards.
        QAction* retryItem = itemNamed(*earlier, "Retry Shortcut");
        // The retry runs from the menu's own item while that menu is still in use; the old menu
        // must survive it, with all 10 items of the fallback menu.
        retryItem->trigger();
        ASSERT_FALSE(earlier.isNull()) << "the menu that delivers the click outlives it";
        EXPECT_EQ(earlier->actions().size(), 10);
        EXPECT_EQ(delegate_->shortcutFallback(), item);
        EXPECT_NE(item->menu(), earlier.data());
        // The same tray item stays, and its icon shows the new menu.
        EXPECT_EQ(item->trayIcon()->contextMenu(), item->menu());
        // Only once deferred deletes run is the old menu destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(earlier.isNull()) << "and goes once the event loop is back";
    }
}

TEST_F(AppDelegateTest, ThePanelsMenuComesFromTheDelegate) {
    delegate_->applicationDidFinishLaunching();
    // The panel asks the delegate for its menu through menuProvider; the menu it returns ends with
    // Quit.
    ASSERT_TRUE(delegate_->panel().menuProvider());
    auto menu = delegate_->panel().menuProvider()();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu).back(), "Quit Meterlark");
}

}  // namespace
}  // namespace meterlark
