/*
 * Exercises the Codex usage decoder end to end. decodeUsage turns a raw response body into a
 * UsageSnapshot stamped with the fetch time, addingResetDetails folds a second body listing reset
 * passes into an existing snapshot, and the detail readers are checked one by one. Small string
 * builders assemble the JSON bodies, so each table row changes one field at a time, and
 * SCOPED_TRACE names the row that fails. Taken together, the rows pin down a strict policy: a
 * value of the wrong JSON kind, range or format is dropped rather than coerced, while the rest of
 * the body still decodes.
 */
#include "Providers/Codex/UsageResponseDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/JsonValue.h"

namespace meterlark {
namespace {

using Quality = ResetSummary::DetailQuality;
using Expiry = ResetSummary::Expiry;
namespace readers = UsageResponseDecoder::detail;

// Builds expected decimals; value() assumes the text parses, so only well-formed literals belong
// here.
Decimal dec(const char* text) {
    return Decimal::parse(text).value();
}

// Every decoded snapshot must carry this exact time, because the equality checks compare fetchedAt
// too.
const Date kFetchedAt = Date::fromUnix(1735689600);  // 2025-01-01T00:00:00Z

// On a decode error this records a failure that quotes the body, then returns a default snapshot
// so the caller's checks keep running instead of std::get throwing.
UsageSnapshot decode(const std::string& body) {
    auto result = UsageResponseDecoder::decodeUsage(body, kFetchedAt);
    EXPECT_TRUE(std::holds_alternative<UsageSnapshot>(result)) << body;
    if (auto* snapshot = std::get_if<UsageSnapshot>(&result)) return *snapshot;
    return {};
}

// Arguments are raw JSON text, so callers can pass numbers, quoted strings or literals such as
// true verbatim; an empty resetAt leaves reset_at out entirely.
std::string window(const std::string& seconds, const std::string& used, const std::string& resetAt = "") {
    std::string text = "{\"limit_window_seconds\":" + seconds + ",\"used_percent\":" + used;
    if (!resetAt.empty()) text += ",\"reset_at\":" + resetAt;
    return text + "}";
}

// An empty argument omits that member, and the comma is added only when both are present; for
// example, rateBody("", w) gives {"rate_limit":{"secondary_window":w}}.
std::string rateBody(const std::string& primary, const std::string& secondary) {
    std::string members;
    if (!primary.empty()) members += "\"primary_window\":" + primary;
    if (!secondary.empty())
        members += std::string(members.empty() ? "" : ",") + "\"secondary_window\":" + secondary;
    return "{\"rate_limit\":{" + members + "}}";
}

// Anything but exactly one JSON object must fail with invalidResponse, including trailing text
// after a valid object and truncated input, rather than decode to an empty snapshot.
TEST(UsageResponseDecoderTest, BodiesThatAreNoJsonObjectFail) {
    for (const char* body :
         {"[]", "null", "plain text", "", "\"text\"", "12", "true", "{\"a\":1} trailing", "{"}) {
        auto result = UsageResponseDecoder::decodeUsage(body, kFetchedAt);
        // ASSERT_TRUE returns from the test on failure, so std::get below never runs on a result
        // that holds a snapshot.
        ASSERT_TRUE(std::holds_alternative<UsageResponseDecoder::DecodeError>(result)) << body;
        EXPECT_EQ(std::get<UsageResponseDecoder::DecodeError>(result),
                  UsageResponseDecoder::DecodeError::invalidResponse);
    }
}

// A body with no known members still succeeds: both windows stay absent, credits and resets are
// marked unavailable, and only fetchedAt is filled.
TEST(UsageResponseDecoderTest, EmptyObjectGivesAnEmptySnapshot) {
    UsageSnapshot expected;
    expected.credits = CreditBalance::unavailable();
    expected.resets = ResetSummary{std::nullopt, Quality::unavailable, Expiry::unavailable()};
    expected.fetchedAt = kFetchedAt;
    EXPECT_EQ(decode("{}"), expected);
}

// For each window slot, nullopt means the slot must be absent and a value is its exact expected
// used percentage.
struct WindowCase {
    const char* name;
    std::string body;
    std::optional<double> weeklyUsed;
    std::optional<double> fiveHourUsed;
};

// Windows are assigned by limit_window_seconds, not by member name: 18000 fills fiveHour and
// 604800 fills weekly from either primary_window or secondary_window. A fraction, exponent,
// string, Boolean or over-64-bit length matches neither slot. used_percent must be a finite JSON
// number and is kept even outside 0 to 100. When the first candidate for a slot fails, a later one
// of the same length can still fill it.
TEST(UsageResponseDecoderTest, WindowsAreMatchedByLengthOverBothCandidates) {
    const std::vector<WindowCase> cases = {
        {"five hour first, weekly second", rateBody(window("18000", "10"), window("604800", "40")), 40, 10},
        {"weekly first, five hour second", rateBody(window("604800", "40"), window("18000", "10")), 40, 10},
        {"two weekly windows: the first wins", rateBody(window("604800", "1"), window("604800", "2")), 1,
         std::nullopt},
        {"a failing first candidate passes to the second",
         rateBody(window("604800", "\"50\""), window("604800", "7")), 7, std::nullopt},
        {"only a secondary window", rateBody("", window("18000", "3")), std::nullopt, 3},
        {"length with a fraction", rateBody(window("604800.0", "1"), ""), std::nullopt, std::nullopt},
        {"length with an exponent", rateBody(window("6048e2", "1"), ""), std::nullopt, std::nullopt},
        {"length as a string", rateBody(window("\"604800\"", "1"), ""), std::nullopt, std::nullopt},
        {"length as a Boolean", rateBody(window("true", "1"), ""), std::nullopt, std::nullopt},
        {"length beyond 64 bits", rateBody(window("18446744073709551616604800", "1"), ""), std::nullopt,
         std::nullopt},
        {"another length", rateBody(window("3600", "1"), window("86400", "1")), std::nullopt, std::nullopt},
        {"used as a Boolean", rateBody(window("604800", "true"), ""), std::nullopt, std::nullopt},
        {"used as a string", rateBody(window("604800", "\"50\""), ""), std::nullopt, std::nullopt},
        {"used null", rateBody(window("604800", "null"), ""), std::nullopt, std::nullopt},
        {"used missing", rateBody("{\"limit_window_seconds\":604800}", ""), std::nullopt, std::nullopt},
        {"used beyond a double", rateBody(window("604800", "1e400"), ""), std::nullopt, std::nullopt},
        {"used above 100 is kept", rateBody(window("604800", "150"), ""), 150, std::nullopt},
        {"used below 0 is kept", rateBody(window("604800", "-3"), ""), -3, std::nullopt},
        {"used with a fraction", rateBody(window("18000", "12.5"), ""), std::nullopt, 12.5},
        {"window not an object", rateBody("[604800]", window("18000", "1")), std::nullopt, 1},
        {"rate limit not an object", "{\"rate_limit\":[1,2]}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsageSnapshot snapshot = decode(c.body);
        // Presence is asserted first, so the dereference below runs only when both sides agree the
        // window exists.
        ASSERT_EQ(snapshot.weekly.has_value(), c.weeklyUsed.has_value());
        if (c.weeklyUsed) {
            // Exact comparison holds because every expected value here, such as 12.5 or -3, is
            // exactly representable as a double.
            EXPECT_EQ(snapshot.weekly->usedPercentage, *c.weeklyUsed);
        }
        ASSERT_EQ(snapshot.fiveHour.has_value(), c.fiveHourUsed.has_value());
        if (c.fiveHourUsed) {
            EXPECT_EQ(snapshot.fiveHour->usedPercentage, *c.fiveHourUsed);
        }
    }
}

// reset_at must be a JSON number of Unix seconds; fractions are kept, while 0, negatives, strings,
// Booleans and anything past 253402300799 (the last second isoDate accepts for year 9999) are
// dropped. Only resetsAt is cleared; the window and its used percentage remain.
TEST(UsageResponseDecoderTest, ResetTimesOutsideTheRangeAreDroppedButTheWindowStays) {
    const std::vector<std::pair<std::string, std::optional<Date>>> cases = {
        {"1735689600", Date::fromUnix(1735689600)},
        {"1735689600.25", Date::fromUnix(1735689600.25)},
        {"253402300799", Date::fromUnix(253402300799)},
        {"253402300800", std::nullopt},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"\"1735689600\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [resetAt, expected] : cases) {
        SCOPED_TRACE(resetAt);
        // used 20 on a 604800-second window always fills the weekly slot, so each row tests
        // nothing but the reset date.
        UsageSnapshot snapshot = decode(rateBody(window("604800", "20", resetAt), ""));
        ASSERT_TRUE(snapshot.weekly);
        EXPECT_EQ(snapshot.weekly->resetsAt, expected);
    }
}

struct CreditCase {
    std::string credits;  // the JSON value of "credits"
    CreditBalance expected;
};

// balance is read only from a JSON string holding a plain decimal: an optional sign, digits and at
// most one point, with a digit on at least one side. Spaces, exponents, grouping commas, NaN and
// non-ASCII digits are rejected, and so is a JSON number. unlimited counts only as the Boolean
// true, and then wins over any balance; 1 or "true" fall back to the balance.
TEST(UsageResponseDecoderTest, CreditBalanceIsReadOnlyFromExactDecimalStrings) {
    // Thirty-eight significant digits are accepted, and so is zero padding on either end (1
    // followed by 40 zeros); one more significant digit, or a digit 131 places after the point,
    // yields unavailable.
    const std::string digits38 = "12345678901234567890123456789012345678";
    const std::vector<CreditCase> cases = {
        {R"({"unlimited":true,"balance":"5"})", CreditBalance::unlimited()},
        {R"({"unlimited":true})", CreditBalance::unlimited()},
        {R"({"unlimited":1,"balance":"5"})", CreditBalance::available(dec("5"))},
        {R"({"unlimited":"true","balance":"5"})", CreditBalance::available(dec("5"))},
        {R"({"unlimited":false,"balance":"12.50"})", CreditBalance::available(dec("12.5"))},
        {R"({"balance":"0012.3400"})", CreditBalance::available(dec("12.34"))},
        {R"({"balance":"-2.5"})", CreditBalance::available(dec("-2.5"))},
        {R"({"balance":"+3"})", CreditBalance::available(dec("3"))},
        {R"({"balance":"5."})", CreditBalance::available(dec("5"))},
        {R"({"balance":".5"})", CreditBalance::available(dec("0.5"))},
        {R"({"balance":"0"})", CreditBalance::available(dec("0"))},
        {"{\"balance\":\"" + digits38 + "\"}", CreditBalance::available(dec(digits38.c_str()))},
        {"{\"balance\":\"0.000" + digits38 + "000\"}",
         CreditBalance::available(dec(("0.000" + digits38).c_str()))},
        {"{\"balance\":\"1" + std::string(40, '0') + "\"}",
         CreditBalance::available(dec(("1" + std::string(40, '0')).c_str()))},
        {"{\"balance\":\"" + digits38 + "9\"}", CreditBalance::unavailable()},
        {"{\"balance\":\"0." + std::string(130, '0') + "1\"}", CreditBalance::unavailable()},
        {R"({"balance":12.5})", CreditBalance::unavailable()},
        {R"({"balance":"1e3"})", CreditBalance::unavailable()},
        {R"({"balance":"1,000"})", CreditBalance::unavailable()},
        {R"({"balance":""})", CreditBalance::unavailable()},
        {R"({"balance":" 5"})", CreditBalance::unavailable()},
        {R"({"balance":"5 "})", CreditBalance::unavailable()},
        {R"({"balance":"."})", CreditBalance::unavailable()},
        {R"({"balance":"-"})", CreditBalance::unavailable()},
        {R"({"balance":"1.2.3"})", CreditBalance::unavailable()},
        {R"({"balance":"NaN"})", CreditBalance::unavailable()},
        {R"({"balance":"\uff15"})", CreditBalance::unavailable()},
        {R"({"balance":null})", CreditBalance::unavailable()},
        {R"({})", CreditBalance::unavailable()},
        {R"(["5"])", CreditBalance::unavailable()},
        {R"("5")", CreditBalance::unavailable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credits);
        // Each row is the sole credits member of an otherwise empty body, so only credit reading
        // is under test.
        EXPECT_EQ(decode("{\"credits\":" + c.credits + "}").credits, c.expected);
    }
}

// available_count must be an integer literal of zero or more within the wire integer range;
// 99999999999999999999 exceeds int64 and is dropped. A count of 0 also sets expiry to noPasses. A
// positive count leaves expiry unavailable, and quality stays unavailable because the usage body
// alone carries no pass list.
TEST(UsageResponseDecoderTest, PassCountIsAnIntegerLiteralOfZeroOrMore) {
    const std::vector<std::pair<std::string, ResetSummary>> cases = {
        {"0", {0, Quality::unavailable, Expiry::noPasses()}},
        {"3", {3, Quality::unavailable, Expiry::unavailable()}},
        {"-1", {std::nullopt, Quality::unavailable, Expiry::unavailable()}},
        {"3.0", {std::nullopt, Quality::unavailable, Expiry::unavailable()}},
        {"3e0", {std::nullopt, Quality::unavailable, Expiry::unavailable()}},
        {"\"3\"", {std::nullopt, Quality::unavailable, Expiry::unavailable()}},
        {"true", {std::nullopt, Quality::unavailable, Expiry::unavailable()}},
        {"null", {std::nullopt, Quality::unavailable, Expiry::unavailable()}},
        {"99999999999999999999", {std::nullopt, Quality::unavailable, Expiry::unavailable()}},
    };
    for (const auto& [count, expected] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(decode("{\"rate_limit_reset_credits\":{\"available_count\":" + count + "}}").resets,
                  expected);
    }
    // The count is read only from an object; wrapping it in an array loses it.
    EXPECT_EQ(decode(R"({"rate_limit_reset_credits":[{"available_count":3}]})").resets.availableCount,
              std::nullopt);
    // The top-level count belongs to the reset-credit body, not to the usage body.
    EXPECT_EQ(decode(R"({"available_count":3})").resets.availableCount, std::nullopt);
}

// Members such as plan_type, allowed and has_credits are ignored. Here the 604800-second window is
// the secondary one, so it becomes weekly, and "1234.50" equals dec("1234.5") after parsing.
TEST(UsageResponseDecoderTest, AWholeBodyDecodesEveryPart) {
    const std::string body = R"({
        "plan_type": "pro",
        "rate_limit": {
            "allowed": true,
            "primary_window": {"used_percent": 12, "limit_window_seconds": 18000, "reset_at": 1735700000},
            "secondary_window": {"used_percent": 55.5, "limit_window_seconds": 604800, "reset_at": 1736000000}
        },
        "credits": {"has_credits": true, "unlimited": false, "balance": "1234.50"},
        "rate_limit_reset_credits": {"available_count": 2}
    })";
    UsageSnapshot expected;
    expected.weekly = QuotaWindow{55.5, Date::fromUnix(1736000000)};
    expected.fiveHour = QuotaWindow{12, Date::fromUnix(1735700000)};
    expected.credits = CreditBalance::available(dec("1234.5"));
    expected.resets = ResetSummary{2, Quality::unavailable, Expiry::unavailable()};
    expected.fetchedAt = kFetchedAt;
    EXPECT_EQ(decode(body), expected);
}

// canonicalDecimal drops a plus sign, leading integer zeros and trailing fraction zeros, removes a
// point left bare, adds a 0 before a leading point, and turns negative zero into 0; for example,
// "+007.50" becomes "7.5" and "-0.00" becomes "0".
TEST(UsageResponseDecoderReadersTest, CanonicalDecimal) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"+007.50", "7.5"}, {"-0.00", "0"},  {".5", "0.5"}, {"12.", "12"},  {"-12.340", "-12.34"},
        {"000", "0"},       {"-.5", "-0.5"}, {"0", "0"},    {"100", "100"}, {"-100.0", "-100"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(readers::canonicalDecimal(input), expected) << input;
    }
}

