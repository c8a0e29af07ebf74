#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace meterlark {

class UsageStore;
class UserDefaults;

// The user's usage-side settings, loaded from the defaults at creation and written back on
// every change. Main thread only.
class UsagePreferences : public QObject {
    Q_OBJECT

  public:
    static const std::vector<std::string>& providerIDs();  // the ids of kProviderList, in its order

    explicit UsagePreferences(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

    const std::set<std::string>& enabledProviderIDs() const { return enabledProviderIDs_; }
    bool showCodexFiveHourLimit() const { return showCodexFiveHourLimit_; }
    bool showCodexCreditsWhenCollapsed() const { return showCodexCreditsWhenCollapsed_; }
    std::optional<double> vibeMonthlyBudgetUSD() const { return vibeMonthlyBudgetUSD_; }
    int vibeBudgetResetDay() const { return vibeBudgetResetDay_; }

    void setEnabledProviderIDs(std::set<std::string> ids);
    void setShowCodexFiveHourLimit(bool value);
    void setShowCodexCreditsWhenCollapsed(bool value);
    void setVibeMonthlyBudgetUSD(std::optional<double> value);
    void setVibeBudgetResetDay(int day);

    // Adds or removes one id as a single change of the whole set.
    void setEnabled(bool enabled, const std::string& providerID);

    // The stores whose provider id is in `enabled`, in the order of `stores`.
    static std::vector<UsageStore*> enabledStores(const std::vector<UsageStore*>& stores,
                                                  const std::set<std::string>& enabled);

  signals:
    void enabledProviderIDsChanged();
    void showCodexFiveHourLimitChanged();
    void showCodexCreditsWhenCollapsedChanged();
    void vibeMonthlyBudgetUSDChanged();
    void vibeBudgetResetDayChanged();

  private:
    std::shared_ptr<UserDefaults> defaults_;
    std::set<std::string> enabledProviderIDs_;
    bool showCodexFiveHourLimit_ = false;
    bool showCodexCreditsWhenCollapsed_ = false;
    std::optional<double> vibeMonthlyBudgetUSD_;
    int vibeBudgetResetDay_ = 1;
};

}  // namespace meterlark
