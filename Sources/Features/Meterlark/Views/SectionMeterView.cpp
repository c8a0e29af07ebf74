/*
 * Shows a bar meter: a label with an estimate tag, a caption with the share left and a thin
 * MeterBar filled to that share. The constructor lays these out in a column. apply turns the
 * meter's used fraction into the share left and updates all three widgets in place.
 */
#include "Features/Meterlark/Views/SectionMeterView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "Features/Meterlark/Views/EstimateTag.h"
#include "Features/Meterlark/Views/TaggedTextLayout.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"
#include "Providers/Model/ResetWindow.h"

namespace meterlark {

using theme::TextStyle;

// A 6 px high strip that stretches across the width and paints a rounded track with an accent fill
// for value_.
class MeterBar : public QWidget {
  public:
    explicit MeterBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(double value) {
        // An exact equality check, so setting the same value again does not schedule a repaint.
        if (value == value_) return;
        value_ = value;
        update();
    }
    double value() const { return value_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The track is inset 1 px at the top and bottom, so it is 4 px high with a 2 px corner
        // radius.
        const QRectF track(0, 1, width(), height() - 2);
        const double radius = track.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withAlpha(QColor(255, 255, 255), 0.12));
        painter.drawRoundedRect(track, radius, radius);
        // A value of zero or less paints only the track.
        if (value_ > 0) {
            QRectF fill = track;
            // The fill is never narrower than the track is high, so a tiny share still shows a
            // round cap. For example, width 200 and value 0.01 give 2 px, which is widened to 4.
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
    column->addLayout(labelWithTag(label_, tag_));
    percent_ = theme::makeWrappingLabel({}, TextStyle::caption, QFont::Normal, theme::secondary(), this);
    column->addWidget(percent_);
    bar_ = new MeterBar(this);
    column->addWidget(bar_);
}

void SectionMeterView::apply(const SectionMeter& meter) {
    // fraction is the share used, so 0.3 used shows as 0.7 left.
    const double left = 1 - meter.fraction;
    theme::setLabelText(label_, qs(meter.label));
    tag_->setVisible(meter.isEstimate);
    theme::setLabelText(percent_, percentLeftText(ResetWindow::wholePercent(left)));
    // The bar gets the share after clampShare, while the caption uses the unclamped value.
    bar_->setValue(clampShare(left));
}

}  // namespace meterlark
