#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Core/Date.h"
#include "Core/Decimal.h"

namespace meterlark {

// One rate-limit window of the Codex plan.
struct QuotaWindow {
    double usedPercentage = 0;  // as reported, finite, not clamped (normally 0...100)
    std::optional<Date> resetsAt;

    friend bool operator==(const QuotaWindow&, const QuotaWindow&) = default;
};

// The plan's credit balance.
class CreditBalance {
  public:
    enum class Kind { available, unlimited, unavailable };

    static CreditBalance available(Decimal amount) { return CreditBalance(Kind::available, amount); }
    static CreditBalance unlimited() { return CreditBalance(Kind::unlimited, Decimal()); }
    static CreditBalance unavailable() { return CreditBalance(Kind::unavailable, Decimal()); }

    Kind kind() const { return kind_; }
    // The known balance (it may be zero or negative); nothing unless available.
    std::optional<Decimal> amount() const {
        return kind_ == Kind::available ? std::optional<Decimal>(amount_) : std::nullopt;
    }

    // "Unlimited", "Unavailable", "<0.01" for a balance between 0 and one hundredth, else the
    // balance with the locale's grouping and 0...2 fraction digits (half to even). `locale` is an
    // ICU locale id; empty means the user's locale.
    std::string displayLabel(const std::string& locale = "") const;

    friend bool operator==(const CreditBalance&, const CreditBalance&) = default;

  private:
    CreditBalance(Kind kind, Decimal amount) : kind_(kind), amount_(amount) {}
    Kind kind_ = Kind::unavailable;
    Decimal amount_;  // zero unless available
};

// What is known about the user's rate-limit reset passes.
struct ResetSummary {
    enum class DetailQuality { complete, partial, unavailable, inconsistent };

    class Expiry {
      public:
        enum class Kind { next, earliestReported, unavailable, noPasses };

        // The earliest expiry of all passes.
        static Expiry next(Date date) { return Expiry(Kind::next, date); }
        // The earliest of the reported expiries; some passes may be missing.
        static Expiry earliestReported(Date date) { return Expiry(Kind::earliestReported, date); }
        static Expiry unavailable() { return Expiry(Kind::unavailable, std::nullopt); }
        static Expiry noPasses() { return Expiry(Kind::noPasses, std::nullopt); }

        Kind kind() const { return kind_; }
        std::optional<Date> date() const { return date_; }

        friend bool operator==(const Expiry&, const Expiry&) = default;

      private:
        Expiry(Kind kind, std::optional<Date> date) : kind_(kind), date_(date) {}
        Kind kind_ = Kind::unavailable;
        std::optional<Date> date_;
    };

    std::optional<int64_t> availableCount;  // never negative when present
    DetailQuality detailQuality = DetailQuality::unavailable;
    Expiry expiry = Expiry::unavailable();

    friend bool operator==(const ResetSummary&, const ResetSummary&) = default;
};

// One reading of the Codex service.
struct UsageSnapshot {
    std::optional<QuotaWindow> weekly;    // the 604,800-second window
    std::optional<QuotaWindow> fiveHour;  // the 18,000-second window
    CreditBalance credits = CreditBalance::unavailable();
    ResetSummary resets;
    Date fetchedAt;  // when the usage response arrived

    friend bool operator==(const UsageSnapshot&, const UsageSnapshot&) = default;
};

}  // namespace meterlark
