/*
 * Stacks the sidebar and the detail pane in a horizontal splitter that fills the widget and keeps
 * both in step with one HelpViewModel. A search-text change reloads both panes, and a selection
 * change re-syncs the sidebar's highlight and reloads the detail.
 */
#include "Pathlore/Views/HelpWindowView.h"

#include <QSplitter>
#include <QVBoxLayout>

#include "Pathlore/ViewModel/HelpViewModel.h"
#include "Pathlore/Views/HelpDetailView.h"
#include "Pathlore/Views/HelpSidebarView.h"

namespace pathlore {

HelpWindowView::HelpWindowView(HelpViewModel* model, QWidget* parent)
    : QWidget(parent),
      sidebar_(new HelpSidebarView(model, this)),
      detail_(new HelpDetailView(model, this)),
      splitter_(new QSplitter(Qt::Horizontal, this)) {
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    // Neither pane can be dragged down to zero width; with stretch 0 and 1, extra width on a
    // resize goes to the detail pane only.
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({250, 570});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    connect(model, &HelpViewModel::searchTextChanged, this, [this, model] {
        // Called before either reload, so both panes read the model after it has run.
        model->reconcileSelectionWithFilter();
        sidebar_->reload();
        detail_->reload();
    });
    connect(model, &HelpViewModel::selectionChanged, this, [this] {
        sidebar_->syncSelection();
        detail_->reload();
    });
}

}  // namespace pathlore
