/*
 * Maps the history context and its enums to and from JSON and raw text. Each enum's raw text is
 * its case name, kept in a table whose entries must follow the enum's declaration order: rawText
 * indexes the table by the case's integer value, and fromRaw turns a table position back into the
 * case. Decoding rejects an unknown source or kind text as corrupted data, and encoding leaves
 * absent optionals out.
 */
#include "Providers/Model/UsageHistoryContext.h"

#include <array>

#include "Core/JsonDecoding.h"
#include "Core/JsonWriter.h"

namespace meterlark {

namespace {

// These entries follow UsageHistoryContext::Source, Metric::Kind and UsageRefreshTrigger entry for
// entry, in declaration order.
constexpr std::array<std::string_view, 4> kSources = {"codexEndpoint", "claudeEndpoint", "claudeLocalLogs",
                                                      "vibeLocalLogs"};
constexpr std::array<std::string_view, 5> kKinds = {"balance", "cumulative", "rollingWindow", "inventory",
                                                    "configuration"};
constexpr std::array<std::string_view, 5> kTriggers = {"panelOpen", "resetDeadline", "providerEnabled",
                                                       "settingsChanged", "manual"};

// A linear, exact and case-sensitive search, so "Manual" gives nothing. The matching position
// becomes the case.
template <typename E, size_t N>
std::optional<E> fromRaw(const std::array<std::string_view, N>& names, std::string_view text) {
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

UsageHistoryContext::Metric decodeMetric(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    UsageHistoryContext::Metric m;
    m.id = r.string("id");
    m.value = r.decimal("value");
    m.unit = r.string("unit");
    const std::string kind = r.string("kind");
    // An unknown kind fails this metric with a corrupted error that names the offending text.
    auto k = metricKindFromRaw(kind);
    if (!k) throw r.corrupted("kind", "Cannot initialize Kind from invalid String value " + kind);
    m.kind = *k;
    m.isEstimate = r.boolean("isEstimate");
    // windowSeconds is optional and is read with no finiteness or sign check, unlike a headline's
    // window duration.
    m.windowSeconds = r.optionalNumber("windowSeconds");
    return m;
}

}  // namespace

std::string_view rawText(UsageHistoryContext::Source source) {
    return kSources[static_cast<size_t>(source)];
}
std::string_view rawText(UsageHistoryContext::Metric::Kind kind) {
    return kKinds[static_cast<size_t>(kind)];
}
std::string_view rawText(UsageRefreshTrigger trigger) {
    return kTriggers[static_cast<size_t>(trigger)];
}

std::optional<UsageHistoryContext::Source> historySourceFromRaw(std::string_view text) {
    return fromRaw<UsageHistoryContext::Source>(kSources, text);
}
std::optional<UsageHistoryContext::Metric::Kind> metricKindFromRaw(std::string_view text) {
    return fromRaw<UsageHistoryContext::Metric::Kind>(kKinds, text);
}
std::optional<UsageRefreshTrigger> refreshTriggerFromRaw(std::string_view text) {
    return fromRaw<UsageRefreshTrigger>(kTriggers, text);
}

UsageHistoryContext UsageHistoryContext::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    UsageHistoryContext c;
    const std::string source = r.string("source");
    auto s = historySourceFromRaw(source);
    if (!s) throw r.corrupted("source", "Cannot initialize Source from invalid String value " + source);
    c.source = *s;
    // A missing accountScope stays empty and is not written back.
    c.accountScope = r.optionalString("accountScope");
    c.metrics = r.array<Metric>("metrics", decodeMetric);
    return c;
}

void UsageHistoryContext::encode(JsonWriter& w) const {
    w.beginObject();
    w.key("source").string(rawText(source));
    if (accountScope) w.key("accountScope").string(*accountScope);
    // metrics is always written, and an empty vector becomes an empty array.
    w.key("metrics").beginArray();
    for (const Metric& m : metrics) {
        w.beginObject();
        w.key("id").string(m.id);
        w.key("value").decimal(m.value);
        w.key("unit").string(m.unit);
        w.key("kind").string(rawText(m.kind));
        w.key("isEstimate").boolean(m.isEstimate);
        if (m.windowSeconds) w.key("windowSeconds").number(*m.windowSeconds);
        w.endObject();
    }
    w.endArray();
    w.endObject();
}

}  // namespace meterlark
