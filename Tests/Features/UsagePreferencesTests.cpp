/*
 * Tests UsagePreferences, which reads and writes usage settings through a shared UserDefaults and
 * reports changes through Qt signals. The fixture keeps a defaults file in a temporary folder.
 * reopened() builds a fresh UserDefaults on the same file, so checks through it see what the file
 * holds. The tests pin the defaults for an empty store, which stored value types are honoured, and
 * when a setter writes or notifies. They also cover the static helpers that list provider ids and
 * filter stores.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/UsageStore.h"
#include "ManualMainExecutor.h"
#include "System/UserDefaults.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::TempDir;

class UsagePreferencesTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
    std::shared_ptr<UserDefaults> reopened() { return std::make_shared<UserDefaults>(dir / "defaults.json"); }
};

// With nothing stored, every known provider is enabled, both Codex options are off, there is no
// budget and the reset day is 1.
TEST_F(UsagePreferencesTest, EmptyDefaults) {
    UsagePreferences p(defaults);
    EXPECT_EQ(p.enabledProviderIDs(), (std::set<std::string>{"codex", "claude", "vibe"}));
    EXPECT_FALSE(p.showCodexFiveHourLimit());
    EXPECT_FALSE(p.showCodexCreditsWhenCollapsed());
    EXPECT_FALSE(p.vibeMonthlyBudgetUSD());
    EXPECT_EQ(p.vibeBudgetResetDay(), 1);
}

// Each case stores one value in a UserDefaults built without a path and reads every preference
// back. Only the expected type counts: a text or integer enabled flag leaves the provider on, and
// a text reset day or budget is ignored. An integer budget is read as a double. A reset day of 40
// reads as 31, and a negative budget is returned as stored.
TEST_F(UsagePreferencesTest, StoredValuesAndTheirTypes) {
    struct Case {
        const char* name;
        std::string key;
        UserDefaults::Value value;
        std::set<std::string> enabled;
        int resetDay;
        std::optional<double> budget;
        bool fiveHour;
    } cases[] = {
        {"claude off", "claude.enabled", false, {"codex", "vibe"}, 1, std::nullopt, false},
        {"claude as text stays on",
         "claude.enabled",
         std::string("false"),
         {"codex", "claude", "vibe"},
         1,
         std::nullopt,
         false},
        {"claude as 0 stays on",
         "claude.enabled",
         int64_t{0},
         {"codex", "claude", "vibe"},
         1,
         std::nullopt,
         false},
        {"reset day 40 reads 31",
         "vibe.budgetResetDay",
         int64_t{40},
         {"codex", "claude", "vibe"},
         31,
         std::nullopt,
         false},
        {"reset day as text",
         "vibe.budgetResetDay",
         std::string("5"),
         {"codex", "claude", "vibe"},
         1,
         std::nullopt,
         false},
        {"budget taken as stored",
         "vibe.monthlyBudgetUSD",
         -4.5,
         {"codex", "claude", "vibe"},
         1,
         -4.5,
         false},
        {"budget as integer",
         "vibe.monthlyBudgetUSD",
         int64_t{25},
         {"codex", "claude", "vibe"},
         1,
         25.0,
         false},
        {"budget as text",
         "vibe.monthlyBudgetUSD",
         std::string("25"),
         {"codex", "claude", "vibe"},
         1,
         std::nullopt,
         false},
        {"five-hour as string",
         "codex.showFiveHourLimit",
         std::string("true"),
         {"codex", "claude", "vibe"},
         1,
         std::nullopt,
         false},
        {"five-hour on", "codex.showFiveHourLimit", true, {"codex", "claude", "vibe"}, 1, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = std::make_shared<UserDefaults>();
        d->set(c.key, c.value);
        UsagePreferences p(d);
        EXPECT_EQ(p.enabledProviderIDs(), c.enabled);
        EXPECT_EQ(p.vibeBudgetResetDay(), c.resetDay);
        EXPECT_EQ(p.vibeMonthlyBudgetUSD(), c.budget);
        EXPECT_EQ(p.showCodexFiveHourLimit(), c.fiveHour);
    }
}

// Enabling an already-enabled vibe neither writes nor notifies. Disabling it stores false and
// notifies once, and the other providers' keys stay absent. An unknown id joins the in-memory set
// but is never written, so a reopened file shows only codex and claude.
TEST_F(UsagePreferencesTest, SetEnabledWritesOnlyTheChangedKeyOnce) {
    UsagePreferences p(defaults);
    int notices = 0;
    QObject::connect(&p, &UsagePreferences::enabledProviderIDsChanged, [&] { ++notices; });
    p.setEnabled(true, "vibe");
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(defaults->value("vibe.enabled"));
    p.setEnabled(false, "vibe");
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(reopened()->boolean("vibe.enabled"), false);
    EXPECT_FALSE(reopened()->value("codex.enabled"));
    EXPECT_FALSE(reopened()->value("claude.enabled"));
    p.setEnabled(true, "other");  // kept in the set, never stored
    EXPECT_TRUE(p.enabledProviderIDs().count("other"));
    EXPECT_FALSE(defaults->value("other.enabled"));
    EXPECT_EQ(UsagePreferences(reopened()).enabledProviderIDs(), (std::set<std::string>{"codex", "claude"}));
}

// The value is clamped to 1..31 before it reaches both memory and the file: 0 and -7 become 1, and
// 45 becomes 31.
TEST_F(UsagePreferencesTest, ResetDayIsClampedBeforeStoring) {
    UsagePreferences p(defaults);
    for (auto [assigned, stored] : {std::pair{0, 1}, {45, 31}, {15, 15}, {-7, 1}}) {
        p.setVibeBudgetResetDay(assigned);
        EXPECT_EQ(p.vibeBudgetResetDay(), stored);
        EXPECT_EQ(reopened()->integer("vibe.budgetResetDay"), stored);
    }
}

// 0, -20 and infinity are kept in memory as given, but each removes the stored key. Setting 30
// again after 30 neither notifies nor writes; removing the key first makes any second write
// visible.
TEST_F(UsagePreferencesTest, BudgetWriteRule) {
    UsagePreferences p(defaults);
    p.setVibeMonthlyBudgetUSD(25);
    EXPECT_EQ(reopened()->number("vibe.monthlyBudgetUSD"), 25);
    for (double bad : {0.0, -20.0, double(INFINITY)}) {
        p.setVibeMonthlyBudgetUSD(25);
        p.setVibeMonthlyBudgetUSD(bad);
        EXPECT_EQ(p.vibeMonthlyBudgetUSD(), bad);
        EXPECT_FALSE(reopened()->value("vibe.monthlyBudgetUSD"));
    }
    p.setVibeMonthlyBudgetUSD(30);
    int notices = 0;
    QObject::connect(&p, &UsagePreferences::vibeMonthlyBudgetUSDChanged, [&] { ++notices; });
    defaults->remove("vibe.monthlyBudgetUSD");  // so a second write would show
    p.setVibeMonthlyBudgetUSD(30);
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(defaults->value("vibe.monthlyBudgetUSD"));
    EXPECT_EQ(UsagePreferences(std::make_shared<UserDefaults>()).vibeMonthlyBudgetUSD(), std::nullopt);
}

// Both Codex flags written through their setters read back from a reopened file.
TEST_F(UsagePreferencesTest, CodexOptionsPersist) {
    UsagePreferences p(defaults);
    p.setShowCodexFiveHourLimit(true);
    p.setShowCodexCreditsWhenCollapsed(true);
    UsagePreferences again(reopened());
    EXPECT_TRUE(again.showCodexFiveHourLimit());
    EXPECT_TRUE(again.showCodexCreditsWhenCollapsed());
}

// Minimal Provider whose id and display name are the given string and whose refresh always reports
// not detected. It exists only to build UsageStores.
class NamedProvider : public Provider {
  public:
    explicit NamedProvider(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    std::string displayName() const override { return id_; }
    ProviderSectionState refresh(std::stop_token) const override {
        return ProviderSectionState::notDetected();
    }

  private:
    std::string id_;
};

// The known ids come back as codex, claude, vibe, in that order.
TEST(UsagePreferencesStatic, KnownProviderIDsInDisplayOrder) {
    EXPECT_EQ(UsagePreferences::providerIDs(), (std::vector<std::string>{"codex", "claude", "vibe"}));
}

// The result follows the order of the stores passed in, not the order of the enabled ids: vibe is
// named first, yet codex comes first. claude is not enabled, so it is left out.
TEST(UsagePreferencesStatic, EnabledStoresKeepTheGivenOrder) {
    auto main = std::make_shared<ManualMainExecutor>();
    UsageStore codex(std::make_shared<NamedProvider>("codex"), std::nullopt, nullptr, main);
    UsageStore claude(std::make_shared<NamedProvider>("claude"), std::nullopt, nullptr, main);
    UsageStore vibe(std::make_shared<NamedProvider>("vibe"), std::nullopt, nullptr, main);
    const auto out = UsagePreferences::enabledStores({&codex, &claude, &vibe}, {"vibe", "codex"});
    EXPECT_EQ(out, (std::vector<UsageStore*>{&codex, &vibe}));
}

}  // namespace
}  // namespace meterlark
