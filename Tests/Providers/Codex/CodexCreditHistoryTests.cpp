/*
 * Tests CodexCreditHistory, which keeps balance samples in a JSON file scoped to a SHA-256 hash of
 * the account and turns them into spending-estimate rows. The fixture points the history and two
 * helpers at the same nested file. Tests can then seed samples with writeSamples, call record, and
 * read back what was persisted with stored. The estimate tests at the end call the static estimate
 * and rows functions on in-memory sample lists, with no file involved.
 */
#include "Providers/Codex/CodexCreditHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/JsonValue.h"
#include "Core/Sha256.h"
#include "System/Logger.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using Sample = CodexCreditHistory::Sample;

// Unwraps the parse result without a check, so it is only meant for literals that are valid
// decimals.
Decimal dec(const char* text) {
    return Decimal::parse(text).value();
}

// Every instant in these tests is an offset in seconds from this fixed date, so expected samples
// and observed spans stay deterministic.
const Date kStart = Date::fromReference(760000000);
const std::string kAccount = "account-1";
// Value shown in both spending rows while there is not yet a usable pair of observations to
// estimate from.
const std::string kCollecting = "Collecting observations\u2026";

UsageSnapshot snapshotAt(Date fetchedAt, CreditBalance credits) {
    UsageSnapshot snapshot;
    snapshot.credits = credits;
    snapshot.fetchedAt = fetchedAt;
    return snapshot;
}

// Builds a snapshot fetched offset seconds after kStart with an available balance; for example,
// balanceAt(600, "95") is ten minutes in with 95 credits.
UsageSnapshot balanceAt(double offset, const char* balance) {
    return snapshotAt(kStart.adding(offset), CreditBalance::available(dec(balance)));
}

// The three rows record returns whenever the balance is usable: the hour and day values vary and
// the third row is a fixed note. The last field is true for the two spending rows and false for
// the note.
std::vector<SectionRow> expectedRows(const std::string& hour, const std::string& day) {
    return {
        {"credit-spent-hour", "Credits spent \u00b7 last hour", hour, true},
        {"credit-spent-day", "Credits spent \u00b7 last 24 hours", day, true},
        {"credit-observations", "Spending estimates",
         "Balance changes between refreshes; top-ups can hide spending.", false},
    };
}

// Single row that replaces all three when the snapshot holds no usable balance.
const std::vector<SectionRow> kUnavailableRows = {
    {"credit-spending", "Credit spending", "Unavailable", false}};

class CodexCreditHistoryTest : public ::testing::Test {
  protected:
    // The history and both file helpers use one nested path, so a test can seed the file or
    // inspect exactly what record wrote. The en_US locale fixes the number formatting the expected
    // texts assume.
    CodexCreditHistoryTest() : file(dir / "Meterlark/nested/codex-credit-history.json"), history(file) {
        history.setLocale("en_US");
    }

    struct Stored {
        std::string accountScope;
        std::vector<Sample> samples;
    };

    // Reads the file back in record's format: a string accountScope and samples whose date is
    // seconds since the reference date. Each balance's raw number text is re-parsed as a Decimal,
    // so no precision is lost through a double. A parse failure is reported as a test failure and
    // yields an empty Stored.
    Stored stored() const {
        auto text = dir.read("Meterlark/nested/codex-credit-history.json");
        auto tree = JsonValue::parse(text);
        EXPECT_TRUE(tree) << text;
        Stored out;
        if (!tree) return out;
        out.accountScope = *tree->find("accountScope")->asString();
        for (const auto& item : *tree->find("samples")->asArray()) {
            out.samples.push_back({Date::fromReference(*item.find("date")->asDouble()),
                                   Decimal::parse(*item.find("balance")->numberText()).value()});
        }
        return out;
    }

    // Hand-writes the same JSON layout so a test can start from a history that earlier refreshes
    // seem to have stored. The scope must already be the hashed account for record to treat it as
    // the same history.
    void writeSamples(const std::string& scope, const std::vector<Sample>& samples) {
        std::string text = "{\"accountScope\":\"" + scope + "\",\"samples\":[";
        for (size_t i = 0; i < samples.size(); ++i) {
            // std::to_string of a double prints six fraction digits, which reproduces the
            // whole-second offsets used here exactly.
            text += (i ? "," : "") + std::string("{\"date\":") +
                    std::to_string(samples[i].date.secondsSinceReferenceDate) +
                    ",\"balance\":" + samples[i].balance.toString() + "}";
        }
        dir.write("Meterlark/nested/codex-credit-history.json", text + "]}");
    }

