/*
 * Shows one deadline as a bold label with an estimate tag placed by labelWithTag, then a caption
 * counting down to the deadline. The constructor builds the three child widgets once, and apply
 * refills them in place from a SectionDeadline and the current time, so the same view can be
 * updated on every render.
 */
#include "Features/Meterlark/Views/SectionDeadlineView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Features/Meterlark/Views/EstimateTag.h"
#include "Features/Meterlark/Views/TaggedTextLayout.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"
#include "Providers/Model/ResetWindow.h"

namespace meterlark {

using theme::TextStyle;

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
    // The tag is shown only for estimated deadlines; a hidden tag makes TaggedTextLayout give the
    // label the space on its own.
    tag_->setVisible(deadline.isEstimate);
    // The countdown is worked out from the deadline date against now. The optional window duration
    // goes to ResetWindow::countdownText unchanged, and is absent when the caller has none.
    theme::setLabelText(countdown_, qs(ResetWindow::countdownText(deadline.date, now, windowDuration)));
}

}  // namespace meterlark
