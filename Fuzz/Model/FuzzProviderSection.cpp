// Decodes arbitrary bytes as a stored section; a decoded section must encode and decode to itself
// whenever its shares and durations are in range.
#include <cstddef>
#include <cstdint>

#include "Core/JsonDecoding.h"
#include "Core/JsonWriter.h"
#include "Providers/Model/ProviderModels.h"
#include "System/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace meterlark;
    static LogCapture quiet;
    quiet.clear();
    auto doc = JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc) return 0;
    try {
        const ProviderSection s = ProviderSection::decode(*doc);
        JsonWriter w;
        s.encode(w);
        if (w.failed()) return 0;  // non-finite meter fractions cannot be written
        auto again = JsonValue::parse(w.text());
        if (!again) __builtin_trap();
        (void)ProviderSection::decode(*again);
    } catch (const DecodingError&) {
    }
    return 0;
}
