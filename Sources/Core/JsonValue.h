#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace meterlark {

class Decimal;

// A parsed JSON document. Booleans, integer literals (a number token without fraction or
// exponent), other numbers, strings, arrays and objects stay apart; every number keeps its raw
// token text so exact values (64-bit integers, decimals) can be read from it.
class JsonValue {
  public:
    enum class Kind { Null, Boolean, Integer, Number, String, Array, Object };
    using Member = std::pair<std::string, JsonValue>;

    JsonValue() = default;  // null
    static JsonValue boolean(bool value);
    static JsonValue integerToken(std::string token);  // token such as "-12"
    static JsonValue numberToken(std::string token, double value);
    static JsonValue string(std::string value);
    static JsonValue array(std::vector<JsonValue> items);
    static JsonValue object(std::vector<Member> members);

    // Parses a whole document with full validation: a document that is not valid JSON,
    // including invalid UTF-8 or trailing content, gives nothing.
    static std::optional<JsonValue> parse(std::string_view bytes);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBoolean() const { return kind_ == Kind::Boolean; }
    bool isNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Number; }
    bool isIntegerLiteral() const { return kind_ == Kind::Integer; }
    bool isString() const { return kind_ == Kind::String; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isObject() const { return kind_ == Kind::Object; }

    // Each accessor gives nothing for a value of another kind.
    std::optional<bool> asBoolean() const;
    // Any number (never a Boolean) as a double; may be infinite for huge literals.
    std::optional<double> asDouble() const;
    // An integer literal whose text fits a signed 64-bit integer.
    std::optional<int64_t> asInt64() const;
    // An integer literal whose text fits an unsigned 64-bit integer.
    std::optional<uint64_t> asUInt64() const;
    // The raw token text of a number.
    const std::string* numberText() const;
    const std::string* asString() const;
    const std::vector<JsonValue>* asArray() const;
    const std::vector<Member>* asObject() const;

    // Object member lookup; with repeated keys the last one wins. Null for a non-object or a
    // missing key.
    const JsonValue* find(std::string_view key) const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

  private:
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::string text_;  // string value or number token
    std::shared_ptr<const std::vector<JsonValue>> items_;
    std::shared_ptr<const std::vector<Member>> members_;
};

// Whether `token` is a number by the strict JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumberToken(std::string_view token);

// The distinct member names of an object, sorted and joined by commas (for log lines, which name
// keys but never values); empty for anything else.
std::string sortedKeyList(const JsonValue& object);

}  // namespace meterlark
