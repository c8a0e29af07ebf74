/*
 * Paints a capsule of fixed size with the word "estimated" in orange on a faint orange fill, sized
 * from the caption2 font.
 */
#include "Features/Meterlark/Views/EstimateTag.h"

#include <QPainter>

#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"

namespace meterlark {

using theme::TextStyle;

EstimateTag::EstimateTag(QWidget* parent) : QWidget(parent) {
    setFont(theme::font(TextStyle::caption2));
    fixToIdealSize(this);
    setAccessibleName(QStringLiteral("estimated"));
}

QSize EstimateTag::sizeHint() const {
    const QFontMetrics metrics(font());
    // Padding of 6 pixels on each side and 2 above and below.
    return {metrics.horizontalAdvance(QStringLiteral("estimated")) + 12, metrics.height() + 4};
}

void EstimateTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    // Half the height as radius gives fully round ends.
    const double radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::withAlpha(theme::orange(), 0.12));
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(theme::orange());
    painter.drawText(capsule, Qt::AlignCenter, QStringLiteral("estimated"));
}

}  // namespace meterlark