    testing::TempDir dir;
    std::filesystem::path file;
    CodexCreditHistory history;
};

// With a single sample there is no pair yet, so both windows collect. The stored scope is the hex
// SHA-256 of the account, never the raw id.
TEST_F(CodexCreditHistoryTest, FirstObservationIsStoredAndCollects) {
    EXPECT_EQ(history.record(balanceAt(0, "100"), kAccount), expectedRows(kCollecting, kCollecting));
    Stored content = stored();
    EXPECT_EQ(content.accountScope, sha256Hex(kAccount));
    EXPECT_EQ(content.samples, (std::vector<Sample>{{kStart, dec("100")}}));
}

// 100 to 95 over 600 s is a drop of 5 inside both windows. Ten minutes is shorter than either
// window, so the observed span is appended to the value.
TEST_F(CodexCreditHistoryTest, SuccessiveObservationsGiveEstimates) {
    history.record(balanceAt(0, "100"), kAccount);
    EXPECT_EQ(history.record(balanceAt(600, "95"), kAccount),
              expectedRows("\u2248 5 \u00b7 10 min observed", "\u2248 5 \u00b7 10 min observed"));
    EXPECT_EQ(stored().samples.size(), 2u);
}

// An unchanged balance still counts its 600 s as observed time, giving 0 rather than the
// collecting text.
TEST_F(CodexCreditHistoryTest, UnchangedBalanceCountsAsObservedTime) {
    history.record(balanceAt(0, "100"), kAccount);
    EXPECT_EQ(history.record(balanceAt(600, "100"), kAccount),
              expectedRows("\u2248 0 \u00b7 10 min observed", "\u2248 0 \u00b7 10 min observed"));
}

// A sample at the same instant as the newest one discards the whole history and keeps only itself;
// a sample earlier than the newest (300 after 1200) does the same.
TEST_F(CodexCreditHistoryTest, RepeatedOrEarlierInstantRestartsTheObservations) {
    history.record(balanceAt(0, "100"), kAccount);
    history.record(balanceAt(600, "95"), kAccount);
    EXPECT_EQ(history.record(balanceAt(600, "90"), kAccount), expectedRows(kCollecting, kCollecting));
    EXPECT_EQ(stored().samples, (std::vector<Sample>{{kStart.adding(600), dec("90")}}));

    history.record(balanceAt(1200, "80"), kAccount);
    history.record(balanceAt(300, "70"), kAccount);
    EXPECT_EQ(stored().samples, (std::vector<Sample>{{kStart.adding(300), dec("70")}}));
}

// The new sample is exactly kRetentionSeconds after kStart. The sample one second before kStart is
// past retention and dropped, while the one at kStart, whose age equals the limit, is kept.
TEST_F(CodexCreditHistoryTest, SamplesOlderThanThirtyDaysAreDropped) {
    const double thirtyDays = CodexCreditHistory::kRetentionSeconds;
    writeSamples(sha256Hex(kAccount),
                 {{kStart.adding(-1), dec("100")}, {kStart, dec("99")}, {kStart.adding(10), dec("98")}});
    history.record(balanceAt(thirtyDays, "50"), kAccount);
    EXPECT_EQ(stored().samples, (std::vector<Sample>{{kStart, dec("99")},
                                                     {kStart.adding(10), dec("98")},
                                                     {kStart.adding(thirtyDays), dec("50")}}));
}

// Seeding 10000 samples a minute apart and recording one more gives 10001. Only the oldest
// (kStart) goes, so the front becomes kStart+60 and the back is the new sample at 10000 * 60 =
// 600000 s.
TEST_F(CodexCreditHistoryTest, AtMostTenThousandSamplesAreKept) {
    std::vector<Sample> samples;
    for (int i = 0; i < 10000; ++i)
        samples.push_back({kStart.adding(i * 60.0), dec("1000")});
    writeSamples(sha256Hex(kAccount), samples);
    history.record(balanceAt(10000 * 60.0, "999"), kAccount);
    const Stored after = stored();
    ASSERT_EQ(after.samples.size(), 10000u);
    EXPECT_EQ(after.samples.front().date, kStart.adding(60));
    EXPECT_EQ(after.samples.back(), (Sample{kStart.adding(600000), dec("999")}));
}

