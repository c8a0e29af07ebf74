/*
 * Tests for a single provider card. The static tooltip and refreshLine formatters are checked
 * without any widget, and the card's texts() is checked in each store state, collapsed and
 * expanded, with its options set. Cards are built directly from a store, a time and two option
 * flags: from the cases here, the first flag shows the Codex five-hour limit and the second shows
 * credits while collapsed. The store fixture's deliver, startLoading and finishLoading change the
 * store's state, and an existing card reflects the change without being rebuilt.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Features/Meterlark/Views/HoverTip.h"
#include "Features/Meterlark/Views/ProviderSectionView.h"
#include "ViewsTestSupport.h"

namespace meterlark {
namespace {

using testing::codexSection;
using testing::kNow;
using testing::makeHeadline;
using testing::StoreFixture;

// The tip lists each headline, its sub-meters, the rows, the estimated spend, then the reset
// times. A remaining fraction of 1.234 is shown as 123%, and a sub-meter value of 0.4 shows as 60%
// left.
TEST(CardTip, SumsUpEveryFigure) {
    ProviderSection section = codexSection();
    section.headlines[1].subMeters = {{"spark", "Spark", 0.4, false}};
    section.headlines[1].fractionLeft = 1.234;  // the card tip alone does not clamp
    EXPECT_EQ(ProviderSectionView::tooltip(section, "codex", false, kNow),
              "Weekly limit: 123% left\n"
              "Spark: 60% left\n"
              "Code review: 75% left\n"
              "Credits: 1,250\n"
              "Spent per day: ~40 (estimated)\n"
              "Weekly limit: resets Jan 10, 2025, 12:00\u202fAM");
    // With the five-hour flag, that headline and its reset time are added, and the five-hour line
    // comes first.
    const QString withFiveHour = ProviderSectionView::tooltip(section, "codex", true, kNow);
    EXPECT_TRUE(withFiveHour.startsWith("5-hour limit: 80% left\nWeekly limit: 123% left"));
    EXPECT_TRUE(withFiveHour.contains("5-hour limit: resets Jan 6, 2025, 1:00\u202fPM"));

    // A NaN fraction is shown as 0% rather than as text.
    section.headlines[1].fractionLeft = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(
        ProviderSectionView::tooltip(section, "codex", false, kNow).startsWith("Weekly limit: 0% left\n"));
}

// The glance line stands in only when no headline is visible. Codex's five-hour headline is hidden
// without the flag, so the glance line stays; with the flag, the headline replaces it. An empty
// section gives an empty tip.
TEST(CardTip, GlanceLineOnlyWithoutVisibleHeadlines) {
    ProviderSection section;
    section.glanceLine = SectionGlanceLine{"12.3K tokens today", true};
    section.rows = {{"r", "Sessions", "4", false}};
    EXPECT_EQ(ProviderSectionView::tooltip(section, "vibe", false, kNow), "12.3K tokens today\nSessions: 4");
    section.headlines = {makeHeadline("five-hour", "5-hour limit", 0.5)};
    EXPECT_EQ(ProviderSectionView::tooltip(section, "codex", false, kNow), "12.3K tokens today\nSessions: 4");
    EXPECT_EQ(ProviderSectionView::tooltip(section, "codex", true, kNow),
              "5-hour limit: 50% left\nSessions: 4");
    EXPECT_EQ(ProviderSectionView::tooltip(ProviderSection{}, "vibe", false, kNow), "");
}

// Loading takes precedence over any date. With no date and no loading there is no footer at all
// (nullopt). Otherwise the footer shows seconds and a narrow no-break space before PM.
TEST(CardFooter, RefreshLine) {
    EXPECT_EQ(ProviderSectionView::refreshLine(true, kNow), QString("Updating…"));
    EXPECT_EQ(ProviderSectionView::refreshLine(false, std::nullopt), std::nullopt);
    EXPECT_EQ(ProviderSectionView::refreshLine(false, kNow),
              QString("Last updated Jan 6, 2025, 12:00:00\u202fPM"));
}

class CardTest : public ::testing::Test {
  protected:
    StoreFixture codex{"codex", "Codex"};
    StoreFixture claude{"claude", "Claude Code"};
};

// Before any delivery the card shows only its title and a loading line, and it has no section
// content to hover or click.
TEST_F(CardTest, StateLinesBeforeAndWithoutASection) {
    ProviderSectionView card(codex.store.get(), kNow, false, false);
    EXPECT_EQ(card.texts(), (QStringList{"Codex", "Loading Codex usage…"}));
    EXPECT_EQ(card.sectionContent(), nullptr);

    codex.deliver(ProviderSectionState::unavailable());
    EXPECT_EQ(card.texts(), (QStringList{"Codex", "Unable to load usage. Please try again.",
                                         "Dismiss and reopen to retry."}));

    codex.deliver(ProviderSectionState::notDetected());
    EXPECT_EQ(card.texts(), (QStringList{"Codex", "Not detected on this computer."}));
}

// Collapsed, the card shows the weekly headline, the secondary meter summary and the footer; the
// footer's 11:59:00 is one minute before kNow.
TEST_F(CardTest, CollapsedCodexCard) {
    codex.deliver(ProviderSectionState::populated(codexSection()));
    ProviderSectionView card(codex.store.get(), kNow, false, false);
    EXPECT_FALSE(card.isExpanded());
    EXPECT_EQ(card.texts(), (QStringList{"Codex", "30% left", "Weekly limit", "Code review: 75% left",
                                         "Last updated Jan 6, 2025, 11:59:00\u202fAM"}));

    // Turning both options on puts the five-hour headline first and adds the credits line before
    // the secondary meter.
    card.setOptions(true, true);
    EXPECT_EQ(card.texts(),
              (QStringList{"Codex", "80% left", "5-hour limit", "30% left", "Weekly limit", "Credits: 1,250",
                           "Code review: 75% left", "Last updated Jan 6, 2025, 11:59:00\u202fAM"}));
    EXPECT_TRUE(card.tipText().startsWith("5-hour limit: 80% left\nWeekly limit: 30% left"));
}

// The deadline's label matches the "Weekly tokens" meter, so its countdown joins that meter's
// line. 2·86400 + 15·60 s reads as "2d 0h 15m", and a meter value of 0.4 shows as 60% left.
TEST_F(CardTest, CollapsedMeterLineCarriesItsCountdown) {
    ProviderSection section;
    section.meters = {{"tokens", "Weekly tokens", 0.4, true}, {"other", "Other", 0.1, false}};
    section.deadlines = {{"reset", "Weekly tokens", kNow.adding(2 * 86400 + 15 * 60), false}};
    section.headlines = {};
    section.lastUpdated = kNow;
    claude.deliver(ProviderSectionState::populated(section));
    ProviderSectionView card(claude.store.get(), kNow, false, true);
    const QStringList texts = card.texts();
    // mid(1, 2) skips the title line.
    EXPECT_EQ(texts.mid(1, 2),
              (QStringList{"Weekly tokens: 60% left · Resets in 2d 0h 15m (estimated)", "Other: 90% left"}));
    // Other providers never show the credits line, whatever the option says.
    EXPECT_FALSE(texts.join("|").contains("Credits"));
}

// The budget of 70 until a reset 7 days away gives 10 per day and 10 / 24 ≈ 0.42 per hour. The
// weekly reset at kNow + 3.5 days, out of a 7-day window, gives "3d 12h 0m (50% time left)".
TEST_F(CardTest, ExpandedCodexCardHasMetersRowsBudgetAndDeadlines) {
    ProviderSection section = codexSection();
    section.headlines[1].dailyBudget = SectionDailyBudget{Decimal::fromInt64(70), "credits", true};
    section.headlines[1].resetsAt = kNow.adding(7 * 86400);
    codex.deliver(ProviderSectionState::populated(section));
    ProviderSectionView card(codex.store.get(), kNow, false, true);
    card.show();

    // A click anywhere on the section content toggles the form.
    QTest::mouseClick(card.sectionContent(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(card.isExpanded());
    EXPECT_EQ(card.texts(),
              (QStringList{"Codex", "30% left", "Weekly limit",
                           // secondary meter
                           "Code review", "75% left",
                           // every row
                           "Credits", "1,250", "Spent per day", "~40", "[estimated]",
                           // the budget row
                           "Budget until weekly reset", "≈ 0.42 credits/hour · 10/day est.", "[estimated]",
                           // visible deadlines with the time share of their window
                           "Weekly limit", "Resets in 3d 12h 0m (50% time left)",
                           "Last updated Jan 6, 2025, 11:59:00\u202fAM"}));
    QTest::mouseClick(card.sectionContent(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(card.isExpanded());
}

// The budget row needs the quote flag set and a reset still in the future. Here the flag is false
// and the reset is at kNow, so there is no row. Claude gets no budget row even with a future
// reset.
TEST_F(CardTest, NoBudgetRowWithoutQuoteOrForOtherProviders) {
    ProviderSection section = codexSection();
    section.headlines[1].dailyBudget = SectionDailyBudget{Decimal::fromInt64(70), "credits", false};
    section.headlines[1].resetsAt = kNow;  // not in the future
    codex.deliver(ProviderSectionState::populated(section));
    ProviderSectionView card(codex.store.get(), kNow, false, false);
    card.setExpanded(true);
    EXPECT_FALSE(card.texts().contains("Budget until weekly reset"));

    section.headlines[1].resetsAt = kNow.adding(86400);
    claude.deliver(ProviderSectionState::populated(section));
    ProviderSectionView other(claude.store.get(), kNow, false, false);
    other.setExpanded(true);
    EXPECT_FALSE(other.texts().contains("Budget until weekly reset"));
    // Without the Codex filter the five-hour deadline shows too.
    EXPECT_TRUE(other.texts().contains("Resets in 1h 0m (20% time left)"));
}

// With no headlines, the glance line shows with its estimated tag, followed by the line for the
// sign-in note.
TEST_F(CardTest, GlanceLineWhenNoHeadlineShows) {
    ProviderSection section;
    section.glanceLine = SectionGlanceLine{"1.2M tokens in 7 days", true};
    section.note = SectionNote::refreshClaudeSignIn;
    section.lastUpdated = kNow;
    claude.deliver(ProviderSectionState::populated(section));
    ProviderSectionView card(claude.store.get(), kNow, false, false);
    EXPECT_EQ(card.texts(), (QStringList{"Claude Code", "1.2M tokens in 7 days", "[estimated]",
                                         "Run Claude Code to refresh the sign-in.",
                                         "Last updated Jan 6, 2025, 12:00:00\u202fPM"}));
}

// A stale section that is loading again shows two footer lines, the failure notice first and then
// "Updating…".
TEST_F(CardTest, StaleAndLoadingShowInTheFooterOfAPopulatedCard) {
    codex.deliver(ProviderSectionState::populated(codexSection()));
    ProviderSectionView card(codex.store.get(), kNow, false, false);
    codex.deliver(ProviderSectionState::unavailable());
    EXPECT_TRUE(codex.store->isStale());
    codex.startLoading(ProviderSectionState::notDetected());
    QStringList texts = card.texts();
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{"Update failed · showing previous values", "Updating…"}));
    // A not-detected answer over a cached section still shows the section.
    codex.finishLoading();
    EXPECT_TRUE(codex.store->isNotDetected());
    texts = card.texts();
    EXPECT_TRUE(texts.contains("30% left"));
    EXPECT_FALSE(texts.contains("Not detected on this computer."));
}

// setNow updates the countdown text in place without recreating child widgets. At +60 s, 3540 of
// 18000 s remain, which is 19.7 %, shown as 20 %.
TEST_F(CardTest, TickKeepsViewsAndMovesCountdowns) {
    codex.deliver(ProviderSectionState::populated(codexSection()));
    ProviderSectionView card(codex.store.get(), kNow, true, false);
    card.setExpanded(true);
    const auto before = card.findChildren<QWidget*>();
    card.setNow(kNow.adding(60));
    EXPECT_EQ(card.findChildren<QWidget*>(), before);
    EXPECT_TRUE(card.texts().contains("Resets in 59m (20% time left)"));
    // The hover tip on the section content is kept in step with tipText() after the clock moves.
    EXPECT_EQ(hoverTip(card.sectionContent()), card.tipText());
    EXPECT_FALSE(card.tipText().isEmpty());
}

}  // namespace
}  // namespace meterlark
