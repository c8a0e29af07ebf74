#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Core/Date.h"
#include "Core/Decimal.h"
#include "Providers/Model/ProviderModels.h"
#include "Providers/Vibe/VibeJournalAggregator.h"

namespace meterlark {

class UserDefaults;

// The calendar reset dates are computed in and the locale numbers are written in.
struct VibeCalendar {
    std::string localeId;    // ICU locale id; empty: the user's locale
    std::string timeZoneId;  // IANA zone id; empty: the system's zone

    // The user's current calendar.
    static VibeCalendar current() { return {}; }

    friend bool operator==(const VibeCalendar&, const VibeCalendar&) = default;
};

struct VibeBudget {
    double amount = 0;  // US dollars per month, finite and above 0
    int resetDay = 1;   // 1...31, the day of the month the budget restarts

    friend bool operator==(const VibeBudget&, const VibeBudget&) = default;
};

// Money value of token counts, from the rate card.
struct VibeCostEstimate {
    Decimal total;              // US dollars
    int64_t pricedCount = 0;    // entries priced
    int64_t unpricedCount = 0;  // entries without a model, or with one not on the rate card

    friend bool operator==(const VibeCostEstimate&, const VibeCostEstimate&) = default;
};

// The Mistral Vibe provider: scans the local session store and maps the report into a section.
// Never unavailable: a missing store is notDetected, every lesser problem is absorbed by the scan.
class VibeUsageProvider : public Provider {
  public:
    using Clock = std::function<Date()>;
    using CalendarSource = std::function<VibeCalendar()>;

    static constexpr const char* kBudgetKey = "vibe.monthlyBudgetUSD";
    static constexpr const char* kResetDayKey = "vibe.budgetResetDay";

    VibeUsageProvider(std::string id, std::string displayName, VibeJournalAggregator aggregator,
                      std::shared_ptr<UserDefaults> defaults, Clock now = Date::now,
                      CalendarSource calendar = VibeCalendar::current);

    std::string id() const override { return id_; }
    std::string displayName() const override { return displayName_; }
    // Reads the store and the budget settings afresh every time.
    ProviderSectionState refresh(std::stop_token stop) const override;

    const VibeJournalAggregator& aggregator() const { return aggregator_; }

    static ProviderSection section(const VibeUsageReport& report, const std::optional<VibeBudget>& budget,
                                   Date now, const VibeCalendar& calendar);
    // The history metrics of a report, in their fixed order.
    static std::vector<UsageHistoryContext::Metric> metrics(const VibeUsageReport& report,
                                                            const std::optional<VibeBudget>& budget);
    static std::optional<VibeBudget> budget(const UserDefaults& defaults);

    // Midnight at the start of the reset day (cut to the month's last day) in this month or the
    // next, whichever comes first strictly after `date`.
    static std::optional<Date> nextResetDate(Date onOrAfter, int64_t dayOfMonth,
                                             const VibeCalendar& calendar);
    // The reset in the month before `before`, when it is strictly earlier.
    static std::optional<Date> previousResetDate(Date before, int64_t dayOfMonth,
                                                 const VibeCalendar& calendar);

    // Over sessions with usage; nothing when no session has any.
    static std::optional<VibeCostEstimate> costEstimate(const std::vector<VibeSessionUsage>& sessions);
    // Over one window's shares; nothing when there are none.
    static std::optional<VibeCostEstimate> costEstimate(const std::vector<VibeWindowSessionTotals>& shares);

  private:
    std::string id_;
    std::string displayName_;
    VibeJournalAggregator aggregator_;
    std::shared_ptr<UserDefaults> defaults_;
    Clock now_;
    CalendarSource calendar_;
};

}  // namespace meterlark
