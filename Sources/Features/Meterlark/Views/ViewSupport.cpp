#include "Features/Meterlark/Views/ViewSupport.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <limits>

namespace meterlark {

QString percentLeftText(int64_t percent) {
    return QStringLiteral("%1% left").arg(percent);
}

int64_t unclampedPercent(double share) {
    const double percent = std::round(share * 100);  // halves away from zero
    if (std::isnan(percent)) return 0;
    // 2^63 is exactly representable; anything at or beyond it would overflow the cast.
    constexpr double kLimit = 9223372036854775808.0;
    if (percent >= kLimit) return std::numeric_limits<int64_t>::max();
    if (percent < -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(percent);
}

double clampShare(double share) {
    if (!(share > 0)) return 0;  // at or below zero, and not a number
    return share > 1 ? 1 : share;
}

QVBoxLayout* tightColumn(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QHBoxLayout* tightRow(QWidget* owner, int spacing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

void fixToIdealSize(QWidget* widget) {
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace meterlark
