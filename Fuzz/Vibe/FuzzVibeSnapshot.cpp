// CURRENT, manifest, projection state and recovery segment of one session, from one input whose
// parts are separated by a line holding only "----". The files live in a private temporary folder;
// the reader must never leave the session folder, which a decoy beside it would reveal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Providers/Vibe/VibeSessionSnapshot.h"

namespace {

namespace fs = std::filesystem;

const fs::path& workFolder() {
    static const fs::path folder = [] {
        char pattern[] = "/tmp/fuzz-vibe-snapshot-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        fs::path root = made ? fs::path(made) : fs::temp_directory_path() / "fuzz-vibe-snapshot";
        fs::create_directories(root / "session");
        // Decoy outside the session: usage that must never show up.
        std::ofstream(root / "decoy.json")
            << R"({"snapshot":{"session":{"tokenUsage":{"inputTokens":424242,"outputTokens":424242}}}})";
        // Leave nothing behind when the fuzzer exits.
        static const fs::path cleanup = root;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(cleanup, ec);
        });
        return root;
    }();
    return folder;
}

void writeFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = input.find("\n----\n", start);
        parts.push_back(
            input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos || parts.size() == 4) break;
        start = end + 6;
    }
    parts.resize(4);

    fs::path session = workFolder() / "session";
    std::error_code ec;
    fs::remove_all(session, ec);
    writeFile(session / "CURRENT", parts[0]);
    // Whatever the fuzzed CURRENT names, the generation "g" exists, so the chain goes on.
    writeFile(session / "generations" / "g" / "manifest.json", parts[1]);
    writeFile(session / "generations" / "g" / "projection-state.json", parts[2]);
    writeFile(session / "journal" / "0000000000000001.jsonl", parts[3]);

    meterlark::VibeSessionSnapshot::ReadResult result = meterlark::VibeSessionSnapshot::read(session);
    if (const auto* snapshot = std::get_if<meterlark::VibeSessionSnapshot>(&result)) {
        if (snapshot->tokenUsage &&
            (snapshot->tokenUsage->inputTokens == 424242 ||
             snapshot->tokenUsage->cachedInputTokens > snapshot->tokenUsage->inputTokens)) {
            __builtin_trap();
        }
    }
    return 0;
}
