// Arbitrary bytes as the stored toggle shortcut. A text that decodes must write back to the one
// canonical form, which decodes to the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "App/Shortcuts/ShortcutJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<meterlark::ShortcutFields> fields = meterlark::decodeShortcutJson(text);
    if (!fields) return 0;
    const std::string written = meterlark::encodeShortcutJson(*fields);
    if (meterlark::decodeShortcutJson(written) != fields) std::abort();
    return 0;
}
