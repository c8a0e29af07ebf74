// One tally as the app runs it, for the benchmark script: times aggregate() over a folder (and,
// with --repeat, a second aggregate() by the same aggregator, as a later refresh in the app) and
// prints what it found, the time taken and the process's peak resident memory.
//
//   claude-log-tally ROOT [--threads N] [--now 2025-06-03T00:00:00Z] [--repeat]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Providers/Claude/ClaudeLogAggregator.h"
#include "Providers/Claude/ClaudeTimestamps.h"

using namespace meterlark;

namespace {

// Exit code 2 marks a bad command line, apart from the 0 of a completed tally.
int usage() {
    std::fprintf(stderr, "usage: claude-log-tally ROOT [--threads N] [--now TIMESTAMP] [--repeat]\n");
    return 2;
}

// One line per pass, led by its label, so first and repeat runs can be told apart; a missing
// summary prints only not-detected.
void report(const char* label, const ClaudeLogResult& result, const ClaudeLogScanCounts& counts, double ms) {
    const ClaudeLogSummary* summary = result.summary();
    if (summary == nullptr) {
        std::printf("%s not-detected\n", label);
        return;
    }
    const auto& t = summary->totals;
    std::printf(
        "%s ms=%.1f sessions=%zu input=%lld output=%lld cache_creation=%lld cache_read=%lld malformed=%lld "
        "files_read=%lld files_skipped=%lld bytes_read=%lld\n",
        label, ms, summary->sessions.size(), static_cast<long long>(t.inputTokens),
        static_cast<long long>(t.outputTokens), static_cast<long long>(t.cacheCreationInputTokens),
        static_cast<long long>(t.cacheReadInputTokens), static_cast<long long>(summary->malformedLines),
        static_cast<long long>(counts.filesRead), static_cast<long long>(counts.filesSkipped),
        static_cast<long long>(counts.bytesRead));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string root = argv[1];
    unsigned threads = 0;
    std::optional<Date> fixedNow;
    bool repeat = false;
    for (int i = 2; i < argc; ++i) {
        // An option that needs a value but comes last, like a trailing --threads, fails the i + 1
        // < argc test and falls to the usage error; strtoul gives 0 for text that is not a number.
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--now") == 0 && i + 1 < argc) {
            // A timestamp that claude_time cannot read ends the run with usage() rather than
            // falling back to the clock.
            auto seconds = claude_time::logTimestampUnixSeconds(argv[++i]);
            if (!seconds) return usage();
            fixedNow = Date::fromUnix(static_cast<double>(*seconds));
        } else if (std::strcmp(argv[i], "--repeat") == 0) {
            repeat = true;
        } else {
            return usage();
        }
    }
    // Left empty without --now; only a given time is pinned.
    std::function<Date()> now;
    if (fixedNow) now = [at = *fixedNow] { return at; };
    ClaudeLogAggregator aggregator(root, now, threads);

    // With --repeat the same aggregator runs twice, so the second line shows what one aggregator
    // does on its next call; the counts start fresh each pass.
    for (int pass = 0; pass < (repeat ? 2 : 1); ++pass) {
        ClaudeLogScanCounts counts;
        auto start = std::chrono::steady_clock::now();
        auto result = aggregator.aggregate({}, &counts);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        report(pass == 0 ? "first" : "repeat", result, counts, ms);
    }
    // ru_maxrss is the peak over the whole process, both passes included; on Linux it is in
    // kibibytes.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    return 0;
}
