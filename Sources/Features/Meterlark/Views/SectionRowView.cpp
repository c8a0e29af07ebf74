/*
 * Shows a row as a bold label line above a value line, with the estimate tag attached to the
 * value. apply copies the row's label, value and estimate flag into the widgets built by the
 * constructor.
 */
#include "Features/Meterlark/Views/SectionRowView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Features/Meterlark/Views/EstimateTag.h"
#include "Features/Meterlark/Views/TaggedTextLayout.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"

namespace meterlark {

using theme::TextStyle;

SectionRowView::SectionRowView(QWidget* parent) : QWidget(parent) {
    auto* column = tightColumn(this, 2);
    label_ = theme::makeWrappingLabel({}, TextStyle::subheadline, QFont::DemiBold, theme::primary(), this);
    column->addWidget(label_);
    value_ = theme::makeWrappingLabel({}, TextStyle::body, QFont::Normal, theme::secondary(), this);
    tag_ = new EstimateTag(this);
    // The tag sits by the value, not by the label, so it can wrap under the value when the width
    // is narrow.
    column->addLayout(labelWithTag(value_, tag_));
}

void SectionRowView::apply(const SectionRow& row) {
    theme::setLabelText(label_, qs(row.label));
    theme::setLabelText(value_, qs(row.value));
    tag_->setVisible(row.isEstimate);
}

}  // namespace meterlark
