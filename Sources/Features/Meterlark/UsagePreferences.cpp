/*
 * Holds the user's usage settings in memory, mirrored in the user defaults. The constructor reads
 * each key once and falls back to defaults for missing values. Each setter returns early when
 * given the current value. Otherwise it updates the field, writes or removes the key and emits the
 * matching signal.
 */
#include "Features/Meterlark/UsagePreferences.h"

#include <algorithm>
#include <cmath>

#include "Features/Meterlark/UsageStore.h"
#include "Providers/Model/ProviderList.h"
#include "Providers/Vibe/VibeUsageProvider.h"
#include "System/UserDefaults.h"

namespace meterlark {

namespace {

constexpr const char* kShowFiveHour = "codex.showFiveHourLimit";
constexpr const char* kShowCreditsCollapsed = "codex.showCreditsWhenCollapsed";
// The provider reads the budget under the same keys at every refresh.
constexpr const char* kBudget = VibeUsageProvider::kBudgetKey;
constexpr const char* kResetDay = VibeUsageProvider::kResetDayKey;

// Keeps a day within 1 to 31: 0 becomes 1 and 45 becomes 31, whatever the month's length.
int clampDay(int64_t day) {
    return static_cast<int>(std::clamp<int64_t>(day, 1, 31));
}

}  // namespace

const std::vector<std::string>& UsagePreferences::providerIDs() {
    // The list is built once, on the first call, from the static provider list.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> list;
        for (const ProviderFacts& facts : kProviderList)
            list.emplace_back(facts.id);
        return list;
    }();
    return ids;
}

UsagePreferences::UsagePreferences(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
    for (const ProviderFacts& facts : kProviderList) {
        // Only a stored false switches a provider off; a missing key or another type leaves it on.
        if (defaults_->boolean(facts.enabledKey()) != std::optional<bool>(false)) {
            enabledProviderIDs_.emplace(facts.id);
        }
    }
    // Missing keys give false, no budget and day 1.
    showCodexCreditsWhenCollapsed_ = defaults_->boolean(kShowCreditsCollapsed).value_or(false);
    showCodexFiveHourLimit_ = defaults_->boolean(kShowFiveHour).value_or(false);
    vibeMonthlyBudgetUSD_ = defaults_->number(kBudget);
    vibeBudgetResetDay_ = clampDay(defaults_->integer(kResetDay).value_or(1));
}

void UsagePreferences::setEnabledProviderIDs(std::set<std::string> ids) {
    if (ids == enabledProviderIDs_) return;
    // Only providers whose membership flipped are written, and only ids in kProviderList are
    // persisted. An id outside the list stays in the set for this run only.
    const std::set<std::string> old = std::exchange(enabledProviderIDs_, std::move(ids));
    for (const ProviderFacts& facts : kProviderList) {
        const std::string id(facts.id);
        const bool now = enabledProviderIDs_.count(id) > 0;
        if (now != (old.count(id) > 0)) defaults_->set(facts.enabledKey(), now);
    }
    emit enabledProviderIDsChanged();
}

void UsagePreferences::setEnabled(bool enabled, const std::string& providerID) {
    std::set<std::string> ids = enabledProviderIDs_;
    if (enabled)
        ids.insert(providerID);
    else
        ids.erase(providerID);
    setEnabledProviderIDs(std::move(ids));
}

void UsagePreferences::setShowCodexFiveHourLimit(bool value) {
    if (value == showCodexFiveHourLimit_) return;
    showCodexFiveHourLimit_ = value;
    defaults_->set(kShowFiveHour, value);
    emit showCodexFiveHourLimitChanged();
}

void UsagePreferences::setShowCodexCreditsWhenCollapsed(bool value) {
    if (value == showCodexCreditsWhenCollapsed_) return;
    showCodexCreditsWhenCollapsed_ = value;
    defaults_->set(kShowCreditsCollapsed, value);
    emit showCodexCreditsWhenCollapsedChanged();
}

void UsagePreferences::setVibeMonthlyBudgetUSD(std::optional<double> value) {
    if (value == vibeMonthlyBudgetUSD_) return;  // absent == absent, equal numbers are unchanged
    vibeMonthlyBudgetUSD_ = value;
    // Only a finite, positive budget is stored. Zero, a negative value or NaN removes the key but
    // is kept in memory as given.
    if (value && std::isfinite(*value) && *value > 0)
        defaults_->set(kBudget, *value);
    else
        defaults_->remove(kBudget);
    emit vibeMonthlyBudgetUSDChanged();
}

void UsagePreferences::setVibeBudgetResetDay(int day) {
    if (day == vibeBudgetResetDay_) return;
    // The day is clamped before it is stored, so 0 is kept and written as 1.
    vibeBudgetResetDay_ = clampDay(day);
    defaults_->set(kResetDay, static_cast<int64_t>(vibeBudgetResetDay_));
    emit vibeBudgetResetDayChanged();
}

std::vector<UsageStore*> UsagePreferences::enabledStores(const std::vector<UsageStore*>& stores,
                                                         const std::set<std::string>& enabled) {
    std::vector<UsageStore*> out;
    for (UsageStore* store : stores) {
        // Membership is by provider id, and a store listed twice is returned twice.
        if (enabled.count(store->providerID())) out.push_back(store);
    }
    return out;
}

}  // namespace meterlark
