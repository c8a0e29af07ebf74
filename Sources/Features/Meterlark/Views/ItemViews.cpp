/*
 * Builds the widgets that show usage on a meter card: ring gauges, an "estimated" capsule, an
 * eliding label, bar meters, text rows and deadlines, plus two custom layouts that place them.
 * SectionHeadlineView::apply is the refresh entry point; it passes a SectionHeadline's shares to
 * each PaceGauge through setValues, which clamps, caches and repaints only on change.
 * HeadlineRowLayout and TaggedTextLayout both depend on item order: item 0 is the headline group
 * or the text, and later items are sub-meter groups or the tag. Sub-meter widgets are rebuilt only
 * when the ids in the headline change.
 */
#include "Features/Meterlark/Views/ItemViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "Features/Meterlark/Views/HoverTip.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Providers/Model/ResetWindow.h"
#include "Core/Decimal.h"
#include "Core/LocaleFormat.h"

namespace meterlark {

using theme::TextStyle;

namespace {

// Returns the share limited to 0...1: 1.4 gives 1 and 0.37 stays 0.37.
double clampShare(double share) {
    if (!(share > 0)) return 0;  // at or below zero, and not a number
    return share > 1 ? 1 : share;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Usage below the time's whole percentage is behind; equal values count as on pace, so 40 against
// 40 is on pace and 39 against 40 is behind.
QString paceLine(int64_t usagePercent, double timeShare) {
    return usagePercent < ResetWindow::wholePercent(timeShare)
               ? QStringLiteral("Behind pace: usage is running out faster than time")
               : QStringLiteral("On pace: as much usage left as time, or more");
}

// Zero margins keep nested groups flush with their parent's edges; the new layout is installed on
// `owner`.
QVBoxLayout* tightColumn(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The row counterpart of tightColumn, also installed on `owner`.
QHBoxLayout* tightRow(QWidget* owner, int spacing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// A label with the estimate tag right after it, the rest of the line left empty.
QLayout* labelWithTag(QLabel* label, EstimateTag* tag) {
    // 4 is the gap between text and tag when they share a line; the stacked placement uses its own
    // fixed gap.
    return new TaggedTextLayout(label, tag, 4);
}

// A fixed policy keeps the widget at its sizeHint, so layouts neither stretch nor shrink it; this
// keeps texts that must stay whole from being cut.
void fixToIdealSize(QWidget* widget) {
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace

QString percentLeftText(int64_t percent) {
    return QStringLiteral("%1% left").arg(percent);
}

// Unlike the gauge and label texts, the share is not clamped first: 0.125 gives 12.5, which rounds
// to 13, and 1.234 gives 123.
int64_t unclampedPercent(double share) {
    const double percent = std::round(share * 100);  // halves away from zero
    // A NaN cast to an integer is undefined behaviour, so NaN is mapped to 0 before the cast.
    if (std::isnan(percent)) return 0;
    // 2^63 is exactly representable; anything at or beyond it would overflow the cast.
    constexpr double kLimit = 9223372036854775808.0;
    // Positive infinity also saturates here.
    if (percent >= kLimit) return std::numeric_limits<int64_t>::max();
    // -2^63 itself fits in int64_t, so only values below it saturate; negative infinity lands here
    // too.
    if (percent < -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(percent);
}

// MARK: - PaceGauge

PaceGauge::PaceGauge(int size, QColor tint, QWidget* parent) : QWidget(parent), size_(size), tint_(tint) {
    // The gauge is a square of `size` points; lineWidth and discSide both scale from it.
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Usage gauge"));
    // Seeds the accessible description. setValues skips its early return while that description is
    // empty, so this call always takes effect.
    setValues(0, std::nullopt);
}

// Clamps the usage share, drops a NaN time share so no slice is drawn and pace is not judged, and
// repaints only when something changed.
void PaceGauge::setValues(double usageLeft, std::optional<double> timeLeft) {
    const double clamped = clampShare(usageLeft);
    if (timeLeft && std::isnan(*timeLeft)) timeLeft.reset();
    // Without the empty-description check, the constructor's first call would return early,
    // because 0 and nullopt already equal the defaults.
    if (clamped == usageLeft_ && timeLeft == timeLeft_ && !accessibleDescription().isEmpty()) return;
    usageLeft_ = clamped;
    // The time share is stored unclamped; painting clamps it, while isBehindPace and the
    // description use it as stored.
    timeLeft_ = timeLeft;
    setAccessibleDescription(accessibilityValue(usageLeft_, timeLeft_));
    update();
}

bool PaceGauge::isBehindPace() const {
    // With no time share the gauge is never behind; with one, usage's whole percent must be
    // strictly below time's.
    return timeLeft_ && ResetWindow::wholePercent(usageLeft_) < ResetWindow::wholePercent(*timeLeft_);
}

QColor PaceGauge::arcColor() const {
    return isBehindPace() ? theme::orange() : tint_;
}

QString PaceGauge::accessibilityValue(double usageLeft, std::optional<double> timeLeft) {
    // The time clause is appended only when a time share exists.
    QString value = QStringLiteral("%1 percent usage left").arg(ResetWindow::wholePercent(usageLeft));
    if (timeLeft) value += QStringLiteral(", %1 percent time left").arg(ResetWindow::wholePercent(*timeLeft));
    return value;
}

QPainterPath PaceGauge::remainingSlice(double fraction, const QRectF& rect) {
    QPainterPath path;
    if (!(fraction > 0)) return path;
    // Fractions above 1 give a full circle; 0.25 sweeps 90 degrees.
    const double sweep = std::min(fraction, 1.0) * 360.0;
    // The shorter side is used so a non-square rect still gets a circle centred in it.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    const QPointF center = rect.center();
    const QRectF circle(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    // Starting at the centre and closing the path makes a filled wedge rather than an open arc.
    path.moveTo(center);
    // Qt's angles grow counter-clockwise from three o'clock: start at twelve and sweep back.
    path.arcTo(circle, 90, sweep);
    path.closeSubpath();
    return path;
}

void PaceGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = lineWidth();
    const QRectF frame(0, 0, size_, size_);
    // Insets by half the pen width so the stroked ring stays inside the widget's square.
    const QRectF ring = frame.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    const QColor white(255, 255, 255);

    QPen track(theme::withAlpha(white, 0.12), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    track.setMiterLimit(10);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);

    // At zero usage only the faint track is drawn.
    if (usageLeft_ > 0) {
        QPen arc(arcColor(), w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        painter.setPen(arc);
        // drawArc counts in sixteenths of a degree: 0.25 left gives 0.25 × 360 × 16 = 1440, a
        // quarter turn counter-clockwise from twelve o'clock (90 × 16).
        const int span = static_cast<int>(std::lround(usageLeft_ * 360.0 * 16.0));
        painter.drawArc(ring, 90 * 16, span);
    }

    if (timeLeft_) {
        // discSide leaves a gap between the disc and the ring: at size 40, lineWidth is 5.2 and
        // the disc is 40 − 10.4 − 6.4 = 23.2.
        const double side = discSide();
        const QRectF disc(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withAlpha(white, 0.08));
        painter.drawEllipse(disc);
        // The time share is clamped only here. The faint disc stands for the whole window and the
        // brighter wedge for the time still left.
        painter.fillPath(remainingSlice(clampShare(*timeLeft_), disc), theme::withAlpha(white, 0.45));
    }
}

// MARK: - EstimateTag

EstimateTag::EstimateTag(QWidget* parent) : QWidget(parent) {
    setFont(theme::font(TextStyle::caption2));
    fixToIdealSize(this);
    setAccessibleName(QStringLiteral("estimated"));
}

QSize EstimateTag::sizeHint() const {
    const QFontMetrics metrics(font());
    // Pads the word by 12 across and 4 down; minimumSizeHint returns the same, so the tag never
    // shrinks.
    return {metrics.horizontalAdvance(QStringLiteral("estimated")) + 12, metrics.height() + 4};
}

void EstimateTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    // A radius of half the height rounds the ends into a capsule.
    const double radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::withAlpha(theme::orange(), 0.12));
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(theme::orange());
    painter.drawText(capsule, Qt::AlignCenter, QStringLiteral("estimated"));
}

// MARK: - ItemListLayout

ItemListLayout::~ItemListLayout() {
    // takeAt(0) returns null once the list is empty, so the loop ends after every item is deleted.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* ItemListLayout::itemAt(int index) const {
    // Out-of-range indexes give null, which QLayout takes as the end when it walks the items.
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* ItemListLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int ItemListLayout::count() const {
    return static_cast<int>(items_.size());
}

// MARK: - TaggedTextLayout

namespace {

// The vertical gap between the text and a tag stacked under it.
constexpr int kTagUnderTextSpacing = 2;

}  // namespace

// The text must be added before the tag, because the other methods read item 0 as the text and
// item 1 as the tag.
TaggedTextLayout::TaggedTextLayout(QWidget* text, EstimateTag* tag, int spacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
    addWidget(text);
    addWidget(tag);
}

bool TaggedTextLayout::tagShown() const {
    // A hidden tag's item reports empty, so the text then takes the whole rect as if it were
    // alone.
    return items_.size() == 2 && !items_[1]->isEmpty();
}

bool TaggedTextLayout::sideBySide(int width) const {
    if (!tagShown()) return true;
    // Compares ideal widths: with text 120, spacing 4 and tag 60, the tag stands beside the text
    // at a width of 184 or more.
    return items_[0]->sizeHint().width() + spacing() + items_[1]->sizeHint().width() <= width;
}

QSize TaggedTextLayout::sizeHint() const {
    if (items_.isEmpty()) return {};
    QSize text = items_[0]->sizeHint();
    if (!tagShown()) return text;
    const QSize tag = items_[1]->sizeHint();
    return {text.width() + spacing() + tag.width(), std::max(text.height(), tag.height())};
}

QSize TaggedTextLayout::minimumSize() const {
    if (items_.isEmpty()) return {};
    QSize size = items_[0]->minimumSize();
    // The width never drops below the tag's, so a stacked tag is not clipped, while the text may
    // shrink to its own minimum.
    if (tagShown()) size.setWidth(std::max(size.width(), items_[1]->sizeHint().width()));
    return size;
}

int TaggedTextLayout::heightForWidth(int width) const {
    if (items_.isEmpty()) return 0;
    QLayoutItem* text = items_[0];
    // Wrapping labels report a height for each width; other items fall back to their ideal height.
    auto textHeight = [text](int w) {
        return text->hasHeightForWidth() ? text->heightForWidth(w) : text->sizeHint().height();
    };
    if (!tagShown()) return textHeight(width);
    const int tag = items_[1]->sizeHint().height();
    if (sideBySide(width)) return std::max(textHeight(width), tag);
    // When stacked, a text 34 high at this width, the 2-point gap and a tag 16 high give 52.
    return textHeight(width) + kTagUnderTextSpacing + tag;
}

void TaggedTextLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.isEmpty()) return;
    QLayoutItem* text = items_[0];
    if (!tagShown()) {
        text->setGeometry(rect);
        return;
    }
    const QSize tag = items_[1]->sizeHint();
    if (sideBySide(rect.width())) {
        const QSize textSize = text->sizeHint();
        const int height = std::max(textSize.height(), tag.height());
        // Side by side, both keep their ideal sizes and are centred vertically in the taller one's
        // height.
        text->setGeometry(QRect(rect.left(), rect.top() + (height - textSize.height()) / 2, textSize.width(),
                                textSize.height()));
        items_[1]->setGeometry(QRect(rect.left() + textSize.width() + spacing(),
                                     rect.top() + (height - tag.height()) / 2, tag.width(), tag.height()));
        return;
    }
    // When stacked, the text gets the full width so it wraps rather than being squeezed next to
    // the tag.
    const int textHeight =
        text->hasHeightForWidth() ? text->heightForWidth(rect.width()) : text->sizeHint().height();
    text->setGeometry(QRect(rect.left(), rect.top(), rect.width(), textHeight));
    items_[1]->setGeometry(
        QRect(rect.left(), rect.top() + textHeight + kTagUnderTextSpacing, tag.width(), tag.height()));
}

// MARK: - ElidedLabel

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent), color_(theme::secondary()) {
    // One line tall; across, it may shrink below its text width and elide the rest.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // Skipping equal text avoids a needless relayout and repaint.
    if (text == text_) return;
    text_ = text;
    // sizeHint depends on the text, so the layout must be told to ask again.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(QColor color) {
    color_ = color;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // The minimum is one wide character and an ellipsis, or the whole text when that is narrower,
    // so "a" needs only its own width.
    return {std::min(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(QStringLiteral("W…"))),
            metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    // Elides against the current width on each paint, so a resize moves the cut without touching
    // the stored text.
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// MARK: - HeadlineRowLayout

namespace {

constexpr int kHeadlineSpacing = 10;  // between the groups of a row, and between rows
// The least room before the first sub-meter group: the row's spacing and a 12-point spacer.
constexpr int kSubMeterLeadingGap = kHeadlineSpacing + 12;

}  // namespace

HeadlineRowLayout::HeadlineRowLayout(QWidget* parent) : ItemListLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(kHeadlineSpacing);
}

// Sums the widths of items 1 onward with 10 between neighbours: three groups of 80 give 80 + 10 +
// 80 + 10 + 80 = 260.
int HeadlineRowLayout::subMetersWidth(bool smallest) const {
    int width = 0;
    for (qsizetype i = 1; i < items_.size(); ++i) {
        if (i > 1) width += kHeadlineSpacing;
        width += smallest ? items_[i]->minimumSize().width() : items_[i]->sizeHint().width();
    }
    return width;
}

int HeadlineRowLayout::subMetersHeight() const {
    int height = 0;
    for (qsizetype i = 1; i < items_.size(); ++i)
        height = std::max(height, items_[i]->sizeHint().height());
    return height;
}

bool HeadlineRowLayout::oneRow(int width) const {
    if (items_.size() < 2) return true;
    // One row when the group's ideal width, the 22-point lead gap and the sub-meters at their
    // smallest fit: 150 + 22 + 260 needs a width of 432 or more.
    return items_[0]->sizeHint().width() + kSubMeterLeadingGap + subMetersWidth(true) <= width;
}

QSize HeadlineRowLayout::sizeHint() const {
    if (items_.isEmpty()) return {};
    const QSize group = items_[0]->sizeHint();
    if (items_.size() < 2) return group;
    return {group.width() + kSubMeterLeadingGap + subMetersWidth(false),
            std::max(group.height(), subMetersHeight())};
}

QSize HeadlineRowLayout::minimumSize() const {
    if (items_.isEmpty()) return {};
    // The group is measured at its ideal size because its texts are fixed and never shrink.
    const QSize group = items_[0]->sizeHint();
    if (items_.size() < 2) return group;
    // The narrowest arrangement is two rows, so the width is the wider of the group and the
    // smallest sub-meters; the height is only the group's.
    return {std::max(group.width(), subMetersWidth(true)), group.height()};
}

int HeadlineRowLayout::heightForWidth(int width) const {
    if (items_.isEmpty()) return 0;
    const int group = items_[0]->sizeHint().height();
    if (items_.size() < 2) return group;
    if (oneRow(width)) return std::max(group, subMetersHeight());
    // Two rows: the group's height, a 10-point gap, then the tallest sub-meter.
    return group + kHeadlineSpacing + subMetersHeight();
}

void HeadlineRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.isEmpty()) return;
    const QSize group = items_[0]->sizeHint();
    const bool row = oneRow(rect.width());
    // In one row the group centres in the shared height; in two rows its row is only as tall as
    // the group.
    const int rowHeight = row ? heightForWidth(rect.width()) : group.height();
    items_[0]->setGeometry(
        QRect(rect.left(), rect.top() + (rowHeight - group.height()) / 2, group.width(), group.height()));
    if (items_.size() < 2) return;

    // The room the sub-meters get, and how much each gives up when their ideal widths do not
    // fit: shared in proportion to what each can give.
    const int left = row ? rect.left() + group.width() + kSubMeterLeadingGap : rect.left();
    // QRect's right() is inclusive, hence the + 1 to measure up to the edge.
    const int room = rect.right() + 1 - left;
    const int ideal = subMetersWidth(false);
    const int smallest = subMetersWidth(true);
    // Zero when the ideal widths fit, so no group shrinks.
    const int shortfall = std::max(0, ideal - room);
    // At least 1, so the division below cannot divide by zero when no group can shrink.
    const int slack = std::max(1, ideal - smallest);
    const int top = row ? rect.top() : rect.top() + group.height() + kHeadlineSpacing;
    const int height = row ? rowHeight : subMetersHeight();
    // At their ideal widths the groups end at the right edge in one row; a second row starts at
    // the left.
    int x = row ? rect.right() + 1 - std::min(ideal, room) : left;
    for (qsizetype i = 1; i < items_.size(); ++i) {
        const QSize hint = items_[i]->sizeHint();
        const int give = hint.width() - items_[i]->minimumSize().width();
        // Each group gives up shortfall × give / slack, computed in 64 bits: ideal 300, smallest
        // 240 and room 270 give shortfall 30 and slack 60, so a group with give 40 loses 20 and
        // one with give 20 loses 10.
        const int width = hint.width() - static_cast<int>(static_cast<long long>(shortfall) * give / slack);
        // Each sub-meter keeps its ideal height, centred in the row's height.
        items_[i]->setGeometry(QRect(x, top + (height - hint.height()) / 2, width, hint.height()));
        x += width + kHeadlineSpacing;
    }
}

// MARK: - SectionHeadlineView

SectionHeadlineView::SectionHeadlineView(QWidget* parent) : QWidget(parent) {
    // Created before any sub-meter, so the headline group becomes item 0 and stays there when
    // rebuildSubMeters removes the later items.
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
    // The percentage and window label are fixed so they never shrink; a narrow row moves the
    // sub-meters to a second row instead.
    fixToIdealSize(percent_);
    fixToIdealSize(windowLabel_);
    column->addWidget(percent_, 0, Qt::AlignLeft);
    column->addWidget(windowLabel_, 0, Qt::AlignLeft);
    column->addWidget(tag_, 0, Qt::AlignLeft);
    groupRow->addWidget(texts, 0, Qt::AlignVCenter);
    fixToIdealSize(group_);
    layout_->addWidget(group_);
}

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

void SectionHeadlineView::rebuildSubMeters(const SectionHeadline& headline) {
    for (auto& sub : subMeters_)
        delete sub.widget;
    subMeters_.clear();
    // Everything after the headline group.
    while (layout_->count() > 1)
        delete layout_->takeAt(1);

    // Groups follow the headline's order, which apply relies on when it pairs subMeters_[i] with
    // headline.subMeters[i].
    for (const auto& meter : headline.subMeters) {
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
        // The sub-meter label is the only text here that can shrink, eliding so the row layout can
        // squeeze groups to their minimum width.
        sub.label = new ElidedLabel(texts);
        sub.label->setFont(theme::font(TextStyle::caption));
        sub.tag = new EstimateTag(texts);
        column->addWidget(sub.percent, 0, Qt::AlignLeft);
        column->addWidget(sub.label);
        column->addWidget(sub.tag, 0, Qt::AlignLeft);
        // Stretch 1 gives the texts column any width the group receives beyond the gauge.
        row->addWidget(texts, 1, Qt::AlignVCenter);
        layout_->addWidget(sub.widget);
        subMeters_.push_back(sub);
    }
}

// Meant to be called on every refresh; sub-meter widgets are reused while their ids match in
// order.
void SectionHeadlineView::apply(const SectionHeadline& headline, Date now) {
    const auto timeShare = headline.timeFractionLeft(now);
    gauge_->setValues(headline.fractionLeft, timeShare);
    theme::setLabelText(percent_, percentLeftText(ResetWindow::wholePercent(headline.fractionLeft)));
    theme::setLabelText(windowLabel_, qs(headline.windowLabel));
    tag_->setVisible(headline.isEstimate);
    setHoverTip(group_, tooltip(headline, now));

    // Ids are compared position by position, so the same ids in another order, or a change in
    // count, rebuild every group.
    bool sameMeters = subMeters_.size() == headline.subMeters.size();
    for (size_t i = 0; sameMeters && i < subMeters_.size(); ++i) {
        sameMeters = subMeters_[i].id == headline.subMeters[i].id;
    }
    if (!sameMeters) rebuildSubMeters(headline);
    for (size_t i = 0; i < subMeters_.size(); ++i) {
        const SectionMeter& meter = headline.subMeters[i];
        SubMeterGroup& sub = subMeters_[i];
        // Meters hold the share used, so a fraction of 0.3 leaves 0.7.
        const double left = 1 - meter.fraction;
        // Sub-meters take the headline's time share because they reset with it.
        sub.gauge->setValues(left, timeShare);
        theme::setLabelText(sub.percent, percentLeftText(ResetWindow::wholePercent(left)));
        sub.label->setText(qs(meter.label));
        sub.tag->setVisible(meter.isEstimate);
        setHoverTip(sub.widget, tooltip(meter, headline, now));
    }
}

QString SectionHeadlineView::resetDateText(Date date) {
    return qs(locale_format::dateFromSkeleton(date.unixSeconds(), "EEEdMMMjmm"));
}

QString SectionHeadlineView::tooltip(const SectionHeadline& headline, Date now) {
    const int percent = ResetWindow::wholePercent(headline.fractionLeft);
    QStringList lines;
    QString first = qs(headline.windowLabel) + ": " + percentLeftText(percent);
    if (headline.isEstimate) first += " (estimated)";
    lines << first;
    // The countdown and reset date appear only when the headline has a reset time.
    if (headline.resetsAt) {
        lines << qs(ResetWindow::countdownText(*headline.resetsAt, now, headline.windowDuration));
        lines << "Resets " + resetDateText(*headline.resetsAt);
    }
    if (auto quote = dailyQuote(headline, now)) lines << *quote;
    // The pace line compares the usage percent with the whole percent of time left.
    if (auto timeShare = headline.timeFractionLeft(now)) lines << paceLine(percent, *timeShare);
    return lines.join('\n');
}

QString SectionHeadlineView::tooltip(const SectionMeter& meter, const SectionHeadline& headline, Date now) {
    const int percent = ResetWindow::wholePercent(1 - meter.fraction);
    QStringList lines;
    QString first = qs(meter.label) + ": " + percentLeftText(percent);
    if (meter.isEstimate) first += " (estimated)";
    lines << first;
    if (headline.resetsAt) {
        // A sub-meter has no reset of its own, so its tip points to the headline's reset.
        lines << "Shares the " + qs(headline.windowLabel) + " reset";
        lines << qs(ResetWindow::countdownText(*headline.resetsAt, now, headline.windowDuration));
    }
    if (auto timeShare = headline.timeFractionLeft(now)) lines << paceLine(percent, *timeShare);
    return lines.join('\n');
}

std::optional<QString> SectionHeadlineView::dailyQuote(const SectionHeadline& headline, Date now) {
    // A quote needs both a budget and a reset time.
    if (!headline.dailyBudget || !headline.resetsAt) return std::nullopt;
    const double seconds = headline.resetsAt->secondsSince(now);
    // A reset at or before `now`, or NaN seconds, gives no quote.
    if (!(seconds > 0)) return std::nullopt;
    const auto exactSeconds = Decimal::fromDouble(seconds);
    // An empty result from fromDouble also ends the quote.
    if (!exactSeconds) return std::nullopt;
    // 43200 seconds gives 0.5 days.
    const Decimal days = *exactSeconds / Decimal::fromInt64(86400);
    if (days.isNaN() || !(days > Decimal())) return std::nullopt;
    const SectionDailyBudget& budget = headline.dailyBudget.value();
    // An amount of 10 over 0.5 days gives 20 per day, and 20 / 24 ≈ 0.83 per hour.
    const Decimal perDay = budget.amount / days;
    if (perDay.isNaN()) return std::nullopt;
    const Decimal perHour = perDay / Decimal::fromInt64(24);
    if (perHour.isNaN()) return std::nullopt;

    const QString dayText = qs(locale_format::compact(perDay));
    const QString suffix = budget.isEstimate ? QStringLiteral(" est.") : QString();
    // Dollar budgets show only the daily rate; other units show an hourly rate before the daily
    // one, and both end with " est." for an estimated budget.
    if (budget.unitText == "$") return QStringLiteral("≈ $") + dayText + "/day" + suffix;
    const QString hourText = qs(locale_format::decimal(perHour, 0, 2));
    return QStringLiteral("≈ ") + hourText + " " + qs(budget.unitText) + "/hour · " + dayText + "/day" +
           suffix;
}

// MARK: - Meter, row and deadline

class MeterBar : public QWidget {
  public:
    explicit MeterBar(QWidget* parent) : QWidget(parent) {
        // 6 high, with the track inset by 1 at the top and bottom.
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(double value) {
        if (value == value_) return;
        value_ = value;
        update();
    }
    double value() const { return value_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, 1, width(), height() - 2);
        const double radius = track.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withAlpha(QColor(255, 255, 255), 0.12));
        painter.drawRoundedRect(track, radius, radius);
        if (value_ > 0) {
            QRectF fill = track;
            // The fill is never narrower than its height, so a small share still shows as a round
            // dot: 0.01 of a 200-wide bar with a 4-high track fills 4, not 2.
            fill.setWidth(std::max(track.height(), track.width() * value_));
            painter.setBrush(theme::accent());
            painter.drawRoundedRect(fill, radius, radius);
        }
    }

  private:
    double value_ = 0;
};

SectionMeterView::SectionMeterView(QWidget* parent) : QWidget(parent) {
    auto* column = tightColumn(this, 6);
    label_ = theme::makeWrappingLabel({}, TextStyle::subheadline, QFont::DemiBold, theme::primary(), this);
    tag_ = new EstimateTag(this);
    // The label and the tag share a TaggedTextLayout, so the tag moves under a long label instead
    // of squeezing it.
    column->addLayout(labelWithTag(label_, tag_));
    percent_ = theme::makeWrappingLabel({}, TextStyle::caption, QFont::Normal, theme::secondary(), this);
    column->addWidget(percent_);
    bar_ = new MeterBar(this);
    column->addWidget(bar_);
}

double SectionMeterView::barValue() const {
    return bar_->value();
}

void SectionMeterView::apply(const SectionMeter& meter) {
    const double left = 1 - meter.fraction;
    theme::setLabelText(label_, qs(meter.label));
    tag_->setVisible(meter.isEstimate);
    theme::setLabelText(percent_, percentLeftText(ResetWindow::wholePercent(left)));
    // The bar clamps the share to 0...1.
    bar_->setValue(clampShare(left));
}

SectionRowView::SectionRowView(QWidget* parent) : QWidget(parent) {
    auto* column = tightColumn(this, 2);
    label_ = theme::makeWrappingLabel({}, TextStyle::subheadline, QFont::DemiBold, theme::primary(), this);
    column->addWidget(label_);
    value_ = theme::makeWrappingLabel({}, TextStyle::body, QFont::Normal, theme::secondary(), this);
    tag_ = new EstimateTag(this);
    // The value carries the tag, so the tag moves under a long value instead of squeezing it.
    column->addLayout(labelWithTag(value_, tag_));
}

void SectionRowView::apply(const SectionRow& row) {
    theme::setLabelText(label_, qs(row.label));
    theme::setLabelText(value_, qs(row.value));
    tag_->setVisible(row.isEstimate);
}

SectionDeadlineView::SectionDeadlineView(QWidget* parent) : QWidget(parent) {
    auto* column = tightColumn(this, 2);
    label_ = theme::makeWrappingLabel({}, TextStyle::subheadline, QFont::DemiBold, theme::primary(), this);
    tag_ = new EstimateTag(this);
    column->addLayout(labelWithTag(label_, tag_));
    countdown_ = theme::makeWrappingLabel({}, TextStyle::caption, QFont::Normal, theme::secondary(), this);
    column->addWidget(countdown_);
}

void SectionDeadlineView::apply(const SectionDeadline& deadline, Date now,
                                std::optional<double> windowDuration) {
    theme::setLabelText(label_, qs(deadline.label));
    tag_->setVisible(deadline.isEstimate);
    // windowDuration is passed on to the countdown text and may be absent.
    theme::setLabelText(countdown_, qs(ResetWindow::countdownText(deadline.date, now, windowDuration)));
}

}  // namespace meterlark
