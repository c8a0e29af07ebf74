/*
 * Checks and assembles a user's feedback draft, measuring lengths with graphemeCount rather than
 * in bytes. validationError checks the fields in a fixed order and returns the first message that
 * applies. composedBody appends the attached diagnostic log after a separator and drops the log's
 * earliest part so the result fits maxBody. The wire, label and symbol texts for each FeedbackType
 * come from one table.
 */
#include "Murmur/FeedbackDraft.h"

#include <string>

#include "Core/UnicodeText.h"

namespace murmur {

using meterlark::graphemeCount;
using meterlark::graphemePrefix;
using meterlark::graphemeSuffix;
using meterlark::trimWhiteSpaceAndNewlines;

namespace {

constexpr std::string_view kLogSeparator = "\n\n--- diagnostic log ---\n";
constexpr std::string_view kTrimmedMarker = "\u2026(earlier log trimmed)\n";

struct TypeTexts {
    std::string_view wire;
    std::string_view label;
    std::string_view symbol;
};

const TypeTexts& typeTexts(FeedbackType type) {
    static constexpr TypeTexts kTexts[] = {
        {"bug", "Bug", "ant"},
        {"feature", "Feature request", "lightbulb"},
        {"question", "Question", "questionmark.circle"},
    };
    // The table is indexed by the enum's integer value, so its rows must follow the enum's order.
    return kTexts[static_cast<size_t>(type)];
}

bool longerThan(std::string_view text, size_t limit) {
    return graphemeCount(text, limit) > limit;
}

std::string tooLong(std::string_view what, size_t limit) {
    // For example, tooLong("Title", 100) gives "Title is too long (max 100)."
    return std::string(what) + " is too long (max " + std::to_string(limit) + ").";
}

}  // namespace

std::string_view wireValue(FeedbackType type) {
    return typeTexts(type).wire;
}
std::string_view label(FeedbackType type) {
    return typeTexts(type).label;
}
std::string_view symbol(FeedbackType type) {
    return typeTexts(type).symbol;
}

std::optional<FeedbackType> feedbackTypeFromWireValue(std::string_view text) {
    for (FeedbackType type : kAllFeedbackTypes) {
        if (wireValue(type) == text) return type;
    }
    return std::nullopt;
}

std::optional<std::string> FeedbackDraft::validationError() const {
    // The title is measured after trimming, so a title of only spaces counts as empty and
    // surrounding spaces do not count toward the limit; the body is checked the same way below.
    const std::string_view trimmedTitle = trimWhiteSpaceAndNewlines(title);
    if (trimmedTitle.empty()) return "Add a short title.";
    if (longerThan(trimmedTitle, maxTitle)) return tooLong("Title", maxTitle);
    const std::string_view trimmedBody = trimWhiteSpaceAndNewlines(body);
    if (trimmedBody.empty()) return "Describe what happened.";
    if (longerThan(trimmedBody, maxBody)) return tooLong("Description", maxBody);
    // The name is shown as given, so its spaces count too.
    if (longerThan(reporter, maxReporter)) return tooLong("Name", maxReporter);
    // The email is optional and is checked only when it is given.
    if (!email.empty() && !looksLikeEmail(email)) return "That email looks off.";
    if (!consent) return "Please tick the box so it can be listed publicly.";
    return std::nullopt;
}

bool FeedbackDraft::looksLikeEmail(std::string_view text) {
    const size_t at = text.find('@');
    // at == 0 rejects an address with nothing before the "@".
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view domain = text.substr(at + 1);
    if (domain.find('.') == std::string_view::npos || domain.back() == '.') return false;
    return text.find(' ') == std::string_view::npos;
}

std::string FeedbackDraft::composedBody() const {
    if (!attachLog || !attachedLog || attachedLog->empty()) return body;
    std::string head = body;
    head += kLogSeparator;
    const size_t headLength = graphemeCount(head, maxBody);
    // When the body plus the separator already reach maxBody, the log is dropped and the body
    // alone is cut to maxBody.
    if (headLength >= maxBody) return std::string(graphemePrefix(body, maxBody));
    const size_t budget = maxBody - headLength;
    const std::string_view log = *attachedLog;
    if (!longerThan(log, budget)) return head + std::string(log);
    const size_t markerLength = graphemeCount(kTrimmedMarker);
    // For example, with maxBody 1000 and a head of 400, the budget is 600, so the newest 600 minus
    // marker-length graphemes of the log are kept; a budget no larger than the marker keeps only
    // the marker.
    const size_t kept = budget > markerLength ? budget - markerLength : 0;
    return head + std::string(kTrimmedMarker) + std::string(graphemeSuffix(log, kept));
}

}  // namespace murmur
