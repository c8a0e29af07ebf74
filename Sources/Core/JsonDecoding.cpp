/*
 * Decodes parsed JSON values strictly into the app's types, throwing DecodingError with a dotted
 * path to the failing value. The free decode* functions read a bare value. JsonObjectReader wraps
 * one object, looks up a key and tells missing from null, then hands any failure to the same
 * decode* functions so errors are worded alike. Paths are built only on failure. Array elements
 * first carry "[]", which withIndex replaces with the real index as the error passes out.
 */
#include "JsonDecoding.h"

#include <cmath>

namespace meterlark {

namespace {

// An empty path means the root, and the message then says "top level" instead.
DecodingError typeMismatch(const std::string& path, std::string_view expected) {
    return DecodingError(DecodingError::Reason::TypeMismatch, path,
                         "Expected " + std::string(expected) + " at " + (path.empty() ? "top level" : path));
}

}  // namespace

DecodingError::DecodingError(Reason reason, std::string path, std::string description)
    : std::runtime_error(std::move(description)), reason_(reason), path_(std::move(path)) {}

DecodingError DecodingError::withIndex(const std::string& arrayPath, size_t index) const {
    // arrayPath ends in "[]", so dropping its last character and appending the index and "]" turns
    // "items[]" into "items[3]".
    const std::string indexed = arrayPath.substr(0, arrayPath.size() - 1) + std::to_string(index) + "]";
    auto replaceFirst = [&](std::string text) {
        // Only the first occurrence is replaced, in both path and message. A nested failure such
        // as "a[].b[2].c" is thus finished from the outside as each enclosing array rethrows.
        if (auto at = text.find(arrayPath); at != std::string::npos)
            text.replace(at, arrayPath.size(), indexed);
        return text;
    };
    return DecodingError(reason_, replaceFirst(path_), replaceFirst(what()));
}

double decodeNumber(const JsonValue& value, const std::string& path) {
    // asDouble covers integer and non-integer numbers alike; a token too large for a double was
    // stored as infinity and is reported as corrupted instead of returned.
    if (auto d = value.asDouble()) {
        if (std::isfinite(*d)) return *d;
        throw DecodingError(DecodingError::Reason::DataCorrupted, path,
                            "Number does not fit a double at " + path);
    }
    if (value.isNull())
        throw DecodingError(DecodingError::Reason::ValueNotFound, path, "Null number at " + path);
    throw typeMismatch(path, "a number");
}

int64_t decodeInteger(const JsonValue& value, const std::string& path) {
    // An integer literal is read exactly from its text. One outside int64 gives nothing here, is
    // not Kind::Number, and so ends as DataCorrupted below.
    if (auto i = value.asInt64()) return *i;
    if (value.kind() == JsonValue::Kind::Number) {
        const double d = *value.asDouble();
        // Only integral values that round-trip through int64 are accepted.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0) {
            return static_cast<int64_t>(d);
        }
    }
    if (value.isNull())
        throw DecodingError(DecodingError::Reason::ValueNotFound, path, "Null integer at " + path);
    if (value.isNumber())
        throw DecodingError(DecodingError::Reason::DataCorrupted, path,
                            "Number does not fit an integer at " + path);
    throw typeMismatch(path, "an integer");
}

Decimal decodeDecimal(const JsonValue& value, const std::string& path) {
    // The token text is parsed instead of the double, so a value such as 0.1 is read exactly; a
    // parse failure means the token does not fit a Decimal.
    if (const std::string* token = value.numberText()) {
        if (auto d = Decimal::parse(*token)) return *d;
        throw DecodingError(DecodingError::Reason::DataCorrupted, path,
                            "Number does not fit a decimal at " + path);
    }
    if (value.isNull())
        throw DecodingError(DecodingError::Reason::ValueNotFound, path, "Null decimal at " + path);
    throw typeMismatch(path, "a number");
}

std::string decodeString(const JsonValue& value, const std::string& path) {
    if (const std::string* s = value.asString()) return *s;
    if (value.isNull())
        throw DecodingError(DecodingError::Reason::ValueNotFound, path, "Null string at " + path);
    throw typeMismatch(path, "a string");
}

bool decodeBoolean(const JsonValue& value, const std::string& path) {
    if (auto b = value.asBoolean()) return *b;
    if (value.isNull())
        throw DecodingError(DecodingError::Reason::ValueNotFound, path, "Null Boolean at " + path);
    throw typeMismatch(path, "a Boolean");
}