// Recording under a different account replaces the scope with that account's hash and drops all
// earlier samples, so the result starts over at collecting.
TEST_F(CodexCreditHistoryTest, AnotherAccountStartsANewHistory) {
    history.record(balanceAt(0, "100"), kAccount);
    history.record(balanceAt(600, "95"), kAccount);
    EXPECT_EQ(history.record(balanceAt(1200, "90"), "account-2"), expectedRows(kCollecting, kCollecting));
    const Stored after = stored();
    EXPECT_EQ(after.accountScope, sha256Hex("account-2"));
    EXPECT_EQ(after.samples, (std::vector<Sample>{{kStart.adding(1200), dec("90")}}));
}

// After each usable sample, an unlimited, unavailable or negative balance collapses the rows to
// kUnavailableRows and empties the samples while keeping the scope. The offset advances 60 s per
// step so every recorded instant is later than the last, which keeps the earlier-instant restart
// out of the picture.
TEST_F(CodexCreditHistoryTest, NoUsableBalanceEmptiesTheHistory) {
    const std::vector<CreditBalance> unusable = {CreditBalance::unlimited(), CreditBalance::unavailable(),
                                                 CreditBalance::available(dec("-3"))};
    double offset = 0;
    for (const auto& credits : unusable) {
        history.record(balanceAt(offset, "100"), kAccount);
        offset += 60;
        EXPECT_EQ(history.record(snapshotAt(kStart.adding(offset), credits), kAccount), kUnavailableRows);
        offset += 60;
        EXPECT_TRUE(stored().samples.empty());
        EXPECT_EQ(stored().accountScope, sha256Hex(kAccount));
    }
}

// Unlike a negative balance, zero is usable: 3 to 0 in 60 s reads as 3 spent over one minute
// observed.
TEST_F(CodexCreditHistoryTest, ZeroBalanceIsAUsableObservation) {
    history.record(balanceAt(0, "3"), kAccount);
    EXPECT_EQ(history.record(balanceAt(60, "0"), kAccount),
              expectedRows("\u2248 3 \u00b7 1 min observed", "\u2248 3 \u00b7 1 min observed"));
}

// The cases are invalid JSON, a non-object, a non-string scope, missing samples, a string date and
// a string balance. Each must log exactly one error under CreditHistory and be replaced by a fresh
// file holding only the new sample.
TEST_F(CodexCreditHistoryTest, UnreadableFileIsLoggedOnceAndReplaced) {
    const std::vector<std::string> corrupt = {
        "not json",
        "[]",
        R"({"accountScope":1,"samples":[]})",
        R"({"accountScope":"x"})",
        R"({"accountScope":"x","samples":[{"date":"soon","balance":1}]})",
        R"({"accountScope":"x","samples":[{"date":1,"balance":"1"}]})",
    };
    for (const auto& content : corrupt) {
        SCOPED_TRACE(content);
        dir.write("Meterlark/nested/codex-credit-history.json", content);
        // Creating the capture inside the loop makes the one-line count apply to each corrupt
        // content separately.
        LogCapture capture;
        EXPECT_EQ(history.record(balanceAt(0, "100"), kAccount), expectedRows(kCollecting, kCollecting));
        const auto lines = capture.records("CreditHistory");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "Credit history unavailable; starting new observations");
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_EQ(lines[0].subsystem, "com.vesk.Meterlark");
        EXPECT_EQ(stored().samples.size(), 1u);
    }
}

// An absent file counts as a first run, and record logs nothing at all in any category.
TEST_F(CodexCreditHistoryTest, MissingFileIsSilent) {
    LogCapture capture;
    history.record(balanceAt(0, "100"), kAccount);
    EXPECT_TRUE(capture.records().empty());
}

// A regular file named blocker sits where the history's parent folder must go, so the save fails.
// Record still returns rows computed in memory and logs the save failure exactly once.
TEST_F(CodexCreditHistoryTest, FailedSaveIsLoggedAndRowsAreStillReturned) {
    dir.write("blocker", "a file where a folder should be");
    CodexCreditHistory blocked(dir / "blocker/codex-credit-history.json");
    blocked.setLocale("en_US");
    LogCapture capture;
    EXPECT_EQ(blocked.record(balanceAt(0, "100"), kAccount), expectedRows(kCollecting, kCollecting));
    size_t saveFailures = 0;
    for (const auto& line : capture.records("CreditHistory")) {
        if (line.message == "Could not save credit observations") ++saveFailures;
    }
    EXPECT_EQ(saveFailures, 1u);
}

