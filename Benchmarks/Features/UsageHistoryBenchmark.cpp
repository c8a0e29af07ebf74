// Time of one UsageHistory::record append on an archive that already holds the maximum number of
// entries, each with a realistic section.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "Core/FileIO.h"
#include "Features/Meterlark/UsageHistory.h"

namespace meterlark {
namespace {

// All times are offsets from t, so sections for entries a minute apart differ only in their dates.
ProviderSection realisticSection(double t) {
    ProviderSection s;
    s.rows = {{"credits", "Credits", "1,234.56", false},
              {"reset-passes", "Reset passes", "2", false},
              {"credit-spent-hour", "Spent last hour", "\u2248 3.5", true},
              {"credit-spent-day", "Spent last day", "\u2248 41.25 \u00b7 600 min observed", true}};
    s.meters = {{"weekly-limit", "Weekly limit", 0.42, false},
                {"five-hour-limit", "5-hour limit", 0.13, false}};
    s.deadlines = {{"weekly-reset", "Weekly limit", Date::fromReference(t + 300000), false},
                   {"five-hour-reset", "5-hour limit", Date::fromReference(t + 9000), false},
                   {"pass-expiry", "Pass expires", Date::fromReference(t + 86400 * 20), false}};
    SectionHeadline weekly;
    weekly.id = "weekly";
    weekly.windowLabel = "Weekly limit";
    weekly.fractionLeft = 0.58;
    weekly.resetsAt = Date::fromReference(t + 300000);
    // The dereference needs the literal to parse, as it does for the metrics below.
    weekly.dailyBudget = SectionDailyBudget{*Decimal::parse("1234.56"), "credits", false};
    weekly.windowDuration = 604800;
    // Copied from weekly, then given its own id, label, fraction and a window of 18000 s (5 ×
    // 3600, against 604800 = 7 × 86400 for weekly); only the weekly headline keeps a daily budget.
    SectionHeadline fiveHour = weekly;
    fiveHour.id = "five-hour";
    fiveHour.windowLabel = "5-hour limit";
    fiveHour.fractionLeft = 0.87;
    fiveHour.dailyBudget.reset();
    fiveHour.windowDuration = 18000;
    s.headlines = {weekly, fiveHour};
    s.lastUpdated = Date::fromReference(t);
    using M = UsageHistoryContext::Metric;
    s.historyContext = UsageHistoryContext{
        UsageHistoryContext::Source::codexEndpoint,
        std::string(64, 'c'),
        {{"credits", *Decimal::parse("1234.56"), "credits", M::Kind::balance, false, std::nullopt},
         {"reset-passes", Decimal::fromInt64(2), "passes", M::Kind::inventory, false, std::nullopt},
         {"credit-spent-day", *Decimal::parse("41.25"), "credits", M::Kind::rollingWindow, true, 86400.0}}};
    return s;
}

// Writes a full archive into a fresh folder and returns the folder and the next observation time.
std::pair<std::filesystem::path, double> fullArchive(benchmark::State& state) {
    // mkdtemp replaces the six X's, so each call gets a folder of its own.
    char pattern[] = "/tmp/meterlark-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const double start = 790000000;
    std::vector<UsageHistory::Entry> entries;
    // kMaxEntries entries, one every 60 s from start, so the archive begins full.
    for (size_t i = 0; i < UsageHistory::kMaxEntries; ++i) {
        const double t = start + static_cast<double>(i) * 60;
        entries.push_back({Date::fromReference(t),
                           UsageRefreshTrigger::panelOpen,
                           UsageHistory::Outcome::success,
                           realisticSection(t),
                           {}});
    }
    std::filesystem::create_directories(dir / "history");
    const std::string archive = UsageHistory::encodeArchive(entries);
    writeFileAtomically(dir / "history" / "codex.json", archive);
    // Size of the encoded archive in megabytes, reported beside the timings.
    state.counters["archive_MB"] = static_cast<double>(archive.size()) / 1e6;
    // The last entry sits at start + (kMaxEntries − 1) × 60, so the returned time is one minute
    // after it: with 3 entries at 790000000, 790000060 and 790000120, the next is 790000180.
    return {dir, start + static_cast<double>(UsageHistory::kMaxEntries) * 60};
}

bool append(UsageHistory& history, double t) {
    // Returns record()'s result so that DoNotOptimize keeps the call.
    return history.record("codex", ProviderSectionState::populated(realisticSection(t)),
                          UsageRefreshTrigger::panelOpen, Date::fromReference(t));
}

// An append while the app runs: the archive was written by this process before.
void BM_RecordOnFullArchive(benchmark::State& state) {
    auto [dir, t] = fullArchive(state);
    UsageHistory history(dir / "history");
    append(history, t);  // the first append of a launch reads the archive; measured below
    for (auto _ : state) {
        // Each append is one minute after the one before, so timestamps keep increasing.
        t += 60;
        benchmark::DoNotOptimize(append(history, t));
    }
    // Removed after the loop so the temporary folder does not outlast the run.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordOnFullArchive)->Unit(benchmark::kMillisecond)->Iterations(30);

// The first append after a launch, which reads and checks the whole archive.
void BM_FirstRecordAfterLaunch(benchmark::State& state) {
    auto [dir, t] = fullArchive(state);
    for (auto _ : state) {
        // A new UsageHistory per iteration, so every measured append is a first append that reads
        // the archive.
        UsageHistory history(dir / "history");
        t += 60;
        benchmark::DoNotOptimize(append(history, t));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FirstRecordAfterLaunch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace meterlark

BENCHMARK_MAIN();
