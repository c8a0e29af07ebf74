/*
 * Shows a headline meter: a large PaceGauge with the share left, the window label and an estimate
 * tag, then one smaller gauge group per sub-meter, all in a HeadlineRowLayout. The headline group
 * is always the layout's first item, and sub-meter groups follow it. apply updates every widget in
 * place and rebuilds the sub-meter groups only when their ids change, so the widgets and their
 * hover tips stay alive between renders. Static helpers build the hover text from the share left,
 * the countdown, the reset date, a daily spending pace and a pace verdict that compares usage left
 * with time left.
 */
#include "Features/Meterlark/Views/SectionHeadlineView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "Core/Decimal.h"
#include "Core/LocaleFormat.h"
#include "Features/Meterlark/Views/EstimateTag.h"
#include "Features/Meterlark/Views/HeadlineRowLayout.h"
#include "Features/Meterlark/Views/HoverTip.h"
#include "Features/Meterlark/Views/PaceGauge.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"
#include "Providers/Model/ResetWindow.h"
#include "Widgets/ElidedLabel.h"

namespace meterlark {

using theme::TextStyle;

namespace {

// Both sides are whole percents of what is left. For example, 30% usage left with half the window
// left gives 30 < 50, so the line says behind pace. Equal values count as on pace.
QString paceLine(int64_t usagePercent, double timeShare) {
    return usagePercent < ResetWindow::wholePercent(timeShare)
               ? QStringLiteral("Behind pace: usage is running out faster than time")
               : QStringLiteral("On pace: as much usage left as time, or more");
}

}  // namespace

SectionHeadlineView::SectionHeadlineView(QWidget* parent) : QWidget(parent) {
    // The headline group is added first, and rebuildSubMeters depends on it staying at index 0.
    layout_ = new HeadlineRowLayout(this);

    group_ = new QWidget(this);
    group_->setObjectName("headlineGroup");
    auto* groupRow = tightRow(group_, 10);
    gauge_ = new PaceGauge(40, theme::accent(), group_);
    groupRow->addWidget(gauge_, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(group_);
    auto* column = tightColumn(texts, 1);
    percent_ = theme::makeLabel({}, TextStyle::title3, QFont::DemiBold, theme::primary(), texts);
    windowLabel_ = theme::makeLabel({}, TextStyle::caption, QFont::Normal, theme::secondary(), texts);
    tag_ = new EstimateTag(texts);
    fixToIdealSize(percent_);
    fixToIdealSize(windowLabel_);
    column->addWidget(percent_, 0, Qt::AlignLeft);
    column->addWidget(windowLabel_, 0, Qt::AlignLeft);
    column->addWidget(tag_, 0, Qt::AlignLeft);
    groupRow->addWidget(texts, 0, Qt::AlignVCenter);
    fixToIdealSize(group_);
    layout_->addWidget(group_);
}

// Test accessors; both return the groups in the same order as headline.subMeters.
std::vector<QWidget*> SectionHeadlineView::subMeterGroups() const {
    std::vector<QWidget*> groups;
    for (const auto& sub : subMeters_)
        groups.push_back(sub.widget);
    return groups;
}

std::vector<PaceGauge*> SectionHeadlineView::subMeterGauges() const {
    std::vector<PaceGauge*> gauges;
    for (const auto& sub : subMeters_)
        gauges.push_back(sub.gauge);
    return gauges;
}

// Old sub-meter widgets are deleted first. Then every layout item after index 0 is dropped, so
// only the headline group is left before the new groups are appended.
void SectionHeadlineView::rebuildSubMeters(const SectionHeadline& headline) {
    for (auto& sub : subMeters_)
        delete sub.widget;
    subMeters_.clear();
    // Everything after the headline group.
    while (layout_->count() > 1)
        delete layout_->takeAt(1);

    for (const auto& meter : headline.subMeters) {
        // Value-initialised, so every pointer starts as null until it is filled below.
        SubMeterGroup sub{};
        sub.id = meter.id;
        sub.widget = new QWidget(this);
        sub.widget->setObjectName("subMeterGroup");
        auto* row = tightRow(sub.widget, 6);
        sub.gauge = new PaceGauge(28, theme::purple(), sub.widget);
        row->addWidget(sub.gauge, 0, Qt::AlignVCenter);
        auto* texts = new QWidget(sub.widget);
        auto* column = tightColumn(texts, 1);
        sub.percent = theme::makeLabel({}, TextStyle::subheadline, QFont::DemiBold, theme::primary(), texts);
        fixToIdealSize(sub.percent);
        sub.label = new widgets::ElidedLabel(1, texts);
        sub.label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sub.label->setColor(theme::secondary());
        sub.label->setFont(theme::font(TextStyle::caption));
        sub.tag = new EstimateTag(texts);
        column->addWidget(sub.percent, 0, Qt::AlignLeft);
        column->addWidget(sub.label);
        column->addWidget(sub.tag, 0, Qt::AlignLeft);
        // Stretch 1 lets the text column take the spare row width, so the elided label has room to
        // shrink into.
        row->addWidget(texts, 1, Qt::AlignVCenter);
        layout_->addWidget(sub.widget);
        subMeters_.push_back(sub);
    }
}

void SectionHeadlineView::apply(const SectionHeadline& headline, Date now) {
    // timeShare is optional and is handed to every gauge. The pace line in the tooltips is added
    // only when it is present.
    const auto timeShare = headline.timeFractionLeft(now);
    gauge_->setValues(headline.fractionLeft, timeShare);
    theme::setLabelText(percent_, percentLeftText(ResetWindow::wholePercent(headline.fractionLeft)));
    theme::setLabelText(windowLabel_, qs(headline.windowLabel));
    tag_->setVisible(headline.isEstimate);
    // The tip is set again on every apply, so it always follows the latest figures and time.
    setHoverTip(group_, tooltip(headline, now));

    // Ids are compared in order. The same ids in a new order, or a different count, force a full
    // rebuild; otherwise the groups are reused.
    bool sameMeters = subMeters_.size() == headline.subMeters.size();
    for (size_t i = 0; sameMeters && i < subMeters_.size(); ++i) {
        sameMeters = subMeters_[i].id == headline.subMeters[i].id;
    }
    if (!sameMeters) rebuildSubMeters(headline);
    for (size_t i = 0; i < subMeters_.size(); ++i) {
        const SectionMeter& meter = headline.subMeters[i];
        SubMeterGroup& sub = subMeters_[i];
        // Sub-meters carry the share used, while the headline carries the share left. A fraction
        // of 0.25 gives 0.75 left, which is shown through wholePercent as 75.
        const double left = 1 - meter.fraction;
        sub.gauge->setValues(left, timeShare);
        theme::setLabelText(sub.percent, percentLeftText(ResetWindow::wholePercent(left)));
        sub.label->setText(qs(meter.label));
        sub.tag->setVisible(meter.isEstimate);
        setHoverTip(sub.widget, tooltip(meter, headline, now));
    }
}

QString SectionHeadlineView::resetDateText(Date date) {
    // The skeleton asks for weekday, day, month, hour and minute. The locale picks their order and
    // separators.
    return qs(locale_format::dateFromSkeleton(date.unixSeconds(), "EEEdMMMjmm"));
}

// The lines run in this order: label and percent left, then countdown and reset date when a reset
// is known, then the daily quote, then the pace verdict. For example, "Weekly" with 0.4 left and
// estimated gives "Weekly: " + percentLeftText(40) + " (estimated)".
QString SectionHeadlineView::tooltip(const SectionHeadline& headline, Date now) {
    const int percent = ResetWindow::wholePercent(headline.fractionLeft);
    QStringList lines;
    QString first = qs(headline.windowLabel) + ": " + percentLeftText(percent);
    if (headline.isEstimate) first += " (estimated)";
    lines << first;
    if (headline.resetsAt) {
        lines << qs(ResetWindow::countdownText(*headline.resetsAt, now, headline.windowDuration));
        lines << "Resets " + resetDateText(*headline.resetsAt);
    }
    if (auto quote = dailyQuote(headline, now)) lines << *quote;
    if (auto timeShare = headline.timeFractionLeft(now)) lines << paceLine(percent, *timeShare);
    return lines.join('\n');
}

// A sub-meter has no reset of its own, so its tip names the headline's reset and countdown. It
// shows no reset date and no daily quote.
QString SectionHeadlineView::tooltip(const SectionMeter& meter, const SectionHeadline& headline, Date now) {
    const int percent = ResetWindow::wholePercent(1 - meter.fraction);
    QStringList lines;
    QString first = qs(meter.label) + ": " + percentLeftText(percent);
    if (meter.isEstimate) first += " (estimated)";
    lines << first;
    if (headline.resetsAt) {
        lines << "Shares the " + qs(headline.windowLabel) + " reset";
        lines << qs(ResetWindow::countdownText(*headline.resetsAt, now, headline.windowDuration));
    }
    if (auto timeShare = headline.timeFractionLeft(now)) lines << paceLine(percent, *timeShare);
    return lines.join('\n');
}

std::optional<QString> SectionHeadlineView::dailyQuote(const SectionHeadline& headline, Date now) {
    // A daily quote needs both a budget and a reset time.
    if (!headline.dailyBudget || !headline.resetsAt) return std::nullopt;
    const double seconds = headline.resetsAt->secondsSince(now);
    // A negated comparison, so a reset that is now, in the past or NaN gives no quote.
    if (!(seconds > 0)) return std::nullopt;
    const auto exactSeconds = Decimal::fromDouble(seconds);
    // The conversion to Decimal can fail, and then no quote is shown.
    if (!exactSeconds) return std::nullopt;
    const Decimal days = *exactSeconds / Decimal::fromInt64(86400);
    if (days.isNaN() || !(days > Decimal())) return std::nullopt;
    const SectionDailyBudget& budget = headline.dailyBudget.value();
    // For example, a reset 172800 seconds ahead gives 2 days. A budget of 10 then gives 5 per day
    // and about 0.208 per hour.
    const Decimal perDay = budget.amount / days;
    if (perDay.isNaN()) return std::nullopt;
    const Decimal perHour = perDay / Decimal::fromInt64(24);
    if (perHour.isNaN()) return std::nullopt;

    const QString dayText = qs(locale_format::compact(perDay));
    const QString suffix = budget.isEstimate ? QStringLiteral(" est.") : QString();
    // Dollar budgets show only the per-day figure. Other units show per hour with up to two
    // decimals, then per day, with " est." added when the budget is estimated.
    if (budget.unitText == "$") return QStringLiteral("≈ $") + dayText + "/day" + suffix;
    const QString hourText = qs(locale_format::decimal(perHour, 0, 2));
    return QStringLiteral("≈ ") + hourText + " " + qs(budget.unitText) + "/hour · " + dayText + "/day" +
           suffix;
}

}  // namespace meterlark
