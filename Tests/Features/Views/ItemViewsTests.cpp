/*
 * Tests for the usage views' pure helpers and widgets: whole-percent rounding, the pace gauge's
 * size, colour, slice and accessible text, the headline and sub-meter tip texts, the daily budget
 * quote, and the layouts of the headline row and of a text with an estimate tag. Most checks call
 * static text or geometry functions with a fixed `kNow`. The widget tests show a real window and
 * run `processEvents` so layouts apply before positions are measured.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "Features/Meterlark/Views/EstimateTag.h"
#include "Features/Meterlark/Views/PaceGauge.h"
#include "Features/Meterlark/Views/SectionHeadlineView.h"
#include "Features/Meterlark/Views/TaggedTextLayout.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"
#include "Providers/Model/ResetWindow.h"
#include "ViewsTestSupport.h"

namespace meterlark {
namespace {

using testing::kNow;
using testing::makeHeadline;

// Infinite and NaN inputs check that every helper still returns a defined value.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each share is scaled to a percent, rounded half away from zero and clamped to 0...100. For
// example, 0.125 gives 12.5, which becomes 13; 1.7 gives 170, which becomes 100; NaN gives 0.
TEST(WholePercentage, RoundsHalfAwayFromZeroAndClamps) {
    const struct {
        double share;
        int expected;
    } cases[] = {{0.125, 13}, {0.0049, 0}, {0.005, 1}, {0.995, 100}, {1.7, 100},
                 {0, 0},      {-0.2, 0},   {-kInf, 0}, {kInf, 100},  {kNaN, 0}};
    // Each percent is also checked as the text "N% left".
    for (const auto& c : cases) {
        EXPECT_EQ(ResetWindow::wholePercent(c.share), c.expected) << c.share;
        EXPECT_EQ(percentLeftText(ResetWindow::wholePercent(c.share)), QString("%1% left").arg(c.expected));
    }
}

// Same rounding without the clamp. For example, -0.125 gives -13; infinities and 1e300 saturate at
// the int64 limits and NaN gives 0.
TEST(WholePercentage, UnclampedShareOfTheCardTipStaysDefined) {
    EXPECT_EQ(unclampedPercent(0.125), 13);
    EXPECT_EQ(unclampedPercent(1.7), 170);
    EXPECT_EQ(unclampedPercent(-0.125), -13);
    EXPECT_EQ(unclampedPercent(kNaN), 0);
    EXPECT_EQ(unclampedPercent(kInf), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(unclampedPercent(-kInf), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(unclampedPercent(1e300), std::numeric_limits<int64_t>::max());
}

// Both measures scale with the gauge side: line width is 0.13 of it (40 gives 5.2, 28 gives 3.64)
// and the disc 0.58 of it (40 gives 23.2, 28 gives 16.24).
TEST(PaceGauge, GeometryFollowsItsSize) {
    PaceGauge big(40, Qt::blue);
    EXPECT_NEAR(big.lineWidth(), 5.2, 1e-9);
    EXPECT_NEAR(big.discSide(), 23.2, 1e-9);
    PaceGauge small(28, Qt::blue);
    EXPECT_NEAR(small.lineWidth(), 3.64, 1e-9);
    EXPECT_NEAR(small.discSide(), 16.24, 1e-9);
}

TEST(PaceGauge, TurnsOrangeOnlyWhenUsageRunsOutFasterThanTime) {
    const QColor tint(1, 2, 3);
    const struct {
        double usage;
        std::optional<double> time;
        bool behind;
    } cases[] = {{0.3, 0.5, true},  {0.5, 0.5, false},          {0.504, 0.496, false},  // both 50 %
                 {0.8, 0.5, false}, {0.1, std::nullopt, false}, {kNaN, 0.5, true}};
    for (const auto& c : cases) {
        PaceGauge gauge(40, tint);
        gauge.setValues(c.usage, c.time);
        EXPECT_EQ(gauge.isBehindPace(), c.behind) << c.usage;
        // The arc keeps the given tint only when on pace.
        EXPECT_EQ(gauge.arcColor() == tint, !c.behind) << c.usage;
    }
}

// Usage left is clamped into 0...1 with NaN as 0. The description gives whole percents and leaves
// out the time part when there is none.
TEST(PaceGauge, ClampsUsageAndDescribesItself) {
    PaceGauge gauge(40, Qt::blue);
    gauge.setValues(kNaN, std::nullopt);
    EXPECT_EQ(gauge.usageLeft(), 0);
    gauge.setValues(1.5, 0.25);
    EXPECT_EQ(gauge.usageLeft(), 1);
    EXPECT_EQ(gauge.accessibleName(), "Usage gauge");
    EXPECT_EQ(gauge.accessibleDescription(), "100 percent usage left, 25 percent time left");
    EXPECT_EQ(PaceGauge::accessibilityValue(0.3, std::nullopt), "30 percent usage left");
    // Drawing odd values must not fail.
    for (double usage : {kNaN, -1.0, 0.0, 0.5, 1.0, kInf}) {
        for (std::optional<double> time : {std::optional<double>(), std::optional<double>(0.0),
                                           std::optional<double>(kNaN), std::optional<double>(2.0)}) {
            gauge.setValues(usage, time);
            EXPECT_FALSE(gauge.grab().isNull());
        }
    }
}

// The slice is empty for shares of zero, below zero or NaN. Otherwise it covers the share of a
// full turn, running counter-clockwise from twelve o'clock.
TEST(PaceGauge, SliceCoversItsShareCounterClockwiseFromTwelve) {
    const QRectF square(0, 0, 100, 100);
    EXPECT_TRUE(PaceGauge::remainingSlice(0, square).isEmpty());
    EXPECT_TRUE(PaceGauge::remainingSlice(-0.5, square).isEmpty());
    EXPECT_TRUE(PaceGauge::remainingSlice(kNaN, square).isEmpty());

    // 0.25 is a quarter turn, from twelve to nine o'clock, so only the upper-left sample point
    // lies inside.
    const QPainterPath quarter = PaceGauge::remainingSlice(0.25, square);
    // Upper-left quadrant (counter-clockwise from twelve to nine o'clock) is filled; the others not.
    EXPECT_TRUE(quarter.contains(QPointF(30, 30)));
    EXPECT_FALSE(quarter.contains(QPointF(70, 30)));
    EXPECT_FALSE(quarter.contains(QPointF(30, 70)));
    EXPECT_FALSE(quarter.contains(QPointF(70, 70)));

    // 0.75 runs from twelve through nine and six to three o'clock, leaving only the upper-right
    // quadrant empty.
    const QPainterPath threeQuarters = PaceGauge::remainingSlice(0.75, square);
    EXPECT_TRUE(threeQuarters.contains(QPointF(30, 70)));
    EXPECT_FALSE(threeQuarters.contains(QPointF(70, 30)));
    // A wider rectangle still gives a circle of half the smaller side, centred.
    const QRectF bounds = PaceGauge::remainingSlice(1, QRectF(0, 0, 200, 100)).boundingRect();
    EXPECT_NEAR(bounds.width(), 100, 0.5);
    EXPECT_NEAR(bounds.center().x(), 100, 0.5);
}

// From the expected text: 12000 s to the reset in an 18000 s window gives 67% time left. $70 over
// 12000/86400 days gives $504 a day, and 30% usage left against 67% time left is behind pace.
TEST(HeadlineTip, ListsShareResetQuoteAndPace) {
    SectionHeadline headline = makeHeadline("weekly", "Weekly limit", 0.3, 3 * 3600 + 20 * 60, 18000);
    headline.dailyBudget = SectionDailyBudget{Decimal::fromInt64(70), "$", false};
    EXPECT_EQ(SectionHeadlineView::tooltip(headline, kNow),
              "Weekly limit: 30% left\n"
              "Resets in 3h 20m (67% time left)\n"
              "Resets Mon, Jan 6, 3:20\u202fPM\n"
              "≈ $504/day\n"
              "Behind pace: usage is running out faster than time");

    // 67% usage against 67% time is on pace; the estimate flag adds "(estimated)", and with no
    // budget the quote line is left out.
    headline.isEstimate = true;
    headline.dailyBudget.reset();
    headline.fractionLeft = 0.67;
    EXPECT_EQ(SectionHeadlineView::tooltip(headline, kNow),
              "Weekly limit: 67% left (estimated)\n"
              "Resets in 3h 20m (67% time left)\n"
              "Resets Mon, Jan 6, 3:20\u202fPM\n"
              "On pace: as much usage left as time, or more");

    // Without a reset time there is nothing but the share.
    EXPECT_EQ(SectionHeadlineView::tooltip(makeHeadline("x", "Tokens", kNaN), kNow), "Tokens: 0% left");
}

// An infinite share clamps to 100%. A NaN reset date gives an empty date text and a tip treating
// the reset as passed, while a far-future date still gives a countdown.
TEST(HeadlineTip, OddDatesAndSharesStillGiveAText) {
    SectionHeadline headline = makeHeadline("weekly", "Weekly limit", kInf, 60, kNaN);
    headline.resetsAt = Date{kNaN};
    headline.dailyBudget = SectionDailyBudget{Decimal::fromInt64(5), "$", false};
    EXPECT_EQ(SectionHeadlineView::resetDateText(Date{kNaN}), "");
    EXPECT_EQ(SectionHeadlineView::tooltip(headline, kNow),
              "Weekly limit: 100% left\nReset time passed · awaiting updated usage\nResets ");
    headline.resetsAt = Date{1e300};
    EXPECT_TRUE(
        SectionHeadlineView::tooltip(headline, kNow).startsWith("Weekly limit: 100% left\nResets in "));
}

// The meter value 0.75 shows as 25% left, so it is read as the share used. The meter has no reset
// of its own and borrows the headline's: 3600 of 7200 s is 50% time left, so 25% is behind.
TEST(HeadlineTip, SubMeterSharesTheHeadlineReset) {
    const SectionHeadline headline = makeHeadline("weekly", "Weekly limit", 0.9, 3600, 7200);
    const SectionMeter opus{"opus", "Opus", 0.75, true};
    EXPECT_EQ(SectionHeadlineView::tooltip(opus, headline, kNow),
              "Opus: 25% left (estimated)\n"
              "Shares the Weekly limit reset\n"
              "Resets in 1h 0m (50% time left)\n"
              "Behind pace: usage is running out faster than time");
    const SectionHeadline noReset = makeHeadline("weekly", "Weekly limit", 0.9);
    // With no headline reset the sub-meter tip is just its share.
    EXPECT_EQ(SectionHeadlineView::tooltip(SectionMeter{"m", "Sonnet", 0.5, false}, noReset, kNow),
              "Sonnet: 50% left");
}

// $70 over 7 days is $10 a day; dollars get no hourly figure.
TEST(DailyQuote, DollarsPerDayOrUnitsPerHourAndDay) {
    SectionHeadline headline = makeHeadline("weekly", "Weekly limit", 0.5, 7 * 86400, 604800);
    headline.dailyBudget = SectionDailyBudget{Decimal::fromInt64(70), "$", false};
    EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), QString("≈ $10/day"));

    // Other units add an hourly figure: 10 a day divided by 24 is about 0.4167, shown as 0.42.
    headline.dailyBudget->unitText = "credits";
    EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), QString("≈ 0.42 credits/hour · 10/day"));

    headline.dailyBudget->isEstimate = true;
    EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), QString("≈ 0.42 credits/hour · 10/day est."));

    // 12,000,000 credits over one day is 12M a day and 500,000 an hour; large numbers are
    // abbreviated only in the daily part.
    headline.dailyBudget = SectionDailyBudget{Decimal::fromInt64(12000000), "credits", false};
    headline.resetsAt = kNow.adding(86400);
    EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), QString("≈ 500,000 credits/hour · 12M/day"));
}

// A quote needs a budget, a future reset and a numeric amount.
TEST(DailyQuote, NoneWithoutBudgetOrFutureReset) {
    SectionHeadline headline = makeHeadline("weekly", "Weekly limit", 0.5, 86400, 604800);
    EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), std::nullopt);  // no budget
    headline.dailyBudget = SectionDailyBudget{Decimal::fromInt64(70), "$", false};
    // A reset at now, in the past or at NaN gives no quote.
    for (double offset : {0.0, -10.0, kNaN}) {
        headline.resetsAt = kNow.adding(offset);
        EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), std::nullopt) << offset;
    }
    headline.resetsAt.reset();
    EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), std::nullopt);
    headline.resetsAt = kNow.adding(86400);
    headline.dailyBudget->amount = Decimal::nan();
    EXPECT_EQ(SectionHeadlineView::dailyQuote(headline, kNow), std::nullopt);
}

// The headline gauge takes 3600/7200 as time left. Each sub-meter gauge shows one minus its value,
// shares the headline's time and is drawn at 28 pixels.
TEST(HeadlineView, ShowsGaugeTextsAndSubMeters) {
    SectionHeadline headline = makeHeadline("weekly", "Weekly limit", 0.3, 3600, 7200);
    headline.subMeters = {{"opus", "Opus", 0.75, false}, {"sonnet", "Sonnet", 0.1, true}};
    SectionHeadlineView view;
    view.apply(headline, kNow);
    EXPECT_EQ(view.gauge()->usageLeft(), 0.3);
    EXPECT_EQ(view.gauge()->timeLeft(), 0.5);
    EXPECT_TRUE(view.gauge()->isBehindPace());
    ASSERT_EQ(view.subMeterGauges().size(), 2u);
    EXPECT_EQ(view.subMeterGauges()[0]->usageLeft(), 0.25);
    EXPECT_EQ(view.subMeterGauges()[0]->timeLeft(), 0.5);
    EXPECT_EQ(view.subMeterGauges()[0]->sizeHint(), QSize(28, 28));
    // 25% usage left against 50% time is behind pace, while Sonnet's 0.1 leaves 90%, which is on
    // pace.
    EXPECT_EQ(view.subMeterGauges()[0]->arcColor(), QColor(255, 159, 10));  // behind pace
    EXPECT_EQ(view.subMeterGauges()[1]->arcColor(), QColor(191, 90, 242));  // purple on pace

    // Every group has its own tip.
    EXPECT_TRUE(view.headlineGroup()->accessibleDescription().startsWith("Weekly limit: 30% left"));
    EXPECT_TRUE(view.subMeterGroups()[1]->accessibleDescription().startsWith(
        "Sonnet: 90% left (estimated)\nShares the "));

    // Updating in place keeps the groups; a different sub-meter list rebuilds them.
    QWidget* firstGroup = view.subMeterGroups()[0];
    // Same sub-meter count, so the groups are updated in place and the first group keeps its
    // identity.
    headline.fractionLeft = 0.9;
    view.apply(headline, kNow.adding(60));
    EXPECT_EQ(view.subMeterGroups()[0], firstGroup);
    // Dropping one sub-meter changes the list, so the groups are rebuilt to the new count.
    headline.subMeters.pop_back();
    view.apply(headline, kNow);
    EXPECT_EQ(view.subMeterGroups().size(), 1u);
}

TEST(HeadlineView, SubMetersKeepTheirDistanceOrMoveToASecondRow) {
    // A long sub-meter label: in one row the label gives way, never the at least 12 pixels between
    // the groups nor the headline's own texts; with no room even for a shortened label the
    // sub-meters take a row of their own.
    SectionHeadline headline = makeHeadline("seven-day", "7-day limit", 0.3, 3600, 7200);
    headline.subMeters = {{"fable-allowance", "Fable allowance for the week", 0.75, false}};
    QWidget card;
    auto* layout = new QVBoxLayout(&card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new SectionHeadlineView(&card);
    view->apply(headline, kNow);
    layout->addWidget(view);
    card.show();
    QWidget* group = view->headlineGroup();
    QWidget* sub = view->subMeterGroups()[0];

    // The narrowest one-row width is the headline group's preferred width, 10 for the row spacing,
    // 12 for the spacer and the sub-meter group's minimum width.
    const int oneRow = group->sizeHint().width() + 10 + 12 + sub->minimumSizeHint().width();
    for (int width : {oneRow, oneRow + 40}) {
        card.setFixedWidth(width);
        QApplication::processEvents();
        // Pixels between the headline group's right edge and the sub-meter group's left edge.
        const int gap = sub->x() - (group->geometry().right() + 1);
        EXPECT_GE(gap, 10 + 12) << width;  // the row's spacing, then the spacer
        // In one row the sub-meter group ends at the card's right edge; extra width goes into the
        // gap.
        EXPECT_EQ(sub->geometry().right(), width - 1) << width;
        EXPECT_NEAR(sub->y() + sub->height() / 2.0, group->y() + group->height() / 2.0, 1) << width;
        EXPECT_EQ(group->width(), group->sizeHint().width()) << width;
    }

    // One pixel short of a row, so the sub-meters move under the headline, start at the left edge
    // and stay within the width.
    card.setFixedWidth(oneRow - 1);
    QApplication::processEvents();
    EXPECT_EQ(group->width(), group->sizeHint().width());
    EXPECT_GE(sub->y(), group->geometry().bottom() + 1);
    EXPECT_EQ(sub->x(), 0);
    EXPECT_LE(sub->geometry().right(), oneRow - 2);
    // The stacked height is the headline, 10 of spacing and the sub-meter row; at the one-row
    // width it is just the headline.
    EXPECT_EQ(view->heightForWidth(oneRow - 1), group->height() + 10 + sub->height());
    EXPECT_EQ(view->heightForWidth(oneRow), group->height());
}

// The tag sits beside the text when both fit on one line, and below the wrapped text otherwise.
TEST(TaggedText, TagBesideAOneLineTextElseUnderTheWrappedText) {
    QWidget holder;
    auto* text = theme::makeWrappingLabel(QStringLiteral("≈ 8.33 credits/hour · 58/day est."),
                                          theme::TextStyle::body, QFont::Normal, Qt::white, &holder);
    auto* tag = new EstimateTag(&holder);
    auto* layout = new TaggedTextLayout(text, tag, 4);
    holder.setLayout(layout);
    holder.show();
    // Text preferred width, the 4-pixel spacing given to the layout, and the tag's preferred
    // width.
    const int oneLine = text->sizeHint().width() + 4 + tag->sizeHint().width();

    holder.setFixedSize(oneLine, layout->heightForWidth(oneLine));
    QApplication::processEvents();
    // At exactly that width the tag sits 4 pixels right of the text and the text keeps one line.
    EXPECT_TRUE(layout->sideBySide(oneLine));
    EXPECT_EQ(tag->x(), text->geometry().right() + 1 + 4);
    EXPECT_EQ(text->shownLines().size(), 1);

    // One pixel short: the text takes the whole width and wraps, the tag goes under it.
    holder.setFixedSize(oneLine - 1, layout->heightForWidth(oneLine - 1));
    QApplication::processEvents();
    EXPECT_FALSE(layout->sideBySide(oneLine - 1));
    EXPECT_EQ(text->width(), oneLine - 1);
    EXPECT_EQ(tag->x(), 0);
    EXPECT_GT(tag->y(), text->geometry().bottom());
    EXPECT_LE(tag->geometry().bottom(), holder.height() - 1);

    // Without the tag the text alone decides.
    tag->hide();
    // A hidden tag takes no room, so the text alone fits at this width.
    EXPECT_TRUE(layout->sideBySide(oneLine - 1));
}

}  // namespace
}  // namespace meterlark