JsonObjectReader::JsonObjectReader(const JsonValue& value, std::string path)
    : object_(value), path_(std::move(path)) {
    // The reader keeps only a reference, so `value` must outlive it; the object check is done once
    // here so every later lookup works on an object.
    if (!value.isObject()) {
        if (value.isNull())
            throw DecodingError(DecodingError::Reason::ValueNotFound, path_, "Null object at " + path_);
        throw typeMismatch(path_, "an object");
    }
}

std::string JsonObjectReader::childPath(std::string_view key) const {
    // Keys join with dots: root path with key "a" gives "a", path "a" with key "b" gives "a.b"; a
    // dot inside a key is not escaped.
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

DecodingError JsonObjectReader::mismatch(std::string_view key, std::string_view expected) const {
    return typeMismatch(childPath(key), expected);
}

DecodingError JsonObjectReader::corrupted(std::string_view key, std::string description) const {
    return DecodingError(DecodingError::Reason::DataCorrupted, childPath(key), std::move(description));
}

bool JsonObjectReader::contains(std::string_view key) const {
    // A key whose value is null counts as absent, as the optional readers need.
    return optionalValue(key) != nullptr;
}

const JsonValue* JsonObjectReader::optionalValue(std::string_view key) const {
    // Null is folded into nullptr, so callers of optionalValue cannot tell a missing key from a
    // null one.
    const JsonValue* v = object_.find(key);
    return (v && !v->isNull()) ? v : nullptr;
}

const JsonValue& JsonObjectReader::value(std::string_view key) const {
    const JsonValue* v = object_.find(key);
    // Missing and null are told apart: a missing key throws KeyNotFound, an explicit null throws
    // ValueNotFound.
    if (!v) {
        throw DecodingError(DecodingError::Reason::KeyNotFound, childPath(key),
                            "No value for key " + childPath(key));
    }
    if (v->isNull()) {
        throw DecodingError(DecodingError::Reason::ValueNotFound, childPath(key),
                            "Null value for key " + childPath(key));
    }
    return *v;
}

// The fast paths below build no path text; it is only needed to describe a failure.
std::string JsonObjectReader::string(std::string_view key) const {
    const JsonValue& v = value(key);
    if (const std::string* s = v.asString()) return *s;
    // Reached only for a non-string, and value has already refused null, so decodeString throws
    // TypeMismatch with the built path.
    return decodeString(v, childPath(key));
}
bool JsonObjectReader::boolean(std::string_view key) const {
    const JsonValue& v = value(key);
    if (auto b = v.asBoolean()) return *b;
    return decodeBoolean(v, childPath(key));
}
double JsonObjectReader::number(std::string_view key) const {
    const JsonValue& v = value(key);
    // An infinite double from an overflowing token also falls back, and decodeNumber then throws
    // DataCorrupted.
    if (auto d = v.asDouble(); d && std::isfinite(*d)) return *d;
    return decodeNumber(v, childPath(key));
}
int64_t JsonObjectReader::integer(std::string_view key) const {
    // No fast path here, so the child path is built on every call.
    return decodeInteger(value(key), childPath(key));
}
Decimal JsonObjectReader::decimal(std::string_view key) const {
    const JsonValue& v = value(key);
    if (const std::string* token = v.numberText()) {
        // A token that does not fit falls through, so decodeDecimal throws DataCorrupted with the
        // path.
        if (auto d = Decimal::parse(*token)) return *d;
    }
    return decodeDecimal(v, childPath(key));
}
Date JsonObjectReader::date(std::string_view key) const {
    // The number is read under number's rules, so a missing, null, non-number or non-finite value
    // fails before any conversion.
    return Date::fromReference(number(key));
}

std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
    // contains treats null as absent, so a present value of the wrong type still reaches the
    // strict reader and throws.
    if (!contains(key)) return std::nullopt;
    return string(key);
}
std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const {
    if (!contains(key)) return std::nullopt;
    return boolean(key);
}
std::optional<double> JsonObjectReader::optionalNumber(std::string_view key) const {
    if (!contains(key)) return std::nullopt;
    return number(key);
}
std::optional<Date> JsonObjectReader::optionalDate(std::string_view key) const {
    // Goes through optionalNumber, so absent or null gives nothing and a non-number throws.
    if (auto n = optionalNumber(key)) return Date::fromReference(*n);
    return std::nullopt;
}

}  // namespace meterlark