TEST(UsageResponseDecoderReadersTest, ScalarReadersKeepKindsApart) {
    // value() assumes valid JSON, which every literal below is.
    auto parse = [](const char* text) { return JsonValue::parse(text).value(); };
    const JsonValue trueValue = parse("true"), one = parse("1"), oneFraction = parse("1.0"),
                    text = parse("\"1\"");
    // boolean accepts only a Boolean literal; the number 1, the string "1" and a null pointer all
    // give nullopt.
    EXPECT_EQ(readers::boolean(&trueValue), true);
    EXPECT_EQ(readers::boolean(&one), std::nullopt);
    EXPECT_EQ(readers::boolean(&text), std::nullopt);
    EXPECT_EQ(readers::boolean(nullptr), std::nullopt);

    // number takes integer and fraction literals alike, but never a Boolean or a string.
    EXPECT_EQ(readers::number(&one), 1.0);
    EXPECT_EQ(readers::number(&oneFraction), 1.0);
    EXPECT_EQ(readers::number(&trueValue), std::nullopt);
    EXPECT_EQ(readers::number(&text), std::nullopt);

    // wireInteger takes only integer literals within int64: "1.0" fails, INT64_MIN passes, and
    // INT64_MAX plus one fails.
    EXPECT_EQ(readers::wireInteger(&one), 1);
    EXPECT_EQ(readers::wireInteger(&oneFraction), std::nullopt);
    EXPECT_EQ(readers::wireInteger(&trueValue), std::nullopt);
    const JsonValue minimum = parse("-9223372036854775808"), tooLarge = parse("9223372036854775808");
    EXPECT_EQ(readers::wireInteger(&minimum), INT64_MIN);
    EXPECT_EQ(readers::wireInteger(&tooLarge), std::nullopt);

    // count yields the integer only when the decimal argument is present and equal in value
    // ("1.00" matches 1, "2" does not); a negative value fails even when both agree.
    EXPECT_EQ(readers::count(&one, dec("1")), 1);
    EXPECT_EQ(readers::count(&one, dec("1.00")), 1);
    EXPECT_EQ(readers::count(&one, dec("2")), std::nullopt);
    EXPECT_EQ(readers::count(&one, std::nullopt), std::nullopt);
    const JsonValue negative = parse("-1");
    EXPECT_EQ(readers::count(&negative, dec("-1")), std::nullopt);
}

