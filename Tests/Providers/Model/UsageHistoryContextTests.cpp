/*
 * Tests UsageHistoryContext JSON coding, the raw-text mappings of its enums, and Metric equality.
 * The decode helper parses text and passes the result to UsageHistoryContext::decode. Encoding
 * goes through a JsonWriter and is checked by decoding the output again.
 */
#include <gtest/gtest.h>

#include "Core/JsonDecoding.h"
#include "Core/JsonWriter.h"
#include "Providers/Model/UsageHistoryContext.h"

namespace meterlark {
namespace {

// Dereferences the parse result unchecked, so every literal passed here must be well-formed JSON.
UsageHistoryContext decode(std::string_view text) {
    return UsageHistoryContext::decode(*JsonValue::parse(text));
}

// An absent accountScope stays absent after decoding and is omitted when encoding. windowSeconds
// survives the round trip.
TEST(HistoryContextCoding, AccountScopeIsOptionalBothWays) {
    const auto c =
        decode(R"({"source":"vibeLocalLogs","metrics":[{"id":"tokens-7d","value":12,"unit":"tokens",)"
               R"("kind":"rollingWindow","isEstimate":false,"windowSeconds":604800}]})");
    EXPECT_EQ(c.source, UsageHistoryContext::Source::vibeLocalLogs);
    EXPECT_FALSE(c.accountScope);
    ASSERT_EQ(c.metrics.size(), 1u);
    EXPECT_EQ(c.metrics[0].windowSeconds, 604800);
    JsonWriter w;
    c.encode(w);
    EXPECT_EQ(w.text().find("accountScope"), std::string::npos);
    EXPECT_EQ(decode(w.text()), c);
}

// Each text breaks one rule: the unrecognised source "codex", missing metrics, a metric without
// isEstimate, the unknown kind "gauge", a value given as a string, and a numeric accountScope.
TEST(HistoryContextCoding, Failures) {
    for (
        const char* text : {
            R"({"source":"codex","metrics":[]})",
            R"({"source":"codexEndpoint"})",
            R"({"source":"codexEndpoint","metrics":[{"id":"a","value":1,"unit":"u","kind":"balance"}]})",
            R"({"source":"codexEndpoint","metrics":[{"id":"a","value":1,"unit":"u","kind":"gauge","isEstimate":true}]})",
            R"({"source":"codexEndpoint","metrics":[{"id":"a","value":"1","unit":"u","kind":"balance","isEstimate":true}]})",
            R"({"source":"codexEndpoint","accountScope":5,"metrics":[]})",
        }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), DecodingError);
    }
}

// Unknown raw text such as "reset" gives nullopt rather than a default case. Metric equality
// covers isEstimate and windowSeconds, and it compares value numerically, so 25 equals 25.00.
TEST(HistoryContextModel, RawTextsAndEquality) {
    EXPECT_EQ(refreshTriggerFromRaw("resetDeadline"), UsageRefreshTrigger::resetDeadline);
    EXPECT_EQ(refreshTriggerFromRaw("reset"), std::nullopt);
    EXPECT_EQ(rawText(UsageRefreshTrigger::manual), "manual");
    EXPECT_EQ(metricKindFromRaw("rollingWindow"), UsageHistoryContext::Metric::Kind::rollingWindow);

    using M = UsageHistoryContext::Metric;
    const M a{"budget", *Decimal::parse("25"), "USD", M::Kind::configuration, false, std::nullopt};
    M b = a;
    b.isEstimate = true;
    EXPECT_NE(a, b);
    b = a;
    b.windowSeconds = 86400;
    EXPECT_NE(a, b);
    b = a;
    b.value = *Decimal::parse("25.00");
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace meterlark
