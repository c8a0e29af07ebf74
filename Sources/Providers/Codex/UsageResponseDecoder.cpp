/*
 * Turns the Codex service's usage body and reset-credit body into a UsageSnapshot. Each body is
 * parsed into a JsonValue tree and, through decodeEnvelope, into a NumericEnvelope of exact
 * decimals. Window lengths and pass counts are taken only when a tree integer and its envelope
 * decimal match. decodeUsage fills the windows, the credit balance and the pass count.
 * addingResetDetails takes that snapshot's count as its reference and checks the reset-credit list
 * against it, so it must run on a decodeUsage result.
 */
#include "Providers/Codex/UsageResponseDecoder.h"

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "Core/Iso8601.h"
#include "Core/JsonValue.h"

namespace meterlark::UsageResponseDecoder {
namespace {

// A window counts as weekly or five-hour only when its length is exactly one of these: 7×24×3600 =
// 604800 and 5×3600 = 18000.
constexpr int64_t kWeeklySeconds = 604800;
constexpr int64_t kFiveHourSeconds = 18000;
// 9999-12-31T23:59:59Z: a later reset time is not believed.
constexpr double kLatestResetUnixSeconds = 253402300799.0;

// The typed reading of a body. Every field is optional and read on its own: a missing key, a value
// of another JSON type or a number that is no exact decimal leaves just that field absent. Only a
// top level that is not an object leaves the whole envelope absent.
struct DurationWindow {
    std::optional<Decimal> seconds;
};
struct DurationRate {
    std::optional<DurationWindow> primary;
    std::optional<DurationWindow> secondary;
};
struct ResetCount {
    std::optional<Decimal> availableCount;
};
// rate and summary mirror the usage body's "rate_limit" and "rate_limit_reset_credits";
// availableCount is the top-level "available_count" that only the reset-credit body restates.
struct NumericEnvelope {
    std::optional<DurationRate> rate;
    std::optional<ResetCount> summary;
    std::optional<Decimal> availableCount;
};

// A null object passes through as null, so lookups under an absent or non-object parent need no
// separate checks.
const JsonValue* member(const JsonValue* object, std::string_view key) {
    return object ? object->find(key) : nullptr;
}

const JsonValue* objectOrNull(const JsonValue* value) {
    return value && value->isObject() ? value : nullptr;
}

// Any JSON number, held exactly from its token. A token the decimal type cannot hold exactly
// (more than 38 significant digits, an exponent out of range) is absent rather than rounded.
std::optional<Decimal> envelopeDecimal(const JsonValue* value) {
    if (!value || !value->isNumber()) return std::nullopt;
    const std::string* token = value->numberText();
    if (!token) return std::nullopt;
    auto parsed = Decimal::parse(*token);
    // A NaN result is refused as well, so callers only ever compare real values.
    if (!parsed || parsed->isNaN()) return std::nullopt;
    return parsed;
}

std::optional<DurationWindow> envelopeWindow(const JsonValue* value) {
    if (!objectOrNull(value)) return std::nullopt;
    // A window object without the key still yields a DurationWindow, with seconds absent, which
    // matchWindow then skips.
    return DurationWindow{envelopeDecimal(value->find("limit_window_seconds"))};
}

std::optional<NumericEnvelope> decodeEnvelope(const JsonValue& root) {
    if (!root.isObject()) return std::nullopt;
    NumericEnvelope envelope;
    if (const JsonValue* rate = objectOrNull(root.find("rate_limit"))) {
        envelope.rate = DurationRate{envelopeWindow(rate->find("primary_window")),
                                     envelopeWindow(rate->find("secondary_window"))};
    }
    if (const JsonValue* summary = objectOrNull(root.find("rate_limit_reset_credits"))) {
        envelope.summary = ResetCount{envelopeDecimal(summary->find("available_count"))};
    }
    envelope.availableCount = envelopeDecimal(root.find("available_count"));
    return envelope;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct WindowCandidate {
    const JsonValue* object = nullptr;
    std::optional<Decimal> seconds;
};

// Candidates are tried in order, primary before secondary, and the first full match wins. A length
// written as 604800.0 equals 604800 as a decimal but is no integer literal, so wireInteger refuses
// it and that slot is skipped.
std::optional<QuotaWindow> matchWindow(const std::vector<WindowCandidate>& candidates, int64_t length) {
    const Decimal expected = Decimal::fromInt64(length);
    for (const auto& candidate : candidates) {
        if (!candidate.object) continue;
        if (!candidate.seconds || !(*candidate.seconds == expected)) continue;
        auto wire = detail::wireInteger(candidate.object->find("limit_window_seconds"));
        if (!wire || *wire != length) continue;
        auto used = detail::number(candidate.object->find("used_percent"));
        // A matching window without a usable used_percent is passed over, so the other slot can
        // still supply this length.
        if (!used) continue;
        QuotaWindow window{*used, std::nullopt};
        // reset_at is Unix seconds; zero, negative or far-future values only drop resetsAt, and
        // the window itself is kept.
        if (auto reset = detail::number(candidate.object->find("reset_at"))) {
            if (*reset > 0 && *reset <= kLatestResetUnixSeconds) window.resetsAt = Date::fromUnix(*reset);
        }
        return window;
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

std::optional<bool> boolean(const JsonValue* value) {
    if (!value) return std::nullopt;
    return value->asBoolean();
}

std::optional<double> number(const JsonValue* value) {
    if (!value || !value->isNumber()) return std::nullopt;
    auto d = value->asDouble();
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

std::optional<int64_t> wireInteger(const JsonValue* value) {
    if (!value || !value->isIntegerLiteral()) return std::nullopt;
    return value->asInt64();
}

// Example: available_count 3 whose envelope decimal is also 3 gives 3; -1, 3.0 or a value beyond
// int64 gives nothing.
std::optional<int64_t> count(const JsonValue* value, const std::optional<Decimal>& exact) {
    auto wire = wireInteger(value);
    if (!wire || *wire < 0 || !exact) return std::nullopt;
    if (!(*exact == Decimal::fromInt64(*wire))) return std::nullopt;
    return wire;
}

// Only the sign and the first point are interpreted, with leading integer zeros and trailing
// fraction zeros dropped, so "-012.340" gives "-12.34".
std::string canonicalDecimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    const size_t point = text.find('.');
    std::string_view integerPart = text.substr(0, point);
    std::string_view fractionPart =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Only the piece after the first point counts as the fraction.
    if (size_t second = fractionPart.find('.'); second != std::string_view::npos) {
        fractionPart = fractionPart.substr(0, second);
    }
    while (!integerPart.empty() && integerPart.front() == '0')
        integerPart.remove_prefix(1);
    while (!fractionPart.empty() && fractionPart.back() == '0')
        fractionPart.remove_suffix(1);
    std::string result = integerPart.empty() ? "0" : std::string(integerPart);
    if (!fractionPart.empty()) {
        result += '.';
        result += fractionPart;
    }
    if (negative && result != "0") result.insert(result.begin(), '-');
    return result;
}

std::optional<Decimal> decimal(const JsonValue* value) {
    if (!value) return std::nullopt;
    const std::string* string = value->asString();
    if (!string) return std::nullopt;
    std::string_view text = *string;

    // [+-]? ( digits ( "." digits* )? | "." digits+ ), nothing else.
    size_t i = 0;
    // The checks up to the end-of-text test enforce the grammar above; an exponent, spaces or any
    // other trailing character fail at the final position check.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t integerStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    const bool hasIntegerDigits = i > integerStart;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const size_t fractionStart = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        // A lone point, such as "." or "-.", has no digits on either side and is refused.
        if (!hasIntegerDigits && i == fractionStart) return std::nullopt;
    } else if (!hasIntegerDigits) {
        return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    // Significant digits run from the first to the last non-zero digit across both parts.
    // "0.000123" has 3 and "100" has 1, so trailing integer zeros are left to the round-trip
    // check.
    std::string digits;
    for (char c : text) {
        if (isDigit(c)) digits += c;
    }
    const size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant != std::string::npos) {
        const size_t lastSignificant = digits.find_last_not_of('0');
        if (lastSignificant - firstSignificant + 1 > static_cast<size_t>(Decimal::kMaxDigits))
            return std::nullopt;
    }

    // After parsing, both texts are normalized and compared, so "12.50" matches a parsed "12.5"
    // while any digit lost in parsing makes them differ.
    auto parsed = Decimal::parse(text);
    if (!parsed || parsed->isNaN()) return std::nullopt;
    // Any digit or exponent the decimal type could not keep shows up as a different text.
    if (canonicalDecimal(parsed->toString()) != canonicalDecimal(text)) return std::nullopt;
    return parsed;
}

std::optional<Date> isoDate(std::string_view text) {
    // Year 0 has no place in the civil calendar's eras; a fraction whose digits a double cannot
    // tell from zero is refused too.
    constexpr Iso8601Rules kRules{Iso8601Rules::Offset::upTo23h59,
                                  Iso8601Rules::Fraction::keptUnlessUnderflowing, false};
    std::optional<Iso8601Time> time = readIso8601(text, kRules);
    if (!time) return std::nullopt;
    return time->date();
}

std::optional<Date> isoDate(const JsonValue* value) {
    if (!value) return std::nullopt;
    const std::string* text = value->asString();
    if (!text) return std::nullopt;
    return isoDate(std::string_view(*text));
}

}  // namespace detail

// Only an unparsable or non-object body fails; every other missing or malformed part leaves its
// snapshot field at its default.
UsageResult decodeUsage(std::string_view body, Date fetchedAt) {
    auto tree = JsonValue::parse(body);
    if (!tree || !tree->isObject()) return DecodeError::invalidResponse;
    const JsonValue& root = *tree;
    const std::optional<NumericEnvelope> envelope = decodeEnvelope(root);

    UsageSnapshot snapshot;
    snapshot.fetchedAt = fetchedAt;

    // The tree's windows are read beside the envelope's seconds so that matchWindow can require
    // both readings to agree.
    const JsonValue* rate = objectOrNull(root.find("rate_limit"));
    std::optional<Decimal> primarySeconds;
    std::optional<Decimal> secondarySeconds;
    if (envelope && envelope->rate) {
        if (envelope->rate->primary) primarySeconds = envelope->rate->primary->seconds;
        if (envelope->rate->secondary) secondarySeconds = envelope->rate->secondary->seconds;
    }
    const std::vector<WindowCandidate> candidates = {
        {objectOrNull(member(rate, "primary_window")), primarySeconds},
        {objectOrNull(member(rate, "secondary_window")), secondarySeconds},
    };
    snapshot.weekly = matchWindow(candidates, kWeeklySeconds);
    snapshot.fiveHour = matchWindow(candidates, kFiveHourSeconds);

    if (const JsonValue* credits = objectOrNull(root.find("credits"))) {
        // An "unlimited" of true wins over any balance. The balance must be a JSON string in plain
        // decimal form; a JSON number leaves the credits unavailable.
        if (detail::boolean(credits->find("unlimited")) == true) {
            snapshot.credits = CreditBalance::unlimited();
        } else if (auto balance = detail::decimal(credits->find("balance"))) {
            snapshot.credits = CreditBalance::available(*balance);
        }
    }

    const JsonValue* summary = objectOrNull(root.find("rate_limit_reset_credits"));
    std::optional<Decimal> exactCount;
    if (envelope && envelope->summary) exactCount = envelope->summary->availableCount;
    const std::optional<int64_t> passes = detail::count(member(summary, "available_count"), exactCount);
    snapshot.resets.availableCount = passes;
    snapshot.resets.detailQuality = ResetSummary::DetailQuality::unavailable;
    // A count of zero settles the expiry as noPasses. Any other count, or none, stays unavailable
    // until addingResetDetails reads the reset-credit list.
    snapshot.resets.expiry =
        passes == int64_t{0} ? ResetSummary::Expiry::noPasses() : ResetSummary::Expiry::unavailable();
    return snapshot;
}

UsageSnapshot addingResetDetails(std::string_view body, const UsageSnapshot& snapshot, Date now) {
    using Quality = ResetSummary::DetailQuality;
    using Expiry = ResetSummary::Expiry;

    UsageSnapshot result = snapshot;
    const std::optional<int64_t> n = snapshot.resets.availableCount;
    // Without a trusted count the body is never read and the summary is cleared to unavailable.
    if (!n || *n < 0) {
        result.resets = ResetSummary{std::nullopt, Quality::unavailable, Expiry::unavailable()};
        return result;
    }
    // Zero passes need no details, so the body is skipped.
    if (*n == 0) {
        result.resets = ResetSummary{0, Quality::unavailable, Expiry::noPasses()};
        return result;
    }
    // starting is what comes back when the body is not an object or has no "credits" array.
    const ResetSummary starting{n, Quality::unavailable, Expiry::unavailable()};
    const ResetSummary inconsistent{n, Quality::inconsistent, Expiry::unavailable()};
    result.resets = starting;

    auto tree = JsonValue::parse(body);
    if (!tree || !tree->isObject()) return result;
    const JsonValue& root = *tree;
    const std::optional<NumericEnvelope> envelope = decodeEnvelope(root);

    // A restated count that differs from the usage count makes the whole summary inconsistent. A
    // missing one only marks the details partial.
    const std::optional<int64_t> restated =
        detail::count(root.find("available_count"), envelope ? envelope->availableCount : std::nullopt);
    if (restated && *restated != *n) {
        result.resets = inconsistent;
        return result;
    }

    bool partial = !restated.has_value();
    bool conflict = false;
    std::map<std::string, Date> dated;
    std::set<std::string> undated;

    const JsonValue* credits = root.find("credits");
    if (!credits || !credits->isArray()) return result;
    for (const JsonValue& element : *credits->asArray()) {
        if (!element.isObject()) {
            partial = true;
            continue;
        }
        const JsonValue* type = element.find("reset_type");
        // Entries of another reset type or status are skipped without marking the details partial,
        // since they are not passes.
        if (!type || !type->asString() || *type->asString() != "codex_rate_limits") continue;
        const JsonValue* status = element.find("status");
        if (!status || !status->asString() || *status->asString() != "available") continue;
        const JsonValue* idValue = element.find("id");
        const std::string* id = idValue ? idValue->asString() : nullptr;
        if (!id || id->empty()) {
            partial = true;
            continue;
        }
        auto expires = detail::isoDate(element.find("expires_at"));
        // An undated pass still counts toward the distinct total below but cannot supply an
        // expiry.
        if (!expires) {
            undated.insert(*id);
            partial = true;
            continue;
        }
        // An expired pass is skipped without marking the details partial.
        if (!(*expires > now)) continue;  // an expired pass is no pass
        auto existing = dated.find(*id);
        // The same id with two different dates is a conflict, yet the earlier date is kept. An id
        // also seen undated marks the details partial.
        if (existing != dated.end() && !(existing->second == *expires)) conflict = true;
        if (undated.count(*id)) partial = true;
        if (existing == dated.end()) {
            dated.emplace(*id, *expires);
        } else if (*expires < existing->second) {
            existing->second = *expires;
        }
    }

    // distinct counts dated ids plus undated ids never dated. For n = 2, dated {a} and undated {a,
    // b} give 2, so the count fits, but the undated entries have already set partial; a third id
    // would make it inconsistent.
    size_t distinct = dated.size();
    for (const auto& id : undated) {
        if (!dated.count(id)) ++distinct;
    }
    if (conflict || distinct > static_cast<uint64_t>(*n)) {
        result.resets = inconsistent;
        return result;
    }
    // Fewer listed passes than the count leaves some expiries unknown, so the details are partial.
    if (distinct != static_cast<uint64_t>(*n)) partial = true;

    std::optional<Date> earliest;
    for (const auto& [id, date] : dated) {
        if (!earliest || date < *earliest) earliest = date;
    }
    Expiry expiry = Expiry::unavailable();
    // complete always carries a next date here: without partial, no pass was undated and distinct
    // equals n ≥ 1, so dated is non-empty.
    if (earliest) expiry = partial ? Expiry::earliestReported(*earliest) : Expiry::next(*earliest);
    result.resets = ResetSummary{n, partial ? Quality::partial : Quality::complete, expiry};
    return result;
}

}  // namespace meterlark::UsageResponseDecoder
