/*
 * Keeps a per-account series of Codex credit balances in a JSON file and turns the drops between
 * consecutive observations into hour and day spending estimates. record holds the mutex while it
 * reads the file and keeps the stored samples only when their account scope, the SHA-256 of the
 * account ID, matches. It then appends the new balance, prunes by age and count, writes the file
 * back and builds the rows. estimate and rows are static functions of the samples and the clock
 * alone, so they work without a file.
 */
#include "Providers/Codex/CodexCreditHistory.h"

#include <algorithm>
#include <cmath>

#include "Core/FileIO.h"
#include "Core/JsonDecoding.h"
#include "Core/JsonValue.h"
#include "Core/JsonWriter.h"
#include "Core/LocaleFormat.h"
#include "Core/Sha256.h"
#include "System/Logger.h"
#include "System/Paths.h"

namespace meterlark {
namespace {

const Logger& logger() {
    static const Logger instance("CreditHistory");
    return instance;
}

// Two observations further apart than this are ignored by estimate.
constexpr double kMaxPairSeconds = 86400;

struct EstimateWindow {
    const char* key;
    const char* label;
    double seconds;
};

// The estimate windows, in the order their rows appear.
constexpr EstimateWindow kWindows[] = {
    {"hour", "Credits spent \u00b7 last hour", 3600},
    {"day", "Credits spent \u00b7 last 24 hours", 86400},
};

struct History {
    std::string accountScope;
    std::vector<CodexCreditHistory::Sample> samples;
};

// record wraps this call in a DecodingError handler, so a file that does not decode as a history
// starts new observations.
History decodeHistory(const JsonValue& root) {
    JsonObjectReader reader(root);
    History history;
    history.accountScope = reader.string("accountScope");
    history.samples = reader.array<CodexCreditHistory::Sample>(
        "samples", [](const JsonValue& value, const std::string& path) {
            JsonObjectReader sample(value, path);
            return CodexCreditHistory::Sample{sample.date("date"), sample.decimal("balance")};
        });
    return history;
}

}  // namespace

CodexCreditHistory::CodexCreditHistory(std::optional<std::filesystem::path> fileURL)
    : fileURL_(fileURL ? std::move(fileURL) : defaultFileURL()) {}

std::optional<std::filesystem::path> CodexCreditHistory::defaultFileURL() {
    auto folder = paths::dataDirectory();
    if (!folder) return std::nullopt;
    return *folder / "codex-credit-history.json";
}

void CodexCreditHistory::setLocale(std::string locale) {
    std::lock_guard lock(mutex_);
    locale_ = std::move(locale);
}

std::vector<SectionRow> CodexCreditHistory::record(const UsageSnapshot& snapshot,
                                                   const std::string& accountID) {
    std::lock_guard lock(mutex_);
    const Date now = snapshot.fetchedAt;
    // Only the hash of the account ID is stored and compared, never the ID itself.
    const std::string scope = sha256Hex(accountID);

    std::vector<Sample> samples;
    if (fileURL_) {
        FileReadResult read = readWholeFile(*fileURL_);
        // A missing file is the normal first run and is not logged; any other read error is.
        if (read.ok()) {
            try {
                auto tree = JsonValue::parse(*read.data);
                if (!tree) {
                    throw DecodingError(DecodingError::Reason::DataCorrupted, "",
                                        "The file is not valid JSON");
                }
                History stored = decodeHistory(*tree);
                // Another account's balance says nothing about this one's spending.
                if (stored.accountScope == scope) samples = std::move(stored.samples);
            } catch (const DecodingError&) {
                logger().error("Credit history unavailable; starting new observations");
            }
        } else if (!read.error.isNotFound()) {
            logger().error("Credit history unavailable; starting new observations");
        }
    }

    const std::optional<Decimal> balance = snapshot.credits.amount();
    if (!balance || balance->isNegative() || balance->isNaN()) {
        // An absent, negative or NaN balance saves an empty series under this scope, dropping
        // every earlier observation, so the next usable balance starts afresh.
        save(scope, {});
        return {SectionRow{"credit-spending", "Credit spending", "Unavailable", false}};
    }

    // A clock that went back, or a repeated instant, would give pairs without a positive interval.
    if (!samples.empty() && !(now > samples.back().date)) samples.clear();
    samples.push_back(Sample{now, *balance});

    const Date oldestKept = now.adding(-kRetentionSeconds);
    // Drops samples older than 30 days before now; the sample just added always stays.
    std::erase_if(samples, [&](const Sample& sample) { return !(sample.date >= oldestKept); });
    // After the age pruning at most kMaxSamples remain, the newest ones, by erasing from the
    // front.
    if (samples.size() > kMaxSamples) {
        samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(kMaxSamples));
    }

