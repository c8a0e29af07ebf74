// Feeds arbitrary bytes to the section cache file reader and a store on top of it.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Core/FileIO.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "System/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace meterlark;
    static LogCapture quiet;
    static const std::filesystem::path dir = [] {
        char pattern[] = "/tmp/meterlark-fuzz-cache-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    quiet.clear();
    const auto file = dir / "last-sections.json";
    writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(data), size));
    // The cache reads whatever bytes were just written, so loadSections has to cope with any
    // content.
    SectionStateCache cache(file);
    auto sections = cache.loadSections();
    ProviderSection s;
    s.lastUpdated = Date::fromReference(1);
    cache.store(s, "codex");
    // The run traps unless a load after the store finds the "codex" entry, whatever the file held
    // before.
    if (cache.loadSections().count("codex") != 1) __builtin_trap();
    return 0;
}
