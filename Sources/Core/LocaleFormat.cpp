/*
 * Formats numbers for a locale with ICU's number formatter and reads typed numbers back with a
 * strict ICU parser. Each entry point resolves an empty locale to defaultLocaleId() and builds a
 * fresh formatter; nothing is cached between calls. On an ICU error the formatting functions fall
 * back to unlocalized text, std::to_string or the decimal's own text, rather than giving nothing.
 * Decimals reach ICU as decimal strings, so none of their digits pass through a double.
 */
#include "LocaleFormat.h"

#include <unicode/decimfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Decimal.h"

namespace meterlark::locale_format {

namespace {

namespace num = icu::number;

icu::Locale resolveLocale(const std::string& locale) {
    const std::string id = locale.empty() ? defaultLocaleId() : locale;
    return icu::Locale(id.c_str());
}

// Decodes UTF-8 into ICU's UTF-16 string; the length is cast to ICU's 32-bit count.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Examples: minFraction 5 with maxFraction 2 becomes 2...2, a negative maximum becomes 0...0, a
// maximum of 2000 becomes 999. Half-even rounding with 0...0 turns 2.5 into "2" and 3.5 into "4".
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

// Converts only on success and gives an empty text otherwise; callers check the same status and
// then use their fallback.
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
    // On failure the decimal's plain text is returned, without grouping or locale separators.
    return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string defaultLocaleId() {
    // The first of these that is set and not empty decides, as for the C library's LC_NUMERIC.
    std::string id;
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty is skipped, so LC_ALL="" lets LC_NUMERIC or LANG
        // decide.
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
    // The fallback std::to_string always writes six fraction digits and no grouping, whatever the
    // requested range: 1.5 gives "1.500000".
    return U_SUCCESS(status) ? out : std::to_string(value);
}

// Precision::integer() allows no fraction digits, so only the locale's grouping is added.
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

// A new reader is built on every call. Strict reading requires grouping, where there is any, in
// the locale's places.
std::optional<double> parseNumber(std::string_view text, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> reader(
        icu::NumberFormat::createInstance(resolveLocale(locale), UNUM_DECIMAL, status));
    if (U_FAILURE(status) || !reader) return std::nullopt;
    // Lenient reading skips misplaced grouping: "12.50" would be 1250 in de_DE.
    reader->setLenient(false);
    // Only a DecimalFormat has the no-exponent setting; any other reader is used as it comes. With
    // the setting, "1e5" stops reading at the "e", and the unread rest then makes the result
    // absent.
    if (auto* decimalReader = dynamic_cast<icu::DecimalFormat*>(reader.get()))
        decimalReader->setParseNoExponent(true);

    const icu::UnicodeString input = unicode(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    reader->parse(input, result, position);
    // An error index or any unread text gives nothing: "12abc" stops at index 2 of 5.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // The parsed value may be held as an integer; getDouble converts it.
    const double value = result.getDouble(status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

// Starts from ASCII digits, point, comma, plus, minus, space and tab, then adds the locale's
// separators, signs and digits, so a space-like grouping character or native digits also pass. If
// the locale's symbols fail to load, only the ASCII set applies. An empty text gives true.
bool hasOnlyNumberCharacters(std::string_view text, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(resolveLocale(locale), status);
    icu::UnicodeSet allowed(u'0', u'9');
    allowed.addAll(icu::UnicodeString(u".,-+ \t"));
    if (U_SUCCESS(status)) {
        using S = icu::DecimalFormatSymbols;
        for (const S::ENumberFormatSymbol symbol :
             {S::kDecimalSeparatorSymbol, S::kGroupingSeparatorSymbol, S::kMinusSignSymbol,
              S::kPlusSignSymbol, S::kZeroDigitSymbol})
            allowed.addAll(symbols.getSymbol(symbol));
        // Relies on ICU's symbol enum having one through nine in a row.
        for (int digit = S::kOneDigitSymbol; digit <= S::kNineDigitSymbol; ++digit)
            allowed.addAll(symbols.getSymbol(static_cast<S::ENumberFormatSymbol>(digit)));
    }
    return allowed.containsAll(unicode(text));
}

}  // namespace meterlark::locale_format
