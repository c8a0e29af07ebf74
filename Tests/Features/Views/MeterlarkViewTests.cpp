/*
 * Tests for the panel view, which builds one card per enabled store in store order, rebuilds that
 * list when preferences change, and runs a ticker that advances every card's clock and asks stores
 * to refresh once their deadlines pass. The PanelTest fixture owns three store fixtures, the
 * preferences and a mutable clock that the view reads through a lambda, so a test moves time by
 * assigning `clock` and then calling tick(). Passed deadlines are remembered as renewalKey strings
 * on each view, so a freshly made view requests again. The layout tests check that sizeHint,
 * maximumHeight and FlowLabel line breaks agree at several desktop font sizes, and the last test
 * writes screenshots of the panel and a hover tip.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>

#include <map>

#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/Views/HoverTip.h"
#include "Features/Meterlark/Views/MeterlarkView.h"
#include "Features/Meterlark/Views/ProviderSectionView.h"
#include "Features/Meterlark/Views/Theme.h"
#include "System/UserDefaults.h"
#include "ViewsTestSupport.h"

#ifndef METERLARK_VIEWS_OUTPUT_DIR
// Falls back to the working directory when the build gives no output directory; only
// RendersAPopulatedPanel writes files there.
#define METERLARK_VIEWS_OUTPUT_DIR "."
#endif

namespace meterlark {
namespace {

using testing::codexSection;
using testing::kNow;
using testing::makeHeadline;
using testing::StoreFixture;

// Each test gets fresh stores, preferences and clock, so enabled providers and delivered sections
// never leak between tests.
class PanelTest : public ::testing::Test {
  protected:
    // The order of these fixtures in stores() is the card order the tests expect: codex, claude,
    // vibe.
    StoreFixture codex{"codex", "Codex"};
    StoreFixture claude{"claude", "Claude Code"};
    StoreFixture vibe{"vibe", "Mistral Vibe"};
    // Backed by a new UserDefaults per fixture, so setEnabled and the option setters below start
    // from defaults.
    UsagePreferences preferences{std::make_shared<UserDefaults>()};
    // The view reads this through the lambda in makeView on each use, so reassigning it takes
    // effect at the next tick(); it starts at the shared test instant kNow.
    Date clock = kNow;

    std::vector<UsageStore*> stores() { return {codex.store.get(), claude.store.get(), vibe.store.get()}; }
    std::unique_ptr<MeterlarkView> makeView() {
        // The lambda captures the fixture, so a view must not outlive it. Each call yields a new
        // view with its own empty set of requested renewals.
        return std::make_unique<MeterlarkView>(stores(), &preferences, [this] { return clock; });
    }
    // Offsets are seconds from kNow, and deadline IDs run d0, d1 and so on. For example, {30, 40,
    // 3600} gives d0 at kNow+30, d1 at kNow+40 and d2 an hour out, all labelled "Reset", with
    // lastUpdated at kNow.
    static ProviderSection sectionWithDeadlines(std::vector<double> offsets) {
        ProviderSection section;
        int n = 0;
        for (double offset : offsets) {
            section.deadlines.push_back({"d" + std::to_string(n++), "Reset", kNow.adding(offset), false});
        }
        section.lastUpdated = kNow;
        return section;
    }
    // Reads back the provider ID behind each card, in the order the view holds them.
    static std::vector<std::string> cardIDs(const MeterlarkView& view) {
        std::vector<std::string> result;
        for (auto* card : view.cards())
            result.push_back(card->store()->providerID());
        return result;
    }
};

// A key is the provider ID, a '|', then the Unix seconds with at least one decimal: whole seconds
// gain ".0" and 1767225600.25 keeps both decimals.
TEST(RenewalKey, ProviderIdAndShortestSeconds) {
    EXPECT_EQ(MeterlarkView::renewalKey("codex", Date::fromUnix(1767225600)), "codex|1767225600.0");
    EXPECT_EQ(MeterlarkView::renewalKey("vibe", Date::fromUnix(1767225600.25)), "vibe|1767225600.25");
    EXPECT_EQ(MeterlarkView::renewalKey("claude", Date::fromUnix(0)), "claude|0.0");
    // Round dates keep their digits rather than taking an exponent.
    EXPECT_EQ(MeterlarkView::renewalKey("codex", Date::fromUnix(1800000000)), "codex|1800000000.0");
    // A half second prints as ".5", with no padding to a fixed width.
    EXPECT_EQ(MeterlarkView::renewalKey("codex", Date::fromUnix(1770000000.5)), "codex|1770000000.5");
}

// The panel is fixed at 340 wide. The settings button's hover tip carries its own shortcut,
// separate from the text set through setShortcutText.
TEST_F(PanelTest, HeaderAndOneCardPerEnabledProviderInStoreOrder) {
    auto view = makeView();
    view->setShortcutText("Control-Alt-Super-L");
    EXPECT_EQ(view->shortcutText(), "Control-Alt-Super-L");
    EXPECT_EQ(cardIDs(*view), (std::vector<std::string>{"codex", "claude", "vibe"}));
    EXPECT_FALSE(view->isAllOffNoteVisible());
    EXPECT_EQ(view->width(), 340);
    EXPECT_EQ(hoverTip(view->settingsButton()), "Settings (Super-Comma)");
    EXPECT_EQ(view->settingsButton()->accessibleName(), "Settings");

    // One click must reach both the callback set with setOnOpenSettings and the
    // openSettingsRequested signal, each exactly once.
    int opened = 0;
    int signalled = 0;
    view->setOnOpenSettings([&] { ++opened; });
    QObject::connect(view.get(), &MeterlarkView::openSettingsRequested, [&] { ++signalled; });
    // Shown first so the simulated click is delivered to a visible button.
    view->show();
    QTest::mouseClick(view->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(signalled, 1);
}

// Changing which providers are enabled adds or removes only the affected cards. The remaining
// cards are the same objects, so their expanded state survives.
TEST_F(PanelTest, SwitchingProvidersKeepsTheOtherCards) {
    auto view = makeView();
    // Index 1 while all three are enabled, because cards follow store order.
    ProviderSectionView* claudeCard = view->cards()[1];
    claude.deliver(ProviderSectionState::populated(codexSection()));
    claudeCard->setExpanded(true);

    preferences.setEnabled(false, "codex");
    EXPECT_EQ(cardIDs(*view), (std::vector<std::string>{"claude", "vibe"}));
    EXPECT_EQ(view->cards()[0], claudeCard);
    EXPECT_TRUE(claudeCard->isExpanded());

    // With nothing enabled there are no cards and the all-off note replaces them.
    preferences.setEnabledProviderIDs({});
    EXPECT_TRUE(view->cards().empty());
    EXPECT_TRUE(view->isAllOffNoteVisible());
    view->tick();  // nothing to check, nothing fails

    // Turning one provider back on brings back its card and hides the note.
    preferences.setEnabled(true, "vibe");
    EXPECT_EQ(cardIDs(*view), (std::vector<std::string>{"vibe"}));
    EXPECT_FALSE(view->isAllOffNoteVisible());
}

// The section is delivered before the view exists. Later option changes must reach the card
// already built, without remaking the view.
TEST_F(PanelTest, OptionsReachTheCards) {
    codex.deliver(ProviderSectionState::populated(codexSection()));
    auto view = makeView();
    EXPECT_FALSE(view->cards()[0]->texts().contains("5-hour limit"));
    preferences.setShowCodexFiveHourLimit(true);
    EXPECT_TRUE(view->cards()[0]->texts().contains("5-hour limit"));
    preferences.setShowCodexCreditsWhenCollapsed(true);
    EXPECT_TRUE(view->cards()[0]->texts().contains("Credits: 1,250"));
}

// codexSection's five-hour reset is an hour after kNow. At kNow+120 s, 3480 s of the five-hour
// window (18000 s) remain, which is 19.3 %, shown as "58m (19% time left)".
TEST_F(PanelTest, TickerAdvancesTheClockOfEveryCard) {
    codex.deliver(ProviderSectionState::populated(codexSection()));
    auto view = makeView();
    preferences.setShowCodexFiveHourLimit(true);
    view->cards()[0]->setExpanded(true);
    clock = kNow.adding(120);
    view->tick();
    EXPECT_EQ(view->now(), clock);
    EXPECT_TRUE(view->cards()[0]->texts().contains("Resets in 58m (19% time left)"));
}

// The deadlines at +30 and +40 both pass on the same tick, yet the provider is called only once.
// Both keys are still recorded so neither triggers again.
TEST_F(PanelTest, TwoPassedDeadlinesGiveOneRefresh) {
    codex.deliver(ProviderSectionState::populated(sectionWithDeadlines({30, 40, 3600})));
    const int before = codex.provider->calls();
    auto view = makeView();
    view->tick();
    // At kNow no deadline is due yet, so nothing is requested.
    EXPECT_EQ(codex.provider->calls(), before);  // nothing has passed yet
    EXPECT_TRUE(view->requestedRenewals().empty());

    clock = kNow.adding(40);  // the second deadline passes exactly now
    view->tick();
    EXPECT_EQ(codex.provider->calls(), before + 1);
    EXPECT_EQ(view->requestedRenewals(),
              (std::set<std::string>{MeterlarkView::renewalKey("codex", kNow.adding(30)),
                                     MeterlarkView::renewalKey("codex", kNow.adding(40))}));
    // Ends the refresh the tick started. The store keeps the same passed deadlines, which are now
    // in the requested set.
    codex.finishLoading();

    // The provider reports the same passed deadlines again: no further refresh this showing.
    for (int i = 0; i < 3; ++i) {
        // Later ticks see only deadlines whose keys are already recorded.
        clock = clock.adding(1);
        view->tick();
        // Drains work the fixture queued for the main thread, so any extra refresh would have been
        // counted by now.
        codex.main->runPending();
    }
    EXPECT_EQ(codex.provider->calls(), before + 1);

    // A new showing starts with an empty set: one more request.
    auto next = makeView();
    // The first tick of the new view finds the +30 and +40 deadlines passed again, and its empty
    // set lets it request one more refresh.
    next->tick();
    EXPECT_EQ(codex.provider->calls(), before + 2);
}

// While the store is loading, a passed deadline is neither requested nor recorded, so it stays
// eligible for the following ticks.
TEST_F(PanelTest, ALoadingStoreIsRetriedEveryTick) {
    codex.deliver(ProviderSectionState::populated(sectionWithDeadlines({10})));
    codex.startLoading(ProviderSectionState::populated(sectionWithDeadlines({10})));
    const int before = codex.provider->calls();
    auto view = makeView();
    clock = kNow.adding(11);
    // Two ticks during loading show that skipping repeats rather than being remembered.
    view->tick();
    view->tick();
    EXPECT_TRUE(view->requestedRenewals().empty());
    EXPECT_EQ(codex.provider->calls(), before);

    // Once loading ends, the next tick requests the refresh and records the single +10 key.
    codex.finishLoading();
    view->tick();
    EXPECT_EQ(codex.provider->calls(), before + 1);
    EXPECT_EQ(view->requestedRenewals().size(), 1u);
    // Finishes the refresh the view asked for. Its deadline is already recorded, so a later tick
    // does not call the provider again.
    codex.finishLoading();
    view->tick();
    EXPECT_EQ(codex.provider->calls(), before + 1);
}

// The five-hour reset counts even though the card hides it without the five-hour option. Vibe's
// passed deadline is ignored because vibe is disabled before the view is built.
TEST_F(PanelTest, HiddenDeadlinesCountDisabledStoresDoNot) {
    ProviderSection section = codexSection();
    section.deadlines[0].date = kNow.adding(-5);  // the five-hour reset, hidden on the card
    codex.deliver(ProviderSectionState::populated(section));
    vibe.deliver(ProviderSectionState::populated(sectionWithDeadlines({-5})));
    preferences.setEnabled(false, "vibe");
    const int codexBefore = codex.provider->calls();
    const int vibeBefore = vibe.provider->calls();
    auto view = makeView();
    view->tick();
    EXPECT_EQ(codex.provider->calls(), codexBefore + 1);
    EXPECT_EQ(vibe.provider->calls(), vibeBefore);
}

// The ticker runs only while the view is visible. show() runs one step immediately, so the
// deadline that passed at -1 s triggers a refresh before any timer fires.
TEST_F(PanelTest, ShowingStartsTheTickerAndHidingStopsIt) {
    codex.deliver(ProviderSectionState::populated(sectionWithDeadlines({-1})));
    const int before = codex.provider->calls();
    auto view = makeView();
    EXPECT_FALSE(view->isTickerRunning());
    view->show();
    EXPECT_TRUE(view->isTickerRunning());
    EXPECT_EQ(codex.provider->calls(), before + 1);  // the first step runs at once
    view->hide();
    EXPECT_FALSE(view->isTickerRunning());
}

// The panel is placed at the size the view asks for before it shows; a shortcut set then must count
// already, or the panel grows once shown and no longer ends where it was placed.
TEST_F(PanelTest, TheShortcutCountsInTheSizeAskedForBeforeShowing) {
    // Checked at a small and a large desktop size, since the shortcut line's height depends on the
    // font.
    for (const double points : {9.0, 14.0}) {
        testing::DesktopFonts desktop(points);
        auto view = makeView();
        view->setShortcutText("Control-Alt-Super-L");
        // Read before show(), which is when a host places the panel.
        const int before = view->sizeHint().height();
        // The height a host reads off the view before showing it.
        EXPECT_EQ(view->maximumHeight(), before) << points << " pt";
        view->show();
        // Lets the layout and polish work queued by show() run before the hint is compared again.
        QApplication::processEvents();
        EXPECT_EQ(before, view->sizeHint().height()) << points << " pt";
    }
}

// Expanding a card must emit preferredSizeChanged, and the view's height must end up at its new
// sizeHint.
TEST_F(PanelTest, AskForMoreRoomWhenACardExpands) {
    codex.deliver(ProviderSectionState::populated(codexSection()));
    auto view = makeView();
    view->show();
    QApplication::processEvents();
    const int collapsed = view->sizeHint().height();
    // Once shown and settled, the view is exactly as tall as it asks to be.
    EXPECT_EQ(view->height(), collapsed);
    int notices = 0;
    QObject::connect(view.get(), &MeterlarkView::preferredSizeChanged, [&] { ++notices; });
    view->cards()[0]->setExpanded(true);
    // The new layout settles over a few passes of the event loop.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return notices > 0 && view->height() == view->sizeHint().height(); }, 2000))
        << view->height() << " " << view->sizeHint().height();
    EXPECT_GT(view->sizeHint().height(), collapsed);
}

// The three texts that broke inside a figure, each beside its "estimated" tag, at the card's width.
TEST_F(PanelTest, LinesBreakBetweenPartsOrWordsAtTheCardsWidth) {
    // 14 pt is large enough that the glance line and the budget line cannot fit on one line beside
    // their tags.
    testing::DesktopFonts desktop(14);
    ProviderSection codexData;
    // The last field marks each row as estimated, which puts the tag beside the figure and narrows
    // the room left for it.
    codexData.rows = {
        {"credit-spent-hour", "Credits spent · last hour", "≈ 12.5 · 1426 min observed", true},
        {"credit-budget", "Budget until weekly reset", "≈ 8.33 credits/hour · 58/day est.", true}};
    codex.deliver(ProviderSectionState::populated(codexData));
    ProviderSection vibeData;
    vibeData.glanceLine = SectionGlanceLine{"≈ $0.45+ · 220K tokens · 24 hours", true};
    vibe.deliver(ProviderSectionState::populated(vibeData));

    auto view = makeView();
    // The rows show only on the expanded card; vibe's glance line shows while its card is
    // collapsed.
    view->cards()[0]->setExpanded(true);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->height() == view->sizeHint().height(); }, 2000));
    EXPECT_EQ(view->width(), 340);

    // Keyed by the full text, so each of the three figures maps to the lines its label actually
    // drew.
    std::map<QString, QStringList> shown;
    for (auto* label : view->findChildren<theme::FlowLabel*>()) {
        if (label->isVisible()) shown[label->text()] = label->shownLines();
    }
    const QStringList glance = shown["≈ $0.45+ · 220K tokens · 24 hours"];
    const QStringList minutes = shown["≈ 12.5 · 1426 min observed"];
    const QStringList budget = shown["≈ 8.33 credits/hour · 58/day est."];
    // At 14 pt neither fits one line beside its tag.
    EXPECT_GT(glance.size(), 1);
    EXPECT_GT(budget.size(), 1);
    // Each check below applies to all three texts, including the minutes line, which may fit on
    // one line.
    for (const QStringList& lines : {glance, minutes, budget}) {
        const std::string shownAs = lines.join(" / ").toStdString();
        // Breaks only at spaces, never inside a word such as "58/day".
        EXPECT_TRUE(lines.join(' ') == glance.join(' ') || lines.join(' ') == minutes.join(' ') ||
                    lines.join(' ') == budget.join(' '));
        // Looks at every break between two consecutive lines.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QString lastWord = lines[i].section(QLatin1Char(' '), -1);
            // Between parts, or after a word that is no number.
            EXPECT_TRUE(lastWord == QStringLiteral("·") ||
                        std::none_of(lastWord.begin(), lastWord.end(), [](QChar c) { return c.isDigit(); }))
                << shownAs;
            // A separator dot always stays at the end of the line before a break, never at the
            // start of the next.
            EXPECT_FALSE(lines[i + 1].startsWith(QStringLiteral("·"))) << shownAs;
        }
    }
    EXPECT_EQ(glance.join(' '), QStringLiteral("≈ $0.45+ · 220K tokens · 24 hours"));
    EXPECT_EQ(minutes.join(' '), QStringLiteral("≈ 12.5 · 1426 min observed"));
    EXPECT_EQ(budget.join(' '), QStringLiteral("≈ 8.33 credits/hour · 58/day est."));
    // Every label fits the width it was given.
    for (auto* label : view->findChildren<theme::FlowLabel*>()) {
        if (!label->isVisible()) continue;
        for (const QString& line : label->shownLines())
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width())
                << line.toStdString();
    }
}

// A session without desktop font settings (Qt's 9 pt): the captions stay below the lines they
// annotate, and a footer fits one line of the card.
TEST_F(PanelTest, CaptionsReadSmallerThanBodyAndFootersFitOneLineAtTheBareDesktopFont) {
    // No small font is named at 9 pt, so captions use the 7 pt size from the theme's table.
    testing::DesktopFonts bare(9);
    codex.deliver(ProviderSectionState::populated(codexSection()));
    // Delivering unavailable after a populated section leaves the store stale with the old section
    // cached, so the card keeps its figures and adds the failure footer.
    codex.deliver(ProviderSectionState::unavailable());
    ASSERT_TRUE(codex.store->isStale());
    // Claude has no cached section, so its card shows the failure line and the smaller retry
    // caption instead.
    claude.deliver(ProviderSectionState::unavailable());

    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->height() == view->sizeHint().height(); }, 2000));
    std::map<QString, theme::FlowLabel*> labels;
    for (auto* label : view->findChildren<theme::FlowLabel*>()) {
        if (label->isVisible()) labels[label->text()] = label;
    }
    // Builds the footer text the same way the card does; value() relies on the cached section
    // having a last-updated date.
    const QString lastUpdated = ProviderSectionView::refreshLine(false, codex.store->lastUpdated()).value();
    for (const QString& footer : {QStringLiteral("Update failed · showing previous values"), lastUpdated}) {
        ASSERT_TRUE(labels.count(footer)) << footer.toStdString();
        // Each footer must be drawn as exactly one line at this width.
        EXPECT_EQ(labels[footer]->shownLines(), QStringList{footer});
    }

    const QString failure = QStringLiteral("Unable to load usage. Please try again.");
    const QString retry = QStringLiteral("Dismiss and reopen to retry.");
    ASSERT_TRUE(labels.count(failure) && labels.count(retry));
    // The retry caption must read smaller than the failure line it belongs to, both in point size
    // and in line height.
    EXPECT_LT(labels[retry]->font().pointSizeF(), labels[failure]->font().pointSizeF());
    EXPECT_LT(labels[retry]->fontMetrics().height(), labels[failure]->fontMetrics().height());
    EXPECT_LT(labels[lastUpdated]->fontMetrics().height(), labels[failure]->fontMetrics().height());
}

TEST_F(PanelTest, RendersAPopulatedPanel) {
    ProviderSection codexData = codexSection();
    // Adds a quoted daily budget so the expanded Codex card also draws its budget row in the
    // screenshot.
    codexData.headlines[1].dailyBudget = SectionDailyBudget{Decimal::fromInt64(700), "credits", true};
    codex.deliver(ProviderSectionState::populated(codexData));

    ProviderSection claudeData;
    // A remaining fraction of 0.62 shows as "62% left" in the tip below, and the reset two hours
    // after kNow shows as 2:00 PM.
    SectionHeadline session = makeHeadline("five-hour", "5-hour window", 0.62, 2 * 3600, 18000);
    SectionHeadline weekly = makeHeadline("seven-day", "7-day window", 0.41, 4 * 86400, 604800);
    // A sub-meter value of 0.35 shows in the tip as "Opus: 65% left", the complement of the value.
    weekly.subMeters = {{"opus", "Opus", 0.35, false}};
    claudeData.headlines = {session, weekly};
    claudeData.deadlines = {{"five-hour-reset", "5-hour window", kNow.adding(2 * 3600), false}};
    claudeData.lastUpdated = kNow.adding(-30);
    claude.deliver(ProviderSectionState::populated(claudeData));

    ProviderSection vibeData;
    vibeData.glanceLine = SectionGlanceLine{"1.4M tokens in 7 days · ≈ $3.20", true};
    vibeData.rows = {{"tokens-24h", "Last 24 hours", "212K tokens", false}};
    vibeData.lastUpdated = kNow.adding(-5);
    vibe.deliver(ProviderSectionState::populated(vibeData));

    auto view = makeView();
    // Paints the panel's background so the saved image does not come out transparent.
    view->setDrawsBackground(true);
    view->setShortcutText("Control-Alt-Super-L");
    view->cards()[0]->setExpanded(true);
    view->cards()[2]->setExpanded(true);
    view->show();
    QApplication::processEvents();
    // Sized to its hint after showing so the grab covers the whole content.
    view->resize(view->sizeHint());
    QApplication::processEvents();
    EXPECT_EQ(view->sizeHint().width(), 340);
    EXPECT_GT(view->sizeHint().height(), 300);

    const QPixmap image = view->grab();
    ASSERT_FALSE(image.isNull());
    const QString path = QDir(METERLARK_VIEWS_OUTPUT_DIR).filePath("meterlark-panel.png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();

    // The Claude card's tip, as it shows after the delay.
    auto& tips = HoverTipController::shared();
    QWidget* content = view->cards()[1]->sectionContent();
    // The tip area is looked up among the section content's direct children only.
    auto* area = content->findChild<HoverTipArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(area);
    tips.enter(area);
    // Shows the pending tip at once instead of waiting for the hover delay.
    tips.firePendingNow();
    ASSERT_EQ(tips.shownView(), content);
    // The lines run headlines first, then the sub-meter, then the visible deadline with its
    // absolute reset time.
    EXPECT_EQ(tips.shownText(),
              "5-hour window: 62% left\n7-day window: 41% left\nOpus: 65% left\n"
              "5-hour window: resets Jan 6, 2025, 2:00\u202fPM");
    EXPECT_TRUE(
        tips.tipWindow()->grab().save(QDir(METERLARK_VIEWS_OUTPUT_DIR).filePath("meterlark-hover-tip.png")));
    // Closes the tip window opened through the shared controller.
    tips.dismissAll();
}

}  // namespace
}  // namespace meterlark
