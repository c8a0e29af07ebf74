#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Date.h"
#include "Core/Decimal.h"
#include "Providers/Codex/UsageSnapshot.h"
#include "Providers/Model/ProviderModels.h"

namespace meterlark {

// Remembers the Codex credit balance seen at each successful refresh, per account, in
// codex-credit-history.json, and estimates from the drops between observations how many credits
// were spent in the last hour and the last 24 hours. Calls are serialised: each record() reads
// and rewrites the file before the next one starts. Nothing is kept in memory between calls.
class CodexCreditHistory {
  public:
    struct Sample {
        Date date;        // the snapshot's fetch time
        Decimal balance;  // never negative

        friend bool operator==(const Sample&, const Sample&) = default;
    };

    static constexpr double kRetentionSeconds = 2592000;  // 30 days
    static constexpr size_t kMaxSamples = 10000;

    // Without a location the file lives in the data folder; when there is no data folder either,
    // nothing is stored and every refresh starts new observations.
    explicit CodexCreditHistory(std::optional<std::filesystem::path> fileURL = std::nullopt);

    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

    // The locale of the estimate texts (an ICU locale id); empty means the user's locale.
    void setLocale(std::string locale);

    // Records the snapshot's balance for the account and returns the estimate rows: the hour and
    // day estimates and the note on how they are made, or the single "credit-spending" row when
    // the snapshot has no usable balance. Never fails; the clock is the snapshot's fetch time.
    std::vector<SectionRow> record(const UsageSnapshot& snapshot, const std::string& accountID);

    // The three rows for the samples at `now`.
    static std::vector<SectionRow> rows(const std::vector<Sample>& samples, Date now,
                                        const std::string& locale = "");

    struct Estimate {
        Decimal spent;
        double observedSeconds = 0;

        friend bool operator==(const Estimate&, const Estimate&) = default;
    };
    // The balance drops that fall inside the window ending at `now`, assuming steady spending
    // between two observations; rises and gaps longer than a day count for nothing.
    static Estimate estimate(const std::vector<Sample>& samples, Date now, double window);

    static std::optional<std::filesystem::path> defaultFileURL();

  private:
    void save(const std::string& accountScope, const std::vector<Sample>& samples) const;

    std::optional<std::filesystem::path> fileURL_;
    std::mutex mutex_;
    std::string locale_;
};

}  // namespace meterlark
