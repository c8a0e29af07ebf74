#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Decimal.h"

namespace meterlark {

class JsonValue;
class JsonWriter;

// Facts a provider attaches to its section so the history archive can tell whether two
// successive sections are comparable.
struct UsageHistoryContext {
    enum class Source { codexEndpoint, claudeEndpoint, claudeLocalLogs, vibeLocalLogs };

    struct Metric {
        enum class Kind { balance, cumulative, rollingWindow, inventory, configuration };

        std::string id;
        Decimal value;
        std::string unit;
        Kind kind = Kind::balance;
        bool isEstimate = false;
        std::optional<double> windowSeconds;

        friend bool operator==(const Metric&, const Metric&) = default;
    };

    Source source = Source::codexEndpoint;
    std::optional<std::string> accountScope;
    std::vector<Metric> metrics;

    friend bool operator==(const UsageHistoryContext&, const UsageHistoryContext&) = default;

    // Strict decoding (throws DecodingError); encoding leaves absent optionals out.
    static UsageHistoryContext decode(const JsonValue& value, const std::string& path = "");
    void encode(JsonWriter& writer) const;
};

// Why a refresh ran; stored by case name in history entries.
enum class UsageRefreshTrigger { panelOpen, resetDeadline, providerEnabled, settingsChanged, manual };

std::string_view rawText(UsageHistoryContext::Source source);
std::string_view rawText(UsageHistoryContext::Metric::Kind kind);
std::string_view rawText(UsageRefreshTrigger trigger);
// A text that names no case gives nothing.
std::optional<UsageHistoryContext::Source> historySourceFromRaw(std::string_view text);
std::optional<UsageHistoryContext::Metric::Kind> metricKindFromRaw(std::string_view text);
std::optional<UsageRefreshTrigger> refreshTriggerFromRaw(std::string_view text);

}  // namespace meterlark