// isoDate accepts only YYYY-MM-DDTHH:MM:SS with optional fractional seconds and a zone of
// uppercase Z or ±HH:MM. Calendar checks reject impossible days, 29 February outside leap years,
// months 0 and 13, hour 24, minute or second 60, year 0000 and offset 24:00. A space for T,
// lowercase letters, missing seconds or zone, a bare point, short fields, a leading plus and
// surrounding spaces all fail.
TEST(UsageResponseDecoderReadersTest, IsoDatesAreStrict) {
    const double newYear = 1735689600;  // 2025-01-01T00:00:00Z
    // Offsets are subtracted to reach UTC: 10:00 at +02:00 is 08:00Z, 28800 seconds past midnight,
    // and 10:00 at -05:30 is 15:30Z, 55800 seconds.
    const std::vector<std::pair<const char*, std::optional<double>>> cases = {
        {"2025-01-01T00:00:00Z", newYear},
        {"2025-01-01T10:00:00Z", newYear + 36000},
        {"2025-01-01T10:00:00+02:00", newYear + 28800},
        {"2025-01-01T10:00:00-05:30", newYear + 55800},
        {"2025-01-01T10:00:00.5Z", newYear + 36000.5},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"9999-12-31T23:59:59Z", 253402300799},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-00-01T00:00:00Z", std::nullopt},
        {"2025-01-01T24:00:00Z", std::nullopt},
        {"2025-01-01T10:60:00Z", std::nullopt},
        {"2025-01-01T10:00:60Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"2025-01-01 10:00:00Z", std::nullopt},
        {"2025-01-01T10:00:00", std::nullopt},
        {"2025-01-01t10:00:00z", std::nullopt},
        {"2025-01-01T10:00:00z", std::nullopt},
        {"2025-01-01T10:00:00.Z", std::nullopt},
        {"2025-01-01T10:00Z", std::nullopt},
        {"2025-01-01T10:00:00+0200", std::nullopt},
        {"2025-01-01T10:00:00+02", std::nullopt},
        {"2025-01-01T10:00:00+24:00", std::nullopt},
        {"2025-1-01T10:00:00Z", std::nullopt},
        {"+2025-01-01T10:00:00Z", std::nullopt},
        {"2025-01-01T10:00:00Z ", std::nullopt},
        {" 2025-01-01T10:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto date = readers::isoDate(std::string_view(text));
        ASSERT_EQ(date.has_value(), expected.has_value());
        if (expected) {
            // EXPECT_DOUBLE_EQ tolerates the rounding that fractional seconds bring.
            EXPECT_DOUBLE_EQ(date->unixSeconds(), *expected);
        }
    }

    // Fractional seconds combine with an offset; EXPECT_NEAR allows for .123 having no exact
    // binary form.
    auto withMilliseconds = readers::isoDate(std::string_view("2025-01-01T10:00:00.123+02:00"));
    ASSERT_TRUE(withMilliseconds);
    EXPECT_NEAR(withMilliseconds->unixSeconds(), newYear + 28800.123, 1e-6);

    // The JsonValue overload needs a string, so a numeric timestamp is not read as a date.
    const JsonValue number = JsonValue::parse("1735689600").value();
    EXPECT_EQ(readers::isoDate(&number), std::nullopt);
}

// Reset details --------------------------------------------------------------------------------

const Date kNow = Date::fromUnix(1735689600);

// Mirrors what decodeUsage produces for a given count: exactly 0 gets noPasses, and anything else,
// including nullopt, gets unavailable expiry. Weekly and credits are filled so the detail tests
// can check that they pass through unchanged.
UsageSnapshot snapshotWithPasses(std::optional<int64_t> count) {
    UsageSnapshot snapshot;
    snapshot.weekly = QuotaWindow{40, Date::fromUnix(1736000000)};
    snapshot.credits = CreditBalance::available(dec("7"));
    snapshot.resets.availableCount = count;
    snapshot.resets.expiry = count == int64_t{0} ? Expiry::noPasses() : Expiry::unavailable();
    snapshot.fetchedAt = kNow;
    return snapshot;
}

// id is raw JSON, so tests can give a quoted string, an empty string or a number; an empty expires
// omits expires_at. The default type and status make a pass the detail reader counts.
std::string pass(const std::string& id, const std::string& expires,
                 const std::string& type = "codex_rate_limits", const std::string& status = "available") {
    std::string text = "{\"reset_type\":\"" + type + "\",\"status\":\"" + status + "\",\"id\":" + id;
    if (!expires.empty()) text += ",\"expires_at\":" + expires;
    return text + "}";
}

// An empty count omits available_count; the passes become the credits array in the given order.
std::string details(const std::string& count, const std::vector<std::string>& passes) {
    std::string text = "{";
    if (!count.empty()) text += "\"available_count\":" + count + ",";
    text += "\"credits\":[";
    for (size_t i = 0; i < passes.size(); ++i)
        text += (i ? "," : "") + passes[i];
    return text + "]}";
}

// 2025-01-02 and 2025-01-03, both after kNow; 2024-12-31 before it.
const std::string kSoon = "\"2025-01-02T00:00:00Z\"";
const std::string kLater = "\"2025-01-03T00:00:00Z\"";
const std::string kPast = "\"2024-12-31T00:00:00Z\"";
// Unix forms of kSoon and kLater: 86400 and 172800 seconds after kNow.
const Date kSoonDate = Date::fromUnix(1735776000);
const Date kLaterDate = Date::fromUnix(1735862400);

struct DetailCase {
    const char* name;
    std::string body;
    ResetSummary expected;
};

// Quality is complete only when the restated available_count equals the snapshot's count and the
// counted passes, deduplicated by id, match it in number with every expiry an ISO date after now;
// expiry is then next, the earliest date. A pass expiring exactly at now is treated as expired.
// Passes of another reset_type or status are skipped.
TEST(UsageResponseDecoderTest, ResetDetailsJudgeTheQualityOfThePassList) {
    // An id with two dates, more distinct ids than the count, or a differing restated count gives
    // inconsistent with no expiry. Missing or unreadable parts give partial with earliestReported
    // over the parsed future dates; numeric expiries never count. A body that is not an object
    // with a credits array leaves quality unavailable. The snapshot's count stays 2 throughout.
    const std::vector<DetailCase> cases = {
        {"complete",
         details("2", {pass("\"a\"", kLater), pass("\"b\"", kSoon)}),
         {2, Quality::complete, Expiry::next(kSoonDate)}},
        {"one pass expired",
         details("2", {pass("\"a\"", kLater), pass("\"b\"", kPast)}),
         {2, Quality::partial, Expiry::earliestReported(kLaterDate)}},
        {"a pass expiring right now is expired",
         details("2", {pass("\"a\"", kLater), pass("\"b\"", "\"2025-01-01T00:00:00Z\"")}),
         {2, Quality::partial, Expiry::earliestReported(kLaterDate)}},
        {"same id twice with the same date counts once",
         details("2", {pass("\"a\"", kSoon), pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::complete, Expiry::next(kSoonDate)}},
        {"same id twice with different dates",
         details("2", {pass("\"a\"", kSoon), pass("\"a\"", kLater)}),
         {2, Quality::inconsistent, Expiry::unavailable()}},
        {"more ids than passes",
         details("2", {pass("\"a\"", kSoon), pass("\"b\"", kSoon), pass("\"c\"", kLater)}),
         {2, Quality::inconsistent, Expiry::unavailable()}},
        {"restated count differs",
         details("3", {pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::inconsistent, Expiry::unavailable()}},
        {"a pass without expiry",
         details("2", {pass("\"a\"", kSoon), pass("\"b\"", "")}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"a pass with a bad expiry",
         details("2", {pass("\"a\"", kSoon), pass("\"b\"", "\"2025-02-30T00:00:00Z\"")}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"no pass dated",
         details("2", {pass("\"a\"", ""), pass("\"b\"", "1735776000")}),
         {2, Quality::partial, Expiry::unavailable()}},
        {"undated, then dated, same id",
         details("2", {pass("\"a\"", ""), pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"other kinds and states are ignored",
         details("2", {pass("\"a\"", kSoon), pass("\"x\"", kSoon, "other"),
                       pass("\"y\"", kSoon, "codex_rate_limits", "used"), pass("\"b\"", kLater)}),
         {2, Quality::complete, Expiry::next(kSoonDate)}},
        {"no restated count",
         details("", {pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"restated count as a string",
         details("\"2\"", {pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"restated count with a fraction",
         details("2.0", {pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"an element that is no object",
         details("2", {"17", pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"an empty id",
         details("2", {pass("\"\"", kSoon), pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"a numeric id",
         details("2", {pass("7", kSoon), pass("\"a\"", kSoon), pass("\"b\"", kLater)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"fewer passes than the count",
         details("2", {pass("\"a\"", kSoon)}),
         {2, Quality::partial, Expiry::earliestReported(kSoonDate)}},
        {"credits not an array",
         R"({"available_count":2,"credits":{}})",
         {2, Quality::unavailable, Expiry::unavailable()}},
        {"no credits", R"({"available_count":2})", {2, Quality::unavailable, Expiry::unavailable()}},
        {"not JSON", "<html>", {2, Quality::unavailable, Expiry::unavailable()}},
        {"not an object", "[]", {2, Quality::unavailable, Expiry::unavailable()}},
    };
    // base is const and reused for every row; only resets may differ in the result, so weekly,
    // credits and fetchedAt must come back exactly as given.
    const UsageSnapshot base = snapshotWithPasses(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsageSnapshot expected = base;
        expected.resets = c.expected;
        EXPECT_EQ(UsageResponseDecoder::addingResetDetails(c.body, base, kNow), expected);
    }
}

// The details body is read only when the snapshot already holds a positive count. With nullopt or
// 0, resets come back as the usage side left them, and a negative count is cleared to nullopt,
// even though this body would otherwise give complete.
TEST(UsageResponseDecoderTest, ResetDetailsAreNotReadWithoutPasses) {
    const std::string fullList = details("2", {pass("\"a\"", kSoon), pass("\"b\"", kLater)});
    EXPECT_EQ(
        UsageResponseDecoder::addingResetDetails(fullList, snapshotWithPasses(std::nullopt), kNow).resets,
        (ResetSummary{std::nullopt, Quality::unavailable, Expiry::unavailable()}));
    EXPECT_EQ(UsageResponseDecoder::addingResetDetails(fullList, snapshotWithPasses(-1), kNow).resets,
              (ResetSummary{std::nullopt, Quality::unavailable, Expiry::unavailable()}));
    EXPECT_EQ(UsageResponseDecoder::addingResetDetails(fullList, snapshotWithPasses(0), kNow).resets,
              (ResetSummary{0, Quality::unavailable, Expiry::noPasses()}));
}

// Values round to two decimals, half to even (2.345 to 2.34, 2.355 to 2.36), and trailing zeros
// are dropped (12.50 shows 12.5). Positive values below 0.01 show <0.01; since 0.009999 does too
// instead of rounding up to 0.01, the threshold is checked before rounding. Zero shows 0.
TEST(CreditBalanceTest, DisplayLabel) {
    const std::vector<std::pair<CreditBalance, const char*>> english = {
        {CreditBalance::available(dec("0.004")), "<0.01"},
        {CreditBalance::available(dec("0.009999")), "<0.01"},
        {CreditBalance::available(dec("0.01")), "0.01"},
        {CreditBalance::available(dec("0")), "0"},
        {CreditBalance::available(dec("1234.567")), "1,234.57"},
        {CreditBalance::available(dec("2.345")), "2.34"},
        {CreditBalance::available(dec("2.355")), "2.36"},
        {CreditBalance::available(dec("-2.5")), "-2.5"},
        {CreditBalance::available(dec("12.50")), "12.5"},
        {CreditBalance::unlimited(), "Unlimited"},
        {CreditBalance::unavailable(), "Unavailable"},
    };
    for (const auto& [balance, expected] : english)
        EXPECT_EQ(balance.displayLabel("en_US"), expected);
    // The locale picks the separators: de_DE groups with a point and uses a comma for decimals, in
    // the <0.01 label as well.
    EXPECT_EQ(CreditBalance::available(dec("1234.567")).displayLabel("de_DE"), "1.234,57");
    EXPECT_EQ(CreditBalance::available(dec("0.001")).displayLabel("de_DE"), "<0,01");
}

}  // namespace
}  // namespace meterlark