// Even when the corrupt-file error is logged, the log text contains neither the raw account nor
// its hash.
TEST_F(CodexCreditHistoryTest, NeitherAccountNorScopeIsLogged) {
    dir.write("Meterlark/nested/codex-credit-history.json", "garbage");
    LogCapture capture;
    history.record(balanceAt(0, "100"), kAccount);
    EXPECT_EQ(capture.allText().find(kAccount), std::string::npos);
    EXPECT_EQ(capture.allText().find(sha256Hex(kAccount)), std::string::npos);
}

// The pairs are 0 to 1800 (drop 10) and 1800 to 5400 (drop 10). The hour window starts at 1800, so
// only the second pair counts: 10 over 3600 s, and the row shows no span because it fills the
// window. The day window takes both pairs, 20 over 5400 s, shown as 90 min.
TEST(CodexCreditHistoryEstimateTest, WindowsTakeTheirShareOfEachDrop) {
    const std::vector<Sample> samples = {
        {kStart, dec("100")}, {kStart.adding(1800), dec("90")}, {kStart.adding(5400), dec("80")}};
    const Date now = kStart.adding(5400);
    EXPECT_EQ(CodexCreditHistory::estimate(samples, now, 3600),
              (CodexCreditHistory::Estimate{dec("10"), 3600}));
    EXPECT_EQ(CodexCreditHistory::estimate(samples, now, 86400),
              (CodexCreditHistory::Estimate{dec("20"), 5400}));
    EXPECT_EQ(CodexCreditHistory::rows(samples, now, "en_US"),
              expectedRows("\u2248 10", "\u2248 20 \u00b7 90 min observed"));
}

// The pair spans 7200 s with a drop of 12; the hour window covers half of it, so 12 * 3600 / 7200
// = 6 counts over 3600 s.
TEST(CodexCreditHistoryEstimateTest, PairStraddlingTheWindowStartCountsInProportion) {
    const std::vector<Sample> samples = {{kStart, dec("100")}, {kStart.adding(7200), dec("88")}};
    EXPECT_EQ(CodexCreditHistory::estimate(samples, kStart.adding(7200), 3600),
              (CodexCreditHistory::Estimate{dec("6"), 3600}));
}

// The 25-hour pair is longer than a day and contributes neither credits nor time, and the top-up
// pair adds nothing either. Only the last pair's 120 to 110 over 600 s remains. With just the long
// pair, no usable pair is left, so the rows show collecting.
TEST(CodexCreditHistoryEstimateTest, LongGapsAndRisesCountForNothing) {
    const std::vector<Sample> samples = {
        {kStart, dec("100")},
        {kStart.adding(25 * 3600), dec("95")},         // more than a day later
        {kStart.adding(25 * 3600 + 600), dec("120")},  // a top-up
        {kStart.adding(25 * 3600 + 1200), dec("110")},
    };
    const Date now = kStart.adding(25 * 3600 + 1200);
    EXPECT_EQ(CodexCreditHistory::estimate(samples, now, 86400),
              (CodexCreditHistory::Estimate{dec("10"), 600}));
    const std::vector<Sample> onlyGap = {samples[0], samples[1]};
    EXPECT_EQ(CodexCreditHistory::rows(onlyGap, samples[1].date, "en_US"),
              expectedRows(kCollecting, kCollecting));
}

// In the second case, 2000 minus 765.433 is 1234.567, shown as 1,234.57. Its span equals the hour
// window, so no observed suffix follows.
TEST(CodexCreditHistoryEstimateTest, ValueTexts) {
    // 30 seconds observed still shows one minute.
    EXPECT_EQ(CodexCreditHistory::rows({{kStart, dec("10")}, {kStart.adding(30), dec("9")}},
                                       kStart.adding(30), "en_US"),
              expectedRows("\u2248 1 \u00b7 1 min observed", "\u2248 1 \u00b7 1 min observed"));
    // Grouping and two fraction digits.
    EXPECT_EQ(CodexCreditHistory::rows({{kStart, dec("2000")}, {kStart.adding(3600), dec("765.433")}},
                                       kStart.adding(3600), "en_US")[0]
                  .value,
              "\u2248 1,234.57");
}

}  // namespace
}  // namespace meterlark
