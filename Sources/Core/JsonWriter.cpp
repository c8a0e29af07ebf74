/*
 * Builds compact JSON text in one string, appending as each call comes. A stack holds one flag per
 * open object or array, true until that container gets its first element, so separate() puts a
 * comma before every element but the first. key() sets a flag so the value after it gets no comma.
 * Nothing checks that begin and end calls pair up or that keys appear only inside objects; the
 * caller must keep that order.
 */
#include "JsonWriter.h"

#include <charconv>
#include <cmath>

#include "Decimal.h"
#include "JsonValue.h"

namespace meterlark {

// std::to_chars without a precision writes the shortest text that reads back to the same double,
// and 64 bytes is ample for any finite double.
std::string shortestDoubleText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Runs before every value and every container opening. After a key the value follows the colon
// directly, so no comma and the container's flag stays as the key left it. At top level the stack
// is empty and nothing is written. Example: beginArray, integer(1), integer(2) writes "[", then
// "1" (first flag true, now false), then ",2".
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

// No separate() here: the closing bracket never takes a comma. Popping the flag makes the parent's
// flag govern the next sibling, and the guard keeps a stray end call from popping an empty vector.
JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    if (!first_.empty()) first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    if (!first_.empty()) first_.pop_back();
    return *this;
}

// string() runs separate() first, so the comma between members lands before the key, and afterKey_
// then stops the value from adding a second one.
JsonWriter& JsonWriter::key(std::string_view name) {
    string(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::integer(int64_t value) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::number(double value) {
    if (!std::isfinite(value)) {
        failed_ = true;
        return null();
    }
    separate();
    out_ += shortestDoubleText(value);
    return *this;
}

JsonWriter& JsonWriter::numberKeepingFraction(double value) {
    if (!std::isfinite(value)) {
        failed_ = true;
        return null();
    }
    separate();
    std::string text = shortestDoubleText(value);
    // Only a text without point or exponent gains ".0": 25 gives "25.0", while "1e+300" stays as
    // it is, since "1e+300.0" is not a JSON number.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    out_ += text;
    return *this;
}

JsonWriter& JsonWriter::decimal(const Decimal& value) {
    if (value.isNaN()) {
        failed_ = true;
        return null();
    }
    separate();
    out_ += value.toString();
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
    separate();
    static const char* hex = "0123456789abcdef";
    out_ += '"';
    size_t plainStart = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(value.data() + plainStart, i - plainStart);
        plainStart = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            default:
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 15];
        }
    }
    // Flushes the run after the last escaped byte, or the whole text when nothing needed escaping.
    out_.append(value.data() + plainStart, value.size() - plainStart);
    out_ += '"';
    return *this;
}

// Numbers go out as their stored token, so 64-bit integers and decimals keep every digit. Arrays
// and objects recurse through the same begin, key and end calls, so commas follow the same rules.
// Object members go out in stored order, repeated keys included.
JsonWriter& JsonWriter::value(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null:
            return null();
        case JsonValue::Kind::Boolean:
            return boolean(*v.asBoolean());
        case JsonValue::Kind::Integer:
        case JsonValue::Kind::Number:
            if (!isJsonNumberToken(*v.numberText())) {  // a tree built by hand may carry any token text
                failed_ = true;
                return null();
            }
            separate();
            out_ += *v.numberText();
            return *this;
        case JsonValue::Kind::String:
            return string(*v.asString());
        case JsonValue::Kind::Array:
            beginArray();
            for (const JsonValue& item : *v.asArray())
                value(item);
            return endArray();
        case JsonValue::Kind::Object:
            beginObject();
            for (const auto& [name, item] : *v.asObject()) {
                key(name);
                value(item);
            }
            return endObject();
    }
    return *this;
}

}  // namespace meterlark
