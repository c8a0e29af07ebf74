#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meterlark {

class Decimal;
class JsonValue;

// A compact JSON writer. Keys and values are written in call order; the caller leaves absent
// optionals out. A non-finite double or a NaN decimal cannot be written: the writer records the
// failure (`failed()`) and writes null in its place so the text stays well formed.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& null();
    JsonWriter& boolean(bool value);
    JsonWriter& integer(int64_t value);
    // Shortest text that reads back as the same double ("0.1", "1e+300", "25").
    JsonWriter& number(double value);
    // Like number(), but an integral value keeps a fraction ("25.0") so it reads back as a
    // non-integer literal.
    JsonWriter& numberKeepingFraction(double value);
    // The decimal's exact plain text as a JSON number.
    JsonWriter& decimal(const Decimal& value);
    JsonWriter& string(std::string_view value);  // escaped; the text is taken as UTF-8
    JsonWriter& value(const JsonValue& value);   // a whole tree, numbers by their raw text

    bool failed() const { return failed_; }
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void separate();
    std::string out_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool afterKey_ = false;
    bool failed_ = false;
};

// Shortest round-trip text of a finite double ("0.1", "604800", "1e+300").
std::string shortestDoubleText(double value);

}  // namespace meterlark
