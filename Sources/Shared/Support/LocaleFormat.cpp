#include "LocaleFormat.h"

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>

#include "Decimal.h"

namespace meterlark::locale_format {

namespace {

namespace num = icu::number;

icu::Locale resolveLocale(const std::string& locale) {
    const std::string id = locale.empty() ? defaultLocaleId() : locale;
    return icu::Locale(id.c_str());
}

num::LocalizedNumberFormatter fractionFormatter(int minFraction, int maxFraction, const std::string& locale) {
    // ICU refuses a minimum above the maximum and counts beyond 999.
    const int maxDigits = std::clamp(maxFraction, 0, 999);
    const int minDigits = std::clamp(minFraction, 0, maxDigits);
    return num::NumberFormatter::withLocale(resolveLocale(locale))
        .precision(num::Precision::minMaxFraction(minDigits, maxDigits))
        .roundingMode(UNUM_ROUND_HALFEVEN);
}

num::LocalizedNumberFormatter compactFormatter(const std::string& locale) {
    return num::NumberFormatter::withLocale(resolveLocale(locale))
        .notation(num::Notation::compactShort())
        .roundingMode(UNUM_ROUND_HALFEVEN);
}

std::string utf8(const num::FormattedNumber& formatted, UErrorCode& status) {
    const icu::UnicodeString text = formatted.toString(status);
    std::string out;
    if (U_SUCCESS(status)) text.toUTF8String(out);
    return out;
}

std::string formatDecimal(const num::LocalizedNumberFormatter& formatter, const Decimal& value) {
    // The exact plain text goes to ICU as a decimal string, so no digit passes through a double.
    const std::string text = value.toString();
    UErrorCode status = U_ZERO_ERROR;
    std::string out = utf8(
        formatter.formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status),
        status);
    return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string defaultLocaleId() {
    // The first of these that is set and not empty decides, as for the C library's LC_NUMERIC.
    std::string id;
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            id = value;
            break;
        }
    }
    // "de_DE.UTF-8@euro" names the locale "de_DE"; the codeset and modifier are not part of it.
    id = id.substr(0, id.find_first_of(".@"));
    // The C locale names no language: ICU's counterpart of it, en_US_POSIX, shows numbers without
    // grouping ("1155000"), which reads badly in a panel full of counts. Such a user gets en_US.
    if (id.empty() || id == "C" || id == "POSIX") return "en_US";
    return id;
}

std::string decimal(const Decimal& value, int minFraction, int maxFraction, const std::string& locale) {
    return formatDecimal(fractionFormatter(minFraction, maxFraction, locale), value);
}

std::string number(double value, int minFraction, int maxFraction, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out =
        utf8(fractionFormatter(minFraction, maxFraction, locale).formatDouble(value, status), status);
    return U_SUCCESS(status) ? out : std::to_string(value);
}

std::string integer(int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out = utf8(num::NumberFormatter::withLocale(resolveLocale(locale))
                               .precision(num::Precision::integer())
                               .formatInt(value, status),
                           status);
    return U_SUCCESS(status) ? out : std::to_string(value);
}

std::string compact(int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out = utf8(compactFormatter(locale).formatInt(value, status), status);
    return U_SUCCESS(status) ? out : std::to_string(value);
}

std::string compact(const Decimal& value, const std::string& locale) {
    return formatDecimal(compactFormatter(locale), value);
}

}  // namespace meterlark::locale_format
