#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Date.h"
#include "Core/Decimal.h"
#include "Providers/Model/UsageHistoryContext.h"

namespace meterlark {

class JsonValue;
class JsonWriter;

// A bar meter; `fraction` is the share USED (0...1).
struct SectionMeter {
    std::string id;
    std::string label;
    double fraction = 0;
    bool isEstimate = false;

    friend bool operator==(const SectionMeter&, const SectionMeter&) = default;
    static SectionMeter decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

// A label and an already formatted value.
struct SectionRow {
    std::string id;
    std::string label;
    std::string value;
    bool isEstimate = false;

    friend bool operator==(const SectionRow&, const SectionRow&) = default;
    static SectionRow decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

// A dated reset or expiry. A deadline whose label equals a headline's window label belongs to
// that headline's window.
struct SectionDeadline {
    std::string id;
    std::string label;
    Date date;
    bool isEstimate = false;

    friend bool operator==(const SectionDeadline&, const SectionDeadline&) = default;
    static SectionDeadline decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

// The amount left until a reset, for the gauge's per-day quote.
struct SectionDailyBudget {
    Decimal amount;
    std::string unitText;
    bool isEstimate = false;

    friend bool operator==(const SectionDailyBudget&, const SectionDailyBudget&) = default;
    static SectionDailyBudget decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

// One large gauge; `fractionLeft` is the share LEFT (0...1).
struct SectionHeadline {
    std::string id = "primary";
    std::string windowLabel;
    double fractionLeft = 0;
    std::optional<Date> resetsAt;
    std::optional<SectionDailyBudget> dailyBudget;
    bool isEstimate = false;
    std::vector<SectionMeter> subMeters;
    std::optional<double> windowDuration;  // seconds

    // Share of the window's time still left, as ResetWindow::timeFractionLeft gives it.
    std::optional<double> timeFractionLeft(Date now) const;

    friend bool operator==(const SectionHeadline&, const SectionHeadline&) = default;
    // Clamps the share into 0...1, fails on a non-finite share ("Non-finite fraction"), drops a
    // window duration that is not finite or not positive.
    static SectionHeadline decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

struct SectionGlanceLine {
    std::string text;
    bool isEstimate = false;

    friend bool operator==(const SectionGlanceLine&, const SectionGlanceLine&) = default;
    static SectionGlanceLine decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

enum class SectionNote { refreshClaudeSignIn };
std::string_view rawText(SectionNote note);

// Why the store's last refresh failed.
enum class SectionFailureMessage { loadFailed, updateFailed };

// The provider-neutral display record of one provider at one moment.
struct ProviderSection {
    std::vector<SectionRow> rows;
    std::vector<SectionMeter> meters;
    std::vector<SectionDeadline> deadlines;
    std::vector<SectionHeadline> headlines;
    std::optional<SectionGlanceLine> glanceLine;
    std::optional<SectionNote> note;
    Date lastUpdated;
    std::optional<UsageHistoryContext> historyContext;

    // The window duration of the first headline whose window label equals the deadline's label.
    std::optional<double> windowDuration(const SectionDeadline& deadline) const;

    friend bool operator==(const ProviderSection&, const ProviderSection&) = default;
    // Strict, but a headline that fails to decode is dropped and logged, never failing the
    // section. Reads the legacy single "headline" key when "headlines" is absent or null.
    static ProviderSection decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

// The result of one refresh of a provider.
class ProviderSectionState {
  public:
    enum class Kind { populated, notDetected, unavailable };

    static ProviderSectionState populated(ProviderSection section) {
        return ProviderSectionState(Kind::populated, std::move(section));
    }
    static ProviderSectionState notDetected() {
        return ProviderSectionState(Kind::notDetected, std::nullopt);
    }
    static ProviderSectionState unavailable() {
        return ProviderSectionState(Kind::unavailable, std::nullopt);
    }

    Kind kind() const { return kind_; }
    bool isPopulated() const { return kind_ == Kind::populated; }
    // The section of a populated state; nullptr otherwise.
    const ProviderSection* section() const { return section_ ? &*section_ : nullptr; }

    friend bool operator==(const ProviderSectionState&, const ProviderSectionState&) = default;

  private:
    ProviderSectionState(Kind kind, std::optional<ProviderSection> section)
        : kind_(kind), section_(std::move(section)) {}
    Kind kind_;
    std::optional<ProviderSection> section_;
};

// One usage source. `refresh` is called on a background thread, must be safe to call from any
// thread, and never fails: every error of the source becomes notDetected or unavailable. A stop
// request asks it to end early; whatever it then returns is dropped.
class Provider {
  public:
    virtual ~Provider() = default;
    virtual std::string id() const = 0;
    virtual std::string displayName() const = 0;
    virtual ProviderSectionState refresh(std::stop_token stop) const = 0;
};

}  // namespace meterlark
