// aggregate() over a generated log folder (warm cache), beside a bare simdjson parse of the same
// files. The folder comes from generate_claude_logs.py; its path is in CLAUDE_BENCH_LOGS.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "Providers/Claude/ClaudeLogAggregator.h"

namespace {

using meterlark::ClaudeLogAggregator;
using meterlark::Date;
namespace fs = std::filesystem;

// Fixed, so every aggregate() call measures its window from the same instant and each run tallies
// the same lines.
const Date kNow = Date::fromUnix(1748908800);  // the generator's default --now

// The .jsonl files found under CLAUDE_BENCH_LOGS, with their summed size, which each benchmark
// reports as bytes processed per iteration.
struct Corpus {
    fs::path root;
    std::vector<std::string> files;
    int64_t bytes = 0;
};

const Corpus& corpus() {
    // Built once, on the first call, by a function-local static that C++ initialises only once
    // even across threads; an unset variable or a path that is not a folder leaves it empty, which
    // ready() turns into a skipped benchmark.
    static const Corpus instance = [] {
        Corpus c;
        const char* root = std::getenv("CLAUDE_BENCH_LOGS");
        if (root == nullptr || !fs::is_directory(root)) return c;
        c.root = root;
        // Walks every subfolder; files with another extension count neither as files nor as bytes.
        for (const auto& entry : fs::recursive_directory_iterator(c.root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".jsonl") {
                c.files.push_back(entry.path().string());
                c.bytes += static_cast<int64_t>(entry.file_size());
            }
        }
        return c;
    }();
    return instance;
}

bool ready(benchmark::State& state) {
    if (corpus().files.empty()) {
        state.SkipWithError("set CLAUDE_BENCH_LOGS to a folder made by generate_claude_logs.py");
        return false;
    }
    return true;
}

void BM_Aggregate(benchmark::State& state) {
    if (!ready(state)) return;
    // range(0) is the thread count from the Arg list, so the same folder is tallied with 1, 2 and
    // 4 threads.
    ClaudeLogAggregator aggregator(
        corpus().root, [] { return kNow; }, static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        auto result = aggregator.aggregate();
        benchmark::DoNotOptimize(result);
        // The counters come from one pass only, the one where iterations() reads 0, and only when
        // aggregate() found a summary.
        if (state.iterations() == 0 && result.summary()) {
            state.counters["sessions"] = static_cast<double>(result.summary()->sessions.size());
            state.counters["malformed"] = static_cast<double>(result.summary()->malformedLines);
        }
    }
    // Throughput is iterations times the corpus size, e.g. 10 iterations over a 50 MB corpus
    // report 500 MB read.
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
}
// Real time, because the work is spread over threads and the calling thread's CPU time alone would
// not cover it.
BENCHMARK(BM_Aggregate)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: read each file into a padded buffer and validate every line with the DOM parser,
// touching nothing inside. `threads` workers share the files as aggregate() does.
void BM_BareSimdjsonParse(benchmark::State& state) {
    if (!ready(state)) return;
    const auto& files = corpus().files;
    const size_t threads = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        std::atomic<int64_t> documents{0};
        auto work = [&] {
            simdjson::dom::parser parser;
            std::vector<char> buffer;
            int64_t count = 0;
            // next++ hands each file index to exactly one worker; a worker stops once the index it
            // draws passes the last file.
            for (size_t i = next++; i < files.size(); i = next++) {
                int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                off_t size = ::lseek(fd, 0, SEEK_END);
                // The SIMDJSON_PADDING bytes past the content are what let parse() below pass
                // false and read each line in place without copying it.
                buffer.resize(static_cast<size_t>(size) + simdjson::SIMDJSON_PADDING);
                ssize_t got = ::pread(fd, buffer.data(), static_cast<size_t>(size), 0);
                ::close(fd);
                if (got != size) continue;
                const char* p = buffer.data();
                const char* end = p + size;
                while (p < end) {
                    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
                    const char* lineEnd = nl ? nl : end;
                    if (lineEnd > p) {
                        simdjson::dom::element doc;
                        // Only lines that parse count; empty lines, such as the gap between two
                        // adjacent newlines, are never handed to the parser.
                        if (parser.parse(p, lineEnd - p, false).get(doc) == simdjson::SUCCESS) ++count;
                    }
                    // Steps past the newline; for a last line without one, p goes past end and the
                    // loop stops.
                    p = lineEnd + 1;
                }
            }
            documents += count;
        };
        // The calling thread is one of the workers, so Arg(1) starts no extra thread; clearing the
        // jthreads joins them before the count is read.
        std::vector<std::jthread> workers;
        for (size_t w = 1; w < threads; ++w)
            workers.emplace_back(work);
        work();
        workers.clear();
        benchmark::DoNotOptimize(documents.load());
    }
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
}
BENCHMARK(BM_BareSimdjsonParse)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// simdjson's own JSON Lines reader over each whole file (no per-line calls), single thread.
void BM_BareSimdjsonParseMany(benchmark::State& state) {
    if (!ready(state)) return;
    simdjson::dom::parser parser;
    for (auto _ : state) {
        int64_t count = 0;
        for (const auto& file : corpus().files) {
            simdjson::padded_string json;
            if (simdjson::padded_string::load(file).get(json)) continue;
            simdjson::dom::document_stream stream;
            // 16 << 20 is a batch of 16,777,216 bytes; a file that parse_many refuses is skipped
            // like one that fails to load.
            if (parser.parse_many(json, 16 << 20).get(stream)) continue;
            for (auto doc : stream) {
                if (!doc.error()) ++count;
            }
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
}
BENCHMARK(BM_BareSimdjsonParseMany)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
