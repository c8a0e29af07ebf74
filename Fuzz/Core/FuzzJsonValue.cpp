// Arbitrary bytes into JsonValue::parse. A document that parses must survive a write-back through
// JsonWriter unchanged, and the verdict must agree with simdjson's own DOM parser, which refuses
// only numbers beyond 64-bit integers or doubles where we keep the token.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Core/JsonValue.h"
#include "Core/JsonWriter.h"

using meterlark::JsonValue;
using meterlark::JsonWriter;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkStrings(const JsonValue& v) {
    if (const std::string* s = v.asString()) check(simdjson::validate_utf8(s->data(), s->size()));
    if (const auto* items = v.asArray()) {
        for (const auto& item : *items)
            checkStrings(item);
    }
    if (const auto* members = v.asObject()) {
        for (const auto& [key, item] : *members) {
            check(simdjson::validate_utf8(key.data(), key.size()));
            checkStrings(item);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = JsonValue::parse(bytes);

    static simdjson::dom::parser dom;
    const simdjson::padded_string padded(bytes);
    const auto domResult = dom.parse(padded);
    const bool domAccepted = domResult.error() == simdjson::SUCCESS;
    if (domAccepted) check(parsed.has_value());
    if (parsed && !domAccepted) check(domResult.error() == simdjson::NUMBER_ERROR);

    if (!parsed) return 0;
    checkStrings(*parsed);
    JsonWriter writer;
    writer.value(*parsed);
    check(!writer.failed());
    const auto reparsed = JsonValue::parse(writer.text());
    check(reparsed.has_value());
    check(*reparsed == *parsed);
    return 0;
}
