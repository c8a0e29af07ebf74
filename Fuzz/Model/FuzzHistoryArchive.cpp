// Feeds arbitrary bytes as a history archive: record must never crash, and must leave a file it
// could not read exactly as it was.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Core/FileIO.h"
#include "Features/Meterlark/UsageHistory.h"
#include "System/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace meterlark;
    static LogCapture quiet;
    static const std::filesystem::path dir = [] {
        char pattern[] = "/tmp/meterlark-fuzz-history-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    quiet.clear();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto file = dir / "claude.json";
    writeFileAtomically(file, input);
    UsageHistory history(dir);
    ProviderSection s;
    s.lastUpdated = Date::fromReference(800000000);
    s.historyContext = UsageHistoryContext{UsageHistoryContext::Source::claudeEndpoint, std::nullopt, {}};
    const bool written = history.record("claude", ProviderSectionState::populated(s),
                                        UsageRefreshTrigger::panelOpen, Date::fromReference(800000000));
    if (!written && readWholeFile(file).data != std::string(input)) __builtin_trap();
    return 0;
}
