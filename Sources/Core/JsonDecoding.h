#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Date.h"
#include "Decimal.h"
#include "JsonValue.h"

namespace meterlark {

// Raised by the strict readers below while decoding one of the app's own files; callers catch
// it at the decoding boundary and turn it into a value. `typeName()` is what log lines name.
class DecodingError : public std::runtime_error {
  public:
    enum class Reason { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };
    DecodingError(Reason reason, std::string path, std::string description);
    Reason reason() const { return reason_; }
    const std::string& path() const { return path_; }
    static constexpr std::string_view typeName() { return "DecodingError"; }
    // The same error with the first "<arrayPath>" (ending in "[]") given its element index.
    DecodingError withIndex(const std::string& arrayPath, size_t index) const;

  private:
    Reason reason_;
    std::string path_;
};

// Strict reading of a JSON object: a required key that is missing, null or of the wrong JSON type
// throws DecodingError. Optional readers give nothing for a missing or null key and throw for a
// present value of the wrong type. Numbers: a double accepts any JSON number; an integer accepts
// an integer literal, or a number with an integral value in range; a decimal is read exactly
// from the number token; a date is a number of seconds since 2001-01-01 00:00:00 UTC.
class JsonObjectReader {
  public:
    // Throws TypeMismatch unless `value` is an object.
    explicit JsonObjectReader(const JsonValue& value, std::string path = "");
    // The reader keeps a reference: reading a temporary would leave it dangling.
    explicit JsonObjectReader(JsonValue&& value, std::string path = "") = delete;

    bool contains(std::string_view key) const;  // present and not null
    const JsonValue& value(std::string_view key) const;
    const JsonValue* optionalValue(std::string_view key) const;  // absent or null: nullptr

    std::string string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    double number(std::string_view key) const;
    int64_t integer(std::string_view key) const;
    Decimal decimal(std::string_view key) const;
    Date date(std::string_view key) const;

    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<Date> optionalDate(std::string_view key) const;

    // Decodes every element of a required array with `decode`; one failure fails the whole.
    template <typename T>
    std::vector<T> array(std::string_view key,
                         const std::function<T(const JsonValue&, const std::string&)>& decode) const {
        const JsonValue& v = value(key);
        const auto* items = v.asArray();
        if (!items) throw mismatch(key, "an array");
        std::vector<T> out;
        out.reserve(items->size());
        const std::string elementPath = childPath(key) + "[]";
        for (size_t i = 0; i < items->size(); ++i) {
            try {
                out.push_back(decode((*items)[i], elementPath));
            } catch (const DecodingError& e) {
                throw e.withIndex(elementPath, i);  // the index is spelled out only for a failure
            }
        }
        return out;
    }

    std::string childPath(std::string_view key) const;
    DecodingError mismatch(std::string_view key, std::string_view expected) const;
    DecodingError corrupted(std::string_view key, std::string description) const;

  private:
    const JsonValue& object_;
    std::string path_;
};

// The same readers for a bare value (an element of an array, a whole document).
double decodeNumber(const JsonValue& value, const std::string& path);
int64_t decodeInteger(const JsonValue& value, const std::string& path);
Decimal decodeDecimal(const JsonValue& value, const std::string& path);
std::string decodeString(const JsonValue& value, const std::string& path);
bool decodeBoolean(const JsonValue& value, const std::string& path);

}  // namespace meterlark
