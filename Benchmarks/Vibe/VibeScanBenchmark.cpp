// Scan speed of the Mistral Vibe store reader beside a bare simdjson parse of the same journals.
//
// Generate a store first (kept out of the repository):
//   python3 Benchmarks/Vibe/generate_vibe_store.py /tmp/meterlark-vibe-bench
// then run with VIBE_BENCH_STORE=/tmp/meterlark-vibe-bench/unified (the default). The first
// iteration warms the page cache; the figures are for a warm cache.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <simdjson.h>

#include "Providers/Vibe/VibeJournalAggregator.h"
#include "System/Logger.h"

namespace {

namespace fs = std::filesystem;
using namespace meterlark;

fs::path storeRoot() {
    const char* env = std::getenv("VIBE_BENCH_STORE");
    return env && *env ? fs::path(env) : fs::path("/tmp/meterlark-vibe-bench/unified");
}

struct Journals {
    std::vector<fs::path> files;
    int64_t bytes = 0;
};

const Journals& journals() {
    static const Journals result = [] {
        Journals j;
        std::error_code ec;
        if (!fs::is_directory(storeRoot(), ec)) return j;
        for (const fs::directory_entry& session : fs::directory_iterator(storeRoot(), ec)) {
            fs::path folder = session.path() / "journal";
            if (!fs::is_directory(folder, ec)) continue;
            for (const fs::directory_entry& file : fs::directory_iterator(folder, ec)) {
                if (file.path().extension() != ".jsonl") continue;
                j.files.push_back(file.path());
                j.bytes += static_cast<int64_t>(file.file_size(ec));
            }
        }
        return j;
    }();
    return result;
}

bool haveStore(benchmark::State& state) {
    if (!journals().files.empty()) return true;
    state.SkipWithError("no store: run Benchmarks/Vibe/generate_vibe_store.py and set VIBE_BENCH_STORE");
    return false;
}

// One warm-up pass (the cache is warm from then on), then the measured passes, in journal bytes.
template <typename Run>
void measureOverJournals(benchmark::State& state, Run& run) {
    benchmark::DoNotOptimize(run());
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    state.SetBytesProcessed(state.iterations() * journals().bytes);
}

void BM_VibeScan(benchmark::State& state) {
    if (!haveStore(state)) return;
    LogCapture quiet;  // one summary line per scan
    VibeJournalAggregator aggregator(storeRoot(), VibeJournalAggregator::readModelName,
                                     VibeJournalAggregator::fileModificationDate, [] { return Date::now(); });
    benchmark::DoNotOptimize(aggregator.scan());  // warm the cache
    for (auto _ : state) {
        VibeUsageReport report = aggregator.scan();
        benchmark::DoNotOptimize(report);
        quiet.clear();
    }
    state.SetBytesProcessed(state.iterations() * journals().bytes);
    state.counters["sessions"] = static_cast<double>(aggregator.scan().sessions.size());
}
BENCHMARK(BM_VibeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: read every journal file and parse each line with simdjson's DOM, nothing else.
void BM_SimdjsonLinesBare(benchmark::State& state) {
    if (!haveStore(state)) return;
    simdjson::dom::parser parser;
    auto run = [&] {
        size_t documents = 0;
        for (const fs::path& file : journals().files) {
            simdjson::padded_string content;
            if (simdjson::padded_string::load(file.string()).get(content)) continue;
            std::string_view text = content;
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string_view::npos) end = text.size();
                if (end > start) {
                    simdjson::dom::element element;
                    if (!parser.parse(text.data() + start, end - start, false).get(element)) ++documents;
                }
                start = end + 1;
            }
        }
        return documents;
    };
    measureOverJournals(state, run);
}
BENCHMARK(BM_SimdjsonLinesBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// simdjson's own JSON Lines reader over whole files (it splits at document ends, not lines).
void BM_SimdjsonParseMany(benchmark::State& state) {
    if (!haveStore(state)) return;
    simdjson::dom::parser parser;
    auto run = [&] {
        size_t documents = 0;
        for (const fs::path& file : journals().files) {
            simdjson::padded_string content;
            if (simdjson::padded_string::load(file.string()).get(content)) continue;
            simdjson::dom::document_stream stream;
            if (parser.parse_many(content).get(stream)) continue;
            for (auto document : stream) {
                if (!document.error()) ++documents;
            }
        }
        return documents;
    };
    measureOverJournals(state, run);
}
BENCHMARK(BM_SimdjsonParseMany)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
