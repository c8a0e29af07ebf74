/*
 * Turns ShortcutFields into a two-key JSON object and reads one back. The reader refuses any text
 * that is not a JSON object holding both keys, each as an integer literal that fits in 32 bits;
 * keys other than these two are never looked at, so they cause no refusal.
 */
#include "App/Shortcuts/ShortcutJson.h"

#include <limits>

#include "Core/JsonValue.h"
#include "Core/JsonWriter.h"

namespace meterlark {

namespace {

// An absent key, a literal such as 37.0 or "37", or a number above 4294967295 gives nothing here,
// and decodeShortcutJson then refuses the whole text.
std::optional<uint32_t> readUInt32(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    if (!value || !value->isIntegerLiteral()) return std::nullopt;
    const std::optional<uint64_t> number = value->asUInt64();
    if (!number || *number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*number);
}

}  // namespace

std::string encodeShortcutJson(const ShortcutFields& fields) {
    JsonWriter writer;
    writer.beginObject().key("keyCode").integer(fields.keyCode);
    writer.key("carbonModifiers").integer(fields.carbonModifiers).endObject();
    return writer.take();
}

// Both fields are read before either is checked, so a text missing only one key is still refused.
std::optional<ShortcutFields> decodeShortcutJson(std::string_view text) {
    const std::optional<JsonValue> document = JsonValue::parse(text);
    if (!document || !document->isObject()) return std::nullopt;
    const std::optional<uint32_t> code = readUInt32(*document, "keyCode");
    const std::optional<uint32_t> modifiers = readUInt32(*document, "carbonModifiers");
    if (!code || !modifiers) return std::nullopt;
    return ShortcutFields{*code, *modifiers};
}

}  // namespace meterlark
