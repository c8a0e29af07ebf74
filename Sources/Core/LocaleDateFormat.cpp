/*
 * Formats instants as dates in a locale and lists its month names through ICU, keeping built
 * formatters and name lists in per-thread maps. Each entry point resolves an empty locale to
 * defaultLocaleId(), turns seconds into ICU milliseconds and refuses non-finite results. It then
 * reuses the formatter cached for that locale and style pair or skeleton, building one on first
 * use. A formatter that fails to build is not kept, so the next call tries again.
 */
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "Core/LocaleFormat.h"

namespace meterlark::locale_format {
namespace {

// The return after the switch covers a value outside the enumerators and treats it as no style.
icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::none:
            return icu::DateFormat::kNone;
        case DateStyle::shortStyle:
            return icu::DateFormat::kShort;
        case DateStyle::medium:
            return icu::DateFormat::kMedium;
        case DateStyle::longStyle:
            return icu::DateFormat::kLong;
        case DateStyle::full:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

std::string resolvedLocale(const std::string& locale) {
    return locale.empty() ? defaultLocaleId() : locale;
}

// ICU dates are milliseconds since 1970 as a double; refuse what would not be a real instant.
std::optional<UDate> icuDate(double unixSeconds) {
    if (!std::isfinite(unixSeconds)) return std::nullopt;
    // A finite number of seconds can still overflow once multiplied: anything above about 1.8e305
    // seconds gives an infinite millisecond count, which is refused here.
    const double ms = unixSeconds * 1000.0;
    if (!std::isfinite(ms)) return std::nullopt;
    return ms;
}

// Converts ICU's UTF-16 result to a UTF-8 std::string.
std::string format(const icu::DateFormat& formatter, UDate date) {
    icu::UnicodeString text;
    formatter.format(date, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Formatters are costly to build and the panel formats dates every second; each thread keeps its
// own, as ICU formatters are not safe to share between threads.
using StyleKey = std::tuple<std::string, int, int>;
// Keyed by locale id plus the integer values of the date and time styles.
thread_local std::map<StyleKey, std::unique_ptr<icu::DateFormat>> styleFormatters;
thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::DateFormat>>
    skeletonFormatters;

thread_local std::map<std::string, std::vector<std::string>> monthNameLists;

}  // namespace

// Both styles none asks for nothing, so the result is empty. operator[] inserts an empty slot on
// first use; if ICU returns no formatter the slot stays empty and the next call tries again.
std::string dateTime(double unixSeconds, DateStyle date, DateStyle time, const std::string& locale) {
    const auto when = icuDate(unixSeconds);
    if (!when || (date == DateStyle::none && time == DateStyle::none)) return {};
    const std::string id = resolvedLocale(locale);
    StyleKey key{id, static_cast<int>(date), static_cast<int>(time)};
    auto& slot = styleFormatters[key];
    if (!slot) {
        slot.reset(
            icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), icu::Locale(id.c_str())));
        if (!slot) return {};
    }
    return format(*slot, *when);
}

std::string dateFromSkeleton(double unixSeconds, const std::string& skeleton, const std::string& locale) {
    const auto when = icuDate(unixSeconds);
    if (!when) return {};
    const std::string id = resolvedLocale(locale);
    // Keyed by locale id and the skeleton text itself.
    auto& slot = skeletonFormatters[{id, skeleton}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString::fromUTF8(skeleton),
                                                              icu::Locale(id.c_str()), status));
        // ICU may report an error and still return an object, so the slot is cleared and no
        // half-built formatter is cached.
        if (U_FAILURE(status) || !slot) {
            slot.reset();
            return {};
        }
    }
    return format(*slot, *when);
}

// Returns a reference into this thread's cache; std::map nodes do not move, so it stays valid for
// the life of the thread. If the symbols fail to load, the empty list stays cached for that
// locale.
const std::vector<std::string>& monthNames(const std::string& locale) {
    const std::string id = resolvedLocale(locale);
    const auto found = monthNameLists.find(id);
    if (found != monthNameLists.end()) return found->second;
    std::vector<std::string>& names = monthNameLists[id];
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icu::Locale(id.c_str()), status);
    if (U_FAILURE(status)) return names;
    // Order is format abbreviated, format wide, standalone abbreviated, standalone wide. A name
    // that two forms share, such as a month whose abbreviated and full names match, is kept once
    // at its first place, and empty names are skipped.
    for (const auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
        for (const auto width : {icu::DateFormatSymbols::ABBREVIATED, icu::DateFormatSymbols::WIDE}) {
            int32_t count = 0;
            const icu::UnicodeString* months = symbols.getMonths(count, context, width);
            for (int32_t i = 0; months && i < count; ++i) {
                std::string name;
                months[i].toUTF8String(name);
                if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(std::move(name));
            }
        }
    }
    return names;
}

}  // namespace meterlark::locale_format
