// meta.json as the scan reads it: model names and session times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "Providers/Vibe/VibeJournalAggregator.h"
#include "System/Logger.h"

namespace {

namespace fs = std::filesystem;

const fs::path& storeRoot() {
    // The store is set up once per process: session "s1" with a CURRENT file naming the store
    // format; only meta.json changes between runs.
    static const fs::path root = [] {
        char pattern[] = "/tmp/fuzz-vibe-meta-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // mkdtemp returns null on failure, and then a fixed folder under the system temp directory
        // is used instead.
        fs::path folder = made ? fs::path(made) : fs::temp_directory_path() / "fuzz-vibe-meta";
        fs::create_directories(folder / "s1");
        std::ofstream(folder / "s1" / "CURRENT")
            << R"({"store_format":"mistral.vibe.unified-session-store/v1"})";
        // Leave nothing behind when the fuzzer exits.
        static const fs::path cleanup = folder;
        // An atexit handler cannot capture anything, so the path is kept in a static that the
        // handler can reach.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(cleanup, ec);
        });
        return folder;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace meterlark;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)VibeJournalAggregator::isoDate(bytes);
    (void)VibeJournalAggregator::parseTimeZone(bytes);

    // The file is truncated, so meta.json holds exactly this run's input.
    std::ofstream(storeRoot() / "s1" / "meta.json", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    LogCapture quiet;
    VibeJournalAggregator aggregator(storeRoot(), VibeJournalAggregator::readModelName,
                                     VibeJournalAggregator::fileModificationDate,
                                     [] { return Date::fromUnix(1.7e9); });
    VibeUsageReport report = aggregator.scan();
    // Whatever meta.json holds, the scan must still list the one session, with its start and end
    // times either both present or both absent.
    if (report.sessions.size() != 1) __builtin_trap();
    const VibeSessionUsage& session = report.sessions[0];
    if (session.startedAt.has_value() != session.endedAt.has_value()) __builtin_trap();
    return 0;
}
