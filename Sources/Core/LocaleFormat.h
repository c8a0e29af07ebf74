#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meterlark {

class Decimal;

// Number texts in the user's locale, formatted with ICU. `locale` is an ICU locale id such as
// "en_US" or "de_DE"; an empty id means the user's default locale.
namespace locale_format {

// The user's locale id from LC_ALL, LC_NUMERIC or LANG ("de_DE.UTF-8" gives "de_DE"); "en_US"
// when none is set or it is "C"/"POSIX" ("C.UTF-8" included).
std::string defaultLocaleId();

// A decimal with grouping as the locale has it and between `minFraction` and `maxFraction`
// fraction digits, rounded half to even, exactly (no detour through double): 1234.565 with 0...2
// gives "1,234.56" in en_US and "1.234,56" in de_DE.
std::string decimal(const Decimal& value, int minFraction, int maxFraction, const std::string& locale = "");

// A double the same way (for values that are doubles already).
std::string number(double value, int minFraction, int maxFraction, const std::string& locale = "");

// An integer with the locale's grouping: 1234567 gives "1,234,567" in en_US.
std::string integer(int64_t value, const std::string& locale = "");

// Compact short notation: 1234 gives "1.2K", 1500000 gives "1.5M" in English; at most one
// fraction digit for values of four digits or more, as ICU's compact-short notation gives it.
std::string compact(int64_t value, const std::string& locale = "");
std::string compact(const Decimal& value, const std::string& locale = "");

// A number as a user of the locale types it: the whole text, read strictly (grouping, where there
// is any, in the locale's places; no exponent), so "12.50" is absent in de_DE rather than 1250.
// The C and POSIX locales read numbers as en_US does.
std::optional<double> parseNumber(std::string_view text, const std::string& locale = "");

// Whether every character of `text` can stand in a number that some user types: digits, the
// locale's separators and signs, the point and comma of other locales, spaces and tabs. Letters
// never do.
bool hasOnlyNumberCharacters(std::string_view text, const std::string& locale = "");

// Date texts in the user's locale and time zone, formatted with ICU (implemented in
// LocaleDateFormat.cpp). A date that is not finite gives an empty text.
enum class DateStyle { none, shortStyle, medium, longStyle, full };

// A date and a time in the locale's own styles: medium date and medium time give "Jan 5, 2025,
// 3:04:05 PM" in en_US; medium date and short time give "Jan 5, 2025, 3:04 PM".
std::string dateTime(double unixSeconds, DateStyle date, DateStyle time, const std::string& locale = "");

// A date from an ICU skeleton ("EEEdMMMjmm": abbreviated weekday, day, abbreviated month, the
// locale's hour with its day-period marker where it has one, minute), ordered and punctuated as
// the locale does it.
std::string dateFromSkeleton(double unixSeconds, const std::string& skeleton, const std::string& locale = "");

// Every name the dates above may give a month, abbreviated and in full, as they stand inside a
// date and on their own ("Dec", "December" in en_US; "Dez.", "Dezember" in de_DE), each once.
const std::vector<std::string>& monthNames(const std::string& locale = "");

}  // namespace locale_format
}  // namespace meterlark
