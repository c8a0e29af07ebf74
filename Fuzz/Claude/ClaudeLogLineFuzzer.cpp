// Session-log content through the tally. Besides crashes, checks that the fast per-line parser
// counts exactly the lines the validating tree reader refuses, that counts never go negative, and
// that reading the content in small pieces (lines crossing piece boundaries) changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Core/JsonValue.h"
#include "Providers/Claude/ClaudeLogAggregator.h"

using namespace meterlark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view content(reinterpret_cast<const char*>(data), size);
    const Date windowStart = Date::fromUnix(1748304000);  // 2025-05-27T00:00:00Z
    auto tally = ClaudeLogAggregator::tallyContent(content, windowStart);

    int64_t refused = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            auto value = JsonValue::parse(line);
            if (!value || !value->isObject()) ++refused;
        }
        start = end + 1;
    }
    if (tally.malformedLines != refused) std::abort();
    const auto& t = tally.totals;
    if (t.inputTokens < 0 || t.outputTokens < 0 || t.cacheCreationInputTokens < 0 ||
        t.cacheReadInputTokens < 0 || t.sum() < 0) {
        std::abort();
    }
    if (tally.lastActivity && *tally.lastActivity < windowStart) std::abort();
    size_t chunk = size == 0 ? 1 : 1 + data[0] % 97;
    if (!(ClaudeLogAggregator::tallyContent(content, windowStart, chunk) == tally)) std::abort();
    return 0;
}