    save(scope, samples);
    // locale_ is read under the same lock that setLocale takes.
    return rows(samples, now, locale_);
}

CodexCreditHistory::Estimate CodexCreditHistory::estimate(const std::vector<Sample>& samples, Date now,
                                                          double window) {
    Estimate result;
    const Date windowStart = now.adding(-window);
    // Worked example: a at t=0 with 100, b at t=3600 with 90, now 3600 and a 1800-second window.
    // windowStart is 1800 and the overlap runs from 1800 to 3600, so the ratio is 0.5 and 5
    // credits are counted for 1800 observed seconds.
    for (size_t i = 1; i < samples.size(); ++i) {
        const Sample& a = samples[i - 1];
        const Sample& b = samples[i];
        const double interval = b.date.secondsSince(a.date);
        if (!(interval > 0 && interval <= kMaxPairSeconds)) continue;
        // A rise counts neither spending nor observed time; an unchanged balance counts zero
        // spending, but its overlap still adds observed time.
        if (a.balance < b.balance) continue;  // a top-up
        const Date overlapEnd = std::min(now, b.date);
        const Date overlapStart = std::max(windowStart, a.date);
        const double overlap = overlapEnd.secondsSince(overlapStart);
        if (!(overlap > 0)) continue;
        // A ratio that Decimal cannot hold skips the pair.
        const std::optional<Decimal> ratio = Decimal::fromDouble(overlap / interval);
        if (!ratio) continue;
        const Decimal share = (a.balance - b.balance) * *ratio;
        if (share.isNaN()) continue;
        // The sum is formed first and kept only when it is not NaN, so one bad pair cannot spoil
        // the pairs already added.
        const Decimal spent = result.spent + share;
        if (spent.isNaN()) continue;
        result.spent = spent;
        result.observedSeconds += overlap;
    }
    return result;
}

std::vector<SectionRow> CodexCreditHistory::rows(const std::vector<Sample>& samples, Date now,
                                                 const std::string& locale) {
    std::vector<SectionRow> rows;
    for (const EstimateWindow& window : kWindows) {
        const Estimate estimated = estimate(samples, now, window.seconds);
        std::string value;
        // No pair overlaps the window yet.
        if (!(estimated.observedSeconds > 0)) {
            value = "Collecting observations\u2026";
        } else {
            value = "\u2248 " + locale_format::decimal(estimated.spent, 0, 2, locale);
            // The one-second allowance lets full coverage show no note. Example: 1800 observed
            // seconds in the hour window is below 3599, so "· 30 min observed" is appended; under
            // a minute still shows 1.
            if (estimated.observedSeconds < window.seconds - 1) {
                // Bounded by the pairs' one-day limit times the sample cap: the cast is safe.
                const auto minutes =
                    std::max<int64_t>(1, static_cast<int64_t>(estimated.observedSeconds / 60));
                value += " \u00b7 " + std::to_string(minutes) + " min observed";
            }
        }
        rows.push_back(SectionRow{std::string("credit-spent-") + window.key, window.label, value, true});
    }
    // The explanatory row always comes last, after the hour and day rows.
    rows.push_back(SectionRow{"credit-observations", "Spending estimates",
                              "Balance changes between refreshes; top-ups can hide spending.", false});
    return rows;
}

void CodexCreditHistory::save(const std::string& accountScope, const std::vector<Sample>& samples) const {
    if (!fileURL_) return;
    JsonWriter writer;
    writer.beginObject().key("accountScope").string(accountScope).key("samples").beginArray();
    for (const Sample& sample : samples) {
        writer.beginObject()
            .key("date")
            .number(sample.date.secondsSinceReferenceDate)
            .key("balance")
            .decimal(sample.balance)
            .endObject();
    }
    writer.endArray().endObject();

    // Short-circuit order: directories are created only when the writer has not failed, and the
    // file is written only after that; a failure at any step gives the one log line.
    const bool saved = !writer.failed() && !createDirectories(fileURL_->parent_path()) &&
                       !writeFileAtomically(*fileURL_, writer.text());
    if (!saved) logger().error("Could not save credit observations");
}

}  // namespace meterlark
